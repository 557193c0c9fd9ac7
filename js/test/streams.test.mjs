// The incremental forms against whole calls: the WHATWG streams and Node's Transforms, on
// random inputs cut at random places, in every errors mode. A strict refusal errors the stream
// after the text before the refused byte, read as the end of a text.
import assert from 'node:assert/strict';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { test } from 'node:test';

import { decode, DecoderStream, encode, EncoderStream } from 'mirvane';
import { decodeTransform, encodeTransform } from 'mirvane/node';
import { cuts, escapedInput, generator, textInput } from './support.mjs';

const modes = ['strict', 'replace', 'ignore'];

// The chunks `stream` gives for `chunks`, and the error it ends with, if any.
async function through(stream, chunks) {
  const output = [];
  const writing = (async () => {
    const writer = stream.writable.getWriter();
    for (const chunk of chunks) await writer.write(chunk);
    await writer.close();
  })().catch(() => {});
  let error = null;
  try {
    for await (const chunk of stream.readable) output.push(chunk);
  } catch (caught) {
    error = caught;
  }
  await writing;
  return { output, error };
}

const joinedBytes = (chunks) => Buffer.concat(chunks.map((chunk) => Buffer.from(chunk)));

// What a whole call gives, or the refusal it throws.
function whole(convert) {
  try {
    return { output: convert(), error: null };
  } catch (error) {
    return { output: null, error };
  }
}

test('DecoderStream: any cut gives the whole decode, or its refusal after the text before it', async () => {
  const random = generator(1);
  for (let round = 0; round < 300; round++) {
    const bytes = escapedInput(random, random.below(400));
    const errors = modes[round % 3];
    const expected = whole(() => decode(bytes, { errors }));
    const { output, error } = await through(new DecoderStream({ errors }), cuts(random, bytes));
    if (expected.error === null) {
      assert.equal(error, null);
      assert.equal(output.join(''), expected.output);
    } else {
      assert.equal(error.message, expected.error.message);
      assert.equal(output.join(''), decode(bytes.subarray(0, expected.error.offset)));
    }
  }
});

test('EncoderStream: any cut gives the whole encode, pairs cut between chunks included', async () => {
  const random = generator(2);
  for (let round = 0; round < 300; round++) {
    // Some long, so that the zero comes after many units counted eight at a time.
    const long = round % 10 === 0;
    const text = long ? `${textInput(random, 2000 + random.below(2000), false)}\0x` : textInput(random, random.below(400));
    const errors = modes[round % 3];
    const expected = whole(() => encode(text, { errors }));
    const chunks = [];
    for (let at = 0; at < text.length; ) {
      const size = random.below(12);
      chunks.push(text.slice(at, at + size));
      at += size;
    }
    const { output, error } = await through(new EncoderStream({ errors }), chunks);
    if (expected.error === null) {
      assert.equal(error, null);
      assert.deepEqual(joinedBytes(output), Buffer.from(expected.output));
    } else {
      assert.equal(error.message, expected.error.message);
      // The offset is that of the zero in the text's UTF-8, a lone surrogate there as U+FFFD.
      assert.equal(expected.error.offset, Buffer.byteLength(text.slice(0, expected.error.index)));
      assert.deepEqual(joinedBytes(output), Buffer.from(encode(text.slice(0, expected.error.index))));
    }
  }
});

test("Node's Transforms give the same bytes, UTF-8 out of decoding and in to encoding", async () => {
  const random = generator(3);
  for (let round = 0; round < 100; round++) {
    const errors = modes[round % 3];
    const bytes = escapedInput(random, random.below(400), errors !== 'strict');
    const decoded = [];
    await pipeline(Readable.from(cuts(random, bytes).map((piece) => Buffer.from(piece))), decodeTransform({ errors }),
      async (source) => { for await (const chunk of source) decoded.push(chunk); });
    assert.equal(Buffer.concat(decoded).toString('utf8'), decode(bytes, { errors }));

    // A byte-order mark is a character like any other, kept and escaped.
    const text = `\ufeff${textInput(random, random.below(400), errors !== 'strict')}`.replace(/[\ud800-\udfff]/g, '');
    const encoded = [];
    await pipeline(Readable.from(cuts(random, Buffer.from(text, 'utf8')).map((piece) => Buffer.from(piece))),
      encodeTransform({ errors }), async (source) => { for await (const chunk of source) encoded.push(chunk); });
    assert.deepEqual(Buffer.concat(encoded), Buffer.from(encode(text, { errors })));
  }
});

test("a Transform's strict refusal fails the pipeline with the whole call's message", async () => {
  const bytes = Buffer.from('ab\\u4E2D\xb0\x41', 'latin1');
  await assert.rejects(
    pipeline(Readable.from([bytes.subarray(0, 7), bytes.subarray(7)]), decodeTransform(), async (source) => {
      for await (const chunk of source) void chunk;
    }),
    { name: 'TypeError', message: 'byte 8: B0 41 is not a GB2312 character' },
  );
});
