// Mirvane for JavaScript: escaped GB2312 to text and back, by the WebAssembly build of the C++
// core with GNU libiconv inside, in Node.js 18+ and browsers alike.
import { makeCodec } from './codec.js';
import { instantiate, simd } from './module.js';
import { makeStreams } from './streams.js';

const codec = makeCodec(await instantiate());

export const { decode, encode, Decoder, Encoder } = codec;
export const { DecoderStream, EncoderStream } = makeStreams(codec);
// Whether this engine runs the SIMD128 build.
export { simd };
