// The WHATWG TransformStream of each direction over the incremental conversions: bytes to
// strings and strings to bytes. A strict refusal errors the stream after the output of the
// text before the refused byte or character.
export function makeStreams({ Decoder, Encoder }) {
  function transformer(conversion, empty) {
    const give = (controller, output) => {
      if (output.length > 0) controller.enqueue(output);
      if (conversion.error) {
        conversion.close();
        controller.error(conversion.error);
      }
    };
    return {
      transform: (chunk, controller) => give(controller, conversion.write(chunk)),
      flush(controller) {
        give(controller, conversion.error ? empty : conversion.finish());
        conversion.close();
      },
    };
  }

  class DecoderStream extends TransformStream {
    constructor(options) {
      super(transformer(new Decoder(options), ''));
    }
  }

  class EncoderStream extends TransformStream {
    constructor(options) {
      super(transformer(new Encoder(options), new Uint8Array(0)));
    }
  }

  return { DecoderStream, EncoderStream };
}
