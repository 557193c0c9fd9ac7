// The table of cases the C++ tests run, through decode, encode and the incremental forms, in
// both builds of the core (SIMD128 and scalar), which give the same outputs on random inputs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { decode, Decoder, encode, Encoder } from 'mirvane';
import { makeCodec } from '../dist/codec.js';
import { instantiate } from '../dist/module.js';
import { scalarModule, simdModule } from '../dist/wasm.js';
import { bytesOfHex, caseTable, caseTableProgram, escapedInput, generator, hexOf, needing, runsInput, textInput } from './support.mjs';

const utf8Of = (text) => new TextEncoder().encode(text);

test('the decoder cases: the UTF-8, or the refusal at the offset', needing(caseTableProgram), () => {
  for (const { input, utf8, invalidAt } of caseTable().decoder) {
    const bytes = bytesOfHex(input);
    if (invalidAt === null) {
      assert.equal(hexOf(utf8Of(decode(bytes))), utf8, input);
    } else {
      assert.throws(() => decode(bytes), (error) => {
        assert.ok(error instanceof TypeError);
        assert.equal(error.offset, invalidAt, input);
        assert.match(error.message, new RegExp(`^byte ${invalidAt}: `));
        return true;
      });
    }
  }
});

// The C function takes UTF-16LE, where a zero unit ends the text: here a zero that ends it is a
// fault, and the text before it is what the encoder gave before refusing.
test('the encoder cases: the escaped text, up to a zero that ends it', needing(caseTableProgram), () => {
  for (const { utf16le, text } of caseTable().encoder) {
    const bytes = bytesOfHex(utf16le);
    const input = Buffer.from(bytes.subarray(0, bytes.length & ~1)).toString('utf16le');
    const encoder = new Encoder();
    const written = Buffer.concat([encoder.write(input), encoder.finish()]);
    assert.equal(written.toString('hex'), hexOf(bytesOfHex(text)), utf16le);
    if (encoder.error) assert.throws(() => encode(input), { name: 'TypeError', message: encoder.error.message });
    else assert.equal(hexOf(encode(input)), hexOf(written));
    encoder.close();
  }
});

// decode() makes UTF-16 in the core and the string at once; a Decoder with `utf8` takes the
// core's UTF-8 walk, a piece at a time. Small pieces make decode() start many a piece where the
// walk of the last one stopped, inside escapes and pairs, and a small block makes it join parts.
test('decode() in pieces gives the text of the UTF-8 walk, and its refusal', async () => {
  const core = await instantiate();
  const random = generator(11);
  const utf8 = new TextDecoder();
  const sizes = [{ wholePieceBytes: 32 }, { wholePieceBytes: 47 }, { wholePieceBytes: 33, unitsBytes: 200 }, {}];
  for (const options of sizes) {
    const codec = makeCodec(core, options);
    for (let round = 0; round < 150; round++) {
      const bytes = round % 2 ? runsInput(random, random.below(3000)) : escapedInput(random, random.below(400));
      for (const errors of ['strict', 'replace', 'ignore']) {
        const decoder = new codec.Decoder({ errors, utf8: true });
        const expected = utf8.decode(Buffer.concat([decoder.write(bytes), decoder.finish()]));
        if (decoder.error) {
          assert.throws(() => codec.decode(bytes, { errors }), { message: decoder.error.message });
        } else {
          assert.equal(codec.decode(bytes, { errors }), expected);
        }
        decoder.close();
      }
    }
  }
});

test('the scalar build gives what the SIMD128 build gives', async () => {
  const scalar = makeCodec(await instantiate(await WebAssembly.compile(Buffer.from(scalarModule, 'base64'))));
  const random = generator(7);
  for (let round = 0; round < 200; round++) {
    const bytes = escapedInput(random, random.below(3000));
    const text = textInput(random, random.below(3000));
    for (const errors of ['strict', 'replace', 'ignore']) {
      const outcome = (convert) => {
        try {
          return convert();
        } catch (error) {
          return error.message;
        }
      };
      assert.equal(outcome(() => scalar.decode(bytes, { errors })), outcome(() => decode(bytes, { errors })));
      assert.deepEqual(outcome(() => scalar.encode(text, { errors })), outcome(() => encode(text, { errors })));
    }
  }
});

// The linker lists in each module the features its code uses, which binaryen prints: an engine
// without SIMD128 can run only the build that lists none.
test('the scalar build uses no SIMD128, and the SIMD128 build does', needing('/usr/bin/wasm-opt'), () => {
  const scratch = mkdtempSync(join(tmpdir(), 'mirvane-modules-'));
  try {
    const features = (base64) => {
      writeFileSync(join(scratch, 'module.wasm'), Buffer.from(base64, 'base64'));
      const printed = spawnSync('/usr/bin/wasm-opt', ['--print-features', join(scratch, 'module.wasm')], { encoding: 'utf8' });
      return printed.stdout.split('\n').filter(Boolean);
    };
    assert.ok(!features(scalarModule).includes('--enable-simd'));
    assert.ok(features(simdModule).includes('--enable-simd'));
  } finally {
    rmSync(scratch, { recursive: true });
  }
});

test('every input type a decoder takes, and the wrong ones', () => {
  const bytes = Uint8Array.from([0xd6, 0xd0, 0x41]);
  for (const input of [bytes, bytes.buffer, new DataView(bytes.buffer), Buffer.from(bytes)]) {
    assert.equal(decode(input), '中A');
  }
  assert.throws(() => decode('abc'), TypeError);
  assert.throws(() => encode(new Uint8Array(2)), TypeError);
  assert.throws(() => decode(bytes, { errors: 'surrogateescape' }), RangeError);
  const decoder = new Decoder();
  decoder.close();
  assert.throws(() => decoder.write(bytes), TypeError);
});
