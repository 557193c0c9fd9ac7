// Node.js streams over the same conversions, for pipelines of files, sockets and processes.
// decodeTransform takes bytes and gives UTF-8 (strings after setEncoding); encodeTransform
// takes strings or UTF-8 bytes and gives escaped GB2312.
import { Transform } from 'node:stream';

import { Decoder, Encoder } from './index.js';
import { Utf8Reader } from './utf8.js';

// A Transform over `conversion`, its chunks turned into the conversion's input by `input`.
function transformOver(conversion, input) {
  const step = (transform, convert, done) => {
    try {
      const output = convert();
      if (output.length > 0) transform.push(output);
    } catch (error) {
      return done(error);
    }
    if (!conversion.error) return done();
    conversion.close();
    return done(conversion.error);
  };
  return new Transform({
    decodeStrings: false,
    transform(chunk, encoding, done) {
      step(this, () => conversion.write(input(chunk, encoding)), done);
    },
    flush(done) {
      step(this, () => {
        const last = input(null);
        if (last.length === 0) return conversion.finish();
        return Buffer.concat([Buffer.from(conversion.write(last)), Buffer.from(conversion.finish())]);
      }, done);
    },
    destroy(error, done) {
      conversion.close();
      done(error);
    },
  });
}

export function decodeTransform(options) {
  return transformOver(new Decoder({ ...options, utf8: true }), (chunk, encoding) =>
    chunk === null ? new Uint8Array(0) : typeof chunk === 'string' ? Buffer.from(chunk, encoding) : chunk,
  );
}

export function encodeTransform(options) {
  const utf8 = new Utf8Reader();
  return transformOver(new Encoder(options), (chunk) =>
    chunk === null ? utf8.finish() : typeof chunk === 'string' ? chunk : utf8.write(chunk),
  );
}
