// The package beside the project's other builds on the same random inputs: every errors mode
// against the Python package, and strict refusals' messages and offsets against the tool's.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';

import { decode, encode } from 'mirvane';
import { encodeTransform } from 'mirvane/node';
import { cuts, escapedInput, generator, hexOf, needing, python, textInput, tool } from './support.mjs';

const modes = ['strict', 'replace', 'ignore'];
// A surrogate without its partner, which UTF-8 cannot hold.
const lone = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

// The Python package's outcome of each conversion: its output, or where it refused.
const pythonProgram = String.raw`
import json, sys, mirvane
out = []
for case in json.load(sys.stdin):
    try:
        if case["direction"] == "decode":
            out.append({"output": mirvane.decode(bytes.fromhex(case["input"]), case["errors"])})
        else:
            out.append({"output": mirvane.encode(case["input"], case["errors"]).hex()})
    except UnicodeError as error:
        before = error.object[:error.start]
        units = len(before) if isinstance(before, bytes) else len(before.encode("utf-16-le", "surrogatepass")) // 2
        out.append({"refusedAt": units})
json.dump(out, sys.stdout)
`;

function outcomeHere({ direction, input, errors }) {
  try {
    if (direction === 'decode') return { output: decode(Buffer.from(input, 'hex'), { errors }) };
    return { output: hexOf(encode(input, { errors })) };
  } catch (error) {
    return { refusedAt: direction === 'decode' ? error.offset : error.index };
  }
}

test('every errors mode gives what the Python package gives', needing(python), () => {
  const random = generator(11);
  const cases = [];
  for (let round = 0; round < 150; round++) {
    const errors = modes[round % 3];
    cases.push({ direction: 'decode', input: hexOf(escapedInput(random, random.below(300))), errors });
    cases.push({ direction: 'encode', input: textInput(random, random.below(300)), errors });
  }
  const answers = JSON.parse(execFileSync(python, ['-c', pythonProgram], { input: JSON.stringify(cases), encoding: 'utf8' }));
  cases.forEach((conversion, i) => assert.deepEqual(outcomeHere(conversion), answers[i], JSON.stringify(conversion)));
});

// The tool's refusal of FILE: "byte N: what", as its message has it after the file's name.
function toolRefusal(direction, file) {
  const run = spawnSync(tool, [direction, '-j', '1', '-o', '/dev/null', file], { encoding: 'utf8' });
  assert.equal(run.status, 1, run.stderr);
  return run.stderr.trim().slice(`mirvane: ${file}: `.length);
}

test("strict refusals give the tool's message and offset", needing(tool), () => {
  const random = generator(12);
  const scratch = mkdtempSync(join(tmpdir(), 'mirvane-js-'));
  try {
    let refused = 0;
    for (let round = 0; round < 60; round++) {
      // The tool refuses a zero byte, which decoding here reads as U+0000.
      const bytes = escapedInput(random, 1 + random.below(300)).filter((byte) => byte !== 0);
      let message = null;
      try {
        decode(bytes);
      } catch (error) {
        message = error.message;
      }
      if (message === null) continue;
      writeFileSync(join(scratch, 'in'), bytes);
      assert.equal(message, toolRefusal('decode', join(scratch, 'in')), hexOf(bytes));
      refused++;
    }
    assert.ok(refused > 20);
    for (let round = 0; round < 20; round++) {
      const text = textInput(random, 1 + random.below(300)).replace(lone, '') + '\0';
      writeFileSync(join(scratch, 'in'), text);
      assert.throws(() => encode(text), (error) => {
        assert.equal(toolRefusal('encode', join(scratch, 'in')).split(':')[0], `byte ${error.offset}`);
        return true;
      });
    }
  } finally {
    rmSync(scratch, { recursive: true });
  }
});

// UTF-8 that is not: a byte no character starts with, a character cut short (at the end and
// before others), an overlong form, a surrogate and a code point past U+10FFFF.
const notUtf8 = ['\x80', '\xe4\xb8', '\xe4\xb8x', '\xc0\xaf', '\xed\xa0\x80', '\xf4\x90\x80\x80', '\xff'];

test("encodeTransform refuses bytes that are not UTF-8 with the tool's message", needing(tool), async () => {
  const random = generator(13);
  const scratch = mkdtempSync(join(tmpdir(), 'mirvane-js-'));
  try {
    for (let round = 0; round < 40; round++) {
      const text = textInput(random, random.below(200), false).replace(lone, '');
      const bytes = Buffer.concat([Buffer.from(text), Buffer.from(random.pick(notUtf8), 'latin1'), Buffer.from(text)]);
      writeFileSync(join(scratch, 'in'), bytes);
      const pieces = cuts(random, bytes).map((piece) => Buffer.from(piece));
      await assert.rejects(
        pipeline(Readable.from(pieces), encodeTransform(), async (source) => { for await (const chunk of source) void chunk; }),
        { name: 'TypeError', message: toolRefusal('encode', join(scratch, 'in')) },
      );
    }
  } finally {
    rmSync(scratch, { recursive: true });
  }
});
