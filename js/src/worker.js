// The page's Worker: converts each file it is given by the streams, reporting progress as it
// reads, and gives back the output as a Blob (UTF-8 text decoding, escaped GB2312 encoding),
// with the beginning of the result to show, or the strict refusal. Built into the page's
// classic script by build.mjs, so that it runs from a local folder as from a server.
import { makeCodec } from './codec.js';
import { instantiate } from './module.js';
import { makeStreams } from './streams.js';
import { Utf8Reader } from './utf8.js';

const ready = instantiate().then((core) => {
  const codec = makeCodec(core);
  return { ...codec, ...makeStreams(codec) };
});

const shownBytes = 1 << 16;  // of the output, to show on the page
const reportEvery = 1 << 20;  // input bytes between progress messages

// UTF-8 bytes to text, refused at the first byte that is not UTF-8 as the tool refuses it.
function utf8Text() {
  const reader = new Utf8Reader();
  const give = (controller, text) => text.length > 0 && controller.enqueue(text);
  return new TransformStream({
    transform: (chunk, controller) => give(controller, reader.write(chunk)),
    flush: (controller) => give(controller, reader.finish()),
  });
}

// Counts the bytes that pass, telling the page every so often.
function progress(id, total) {
  let read = 0;
  let reported = 0;
  return new TransformStream({
    transform(chunk, controller) {
      read += chunk.byteLength;
      if (read - reported >= reportEvery) {
        reported = read;
        postMessage({ id, read, total });
      }
      controller.enqueue(chunk);
    },
  });
}

// The output of `input` (a Blob) converted in `direction`, as the parts of a Blob. Pasted
// text to decode is the text an escaped GB2312 file shows: its escapes are resolved, and every
// other character stays itself.
async function convert(codec, id, input, direction, errors) {
  if (typeof input === 'string') {
    const text = codec.decode(codec.encode(input, { errors }), { errors });
    return [new TextEncoder().encode(text)];
  }
  let stream = input.stream().pipeThrough(progress(id, input.size));
  stream =
    direction === 'decode'
      ? stream.pipeThrough(new codec.DecoderStream({ errors })).pipeThrough(new TextEncoderStream())
      : stream
          .pipeThrough(utf8Text())
          .pipeThrough(new codec.EncoderStream({ errors }));
  const parts = [];
  for await (const part of stream) parts.push(part);
  return parts;
}

self.onmessage = async ({ data: { id, input, direction, errors } }) => {
  const codec = await ready;
  const size = typeof input === 'string' ? input.length : input.size;
  try {
    const output = new Blob(await convert(codec, id, input, direction, errors), {
      type: direction === 'decode' ? 'text/plain;charset=utf-8' : 'text/plain;charset=gb2312',
    });
    // Only to show it: the page reads escaped GB2312 as the browser's own decoder shows it.
    const head = new Uint8Array(await output.slice(0, shownBytes).arrayBuffer());
    const shown = new TextDecoder(direction === 'decode' ? 'utf-8' : 'gbk').decode(head);
    postMessage({ id, output, shown, read: size, total: size });
  } catch (error) {
    postMessage({ id, refusal: error.message, read: size, total: size });
  }
};
