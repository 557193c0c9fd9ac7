// decode, encode and their incremental forms over one instance of the WebAssembly core. Input
// goes into the core in pieces of a bounded size, so that the instance's memory stays within a
// few pieces' worth whatever the input's size. A piece's text is large enough that the engine
// allocates it among its large objects, which its collector never copies, and small enough
// that the piece's output is still in the cache when it is copied into the text.
const pieceBytes = 1 << 18;
const pieceUnits = pieceBytes / 2;
// decode() writes the units of a whole input into one block of the instance's memory, which
// keeps its room for the next calls, up to this many bytes; a longer result is made of parts
// of this size, joined.
const mostUnitsBytes = 1 << 26;
const errorModes = { strict: 0, replace: 1, ignore: 2 };

function errorsCode(options) {
  const errors = options?.errors ?? 'strict';
  const code = errorModes[errors];
  if (code === undefined) {
    throw new RangeError(`errors must be "strict", "replace" or "ignore", not ${String(errors)}`);
  }
  return code;
}

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  throw new TypeError('a decoder takes a Uint8Array, another ArrayBuffer view or an ArrayBuffer');
}

function hex(byte) {
  return byte.toString(16).toUpperCase().padStart(2, '0');
}

// Why the bytes at a refused offset are not GB2312, in the command-line tool's words.
function notGb2312(there) {
  if (there.length === 0) return 'a byte that is not GB2312';
  const [lead, trail] = there;
  if (lead < 0xa1 || lead > 0xfe) return `byte ${hex(lead)} is not GB2312`;
  if (there.length === 1) return `a lead byte ${hex(lead)} at the end`;
  return `${hex(lead)} ${hex(trail)} is not a GB2312 character`;
}

function refusal(offset, what, fields) {
  return Object.assign(new TypeError(`byte ${offset}: ${what}`), { offset }, fields);
}

function joined(pieces) {
  pieces = pieces.filter((piece) => piece.length > 0);
  if (pieces.length <= 1) return pieces[0] ?? new Uint8Array(0);
  const bytes = new Uint8Array(pieces.reduce((total, piece) => total + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

// The options are for tests: `wholePieceBytes`, the pieces decode() walks (more than a walk
// holds back), and `unitsBytes`, the most its block of units holds before a part is made.
export function makeCodec(core, { wholePieceBytes = pieceBytes, unitsBytes = mostUnitsBytes } = {}) {
  if (wholePieceBytes < 32) throw new RangeError('decode() walks pieces of 32 bytes or more');
  const outcome = core.mirvane_outcome();
  const input = core.mirvane_allocate(Math.max(pieceBytes, wholePieceBytes));
  const released = new FinalizationRegistry(([release, handle]) => release(handle));
  // Node's Buffer copies code units between strings and memory as they are, lone surrogates
  // included, at the speed of a copy, faster than TextDecoder; elsewhere a string's units are
  // copied into memory one by one.
  const buffer = globalThis.Buffer;
  const writeUnits = buffer
    ? (text) => buffer.from(core.memory.buffer, input, 2 * text.length).write(text, 'utf16le')
    : (text) => {
        const units = new Uint16Array(core.memory.buffer, input, text.length);
        for (let i = 0; i < text.length; i++) units[i] = text.charCodeAt(i);
      };
  const utf16 = new TextDecoder('utf-16le');
  const textOf = buffer
    ? (bytes) => buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString('utf16le')
    : (bytes) => utf16.decode(bytes);

  const view = () => new DataView(core.memory.buffer);
  const output = () => {
    const record = view();
    const at = record.getUint32(outcome, true);
    return new Uint8Array(core.memory.buffer, at, record.getUint32(outcome + 4, true));
  };
  const refusedAt = (field) => view().getFloat64(outcome + field, true);
  const copyIn = (piece) => new Uint8Array(core.memory.buffer, input, piece.length).set(piece);

  // A whole input to text: its units decoded piece after piece into one block, each piece
  // starting where the walk of the last one stopped, and the string made of them at once.
  function decodeWhole(chunk, options) {
    const code = errorsCode(options);
    const bytes = asBytes(chunk);
    core.mirvane_units_begin(Math.min(2 * bytes.length, unitsBytes));
    const parts = [];
    for (let at = 0; ; ) {
      const size = Math.min(wholePieceBytes, bytes.length - at);
      const last = at + size === bytes.length;
      copyIn(bytes.subarray(at, at + size));
      core.mirvane_units_decode(code, input, size, last ? 1 : 0);
      const fault = refusedAt(8);
      if (fault >= 0) {
        const offset = at + fault;
        throw refusal(offset, notGb2312([...bytes.subarray(offset, offset + 2)]));
      }
      at += refusedAt(32);
      if (last) break;
      if (output().length > unitsBytes - 2 * wholePieceBytes) {
        parts.push(textOf(output()));
        core.mirvane_units_begin(0);
      }
    }
    parts.push(textOf(output()));
    return parts.length === 1 ? parts[0] : parts.join('');
  }

  // One input's state in the core, released when the object is closed or collected.
  class Conversion {
    #handle;
    #release;
    constructor(handle, release) {
      if (handle === 0) throw new RangeError('the WebAssembly core is out of memory');
      this.#handle = handle;
      this.#release = release;
      released.register(this, [release, handle], this);
    }
    get handle() {
      if (this.#handle === 0) throw new TypeError('the conversion is closed');
      return this.#handle;
    }
    close() {
      if (this.#handle === 0) return;
      released.unregister(this);
      this.#release(this.#handle);
      this.#handle = 0;
    }
  }

  // Escaped GB2312 bytes in pieces to text: strings, or with `{ utf8: true }` the text's UTF-8
  // bytes, which a program that writes bytes takes without making strings. `error` is the
  // strict refusal, once met: the text given before it is that of the input before the
  // refused byte.
  class Decoder extends Conversion {
    #strict;
    #utf8;
    error = null;
    constructor(options) {
      const code = errorsCode(options);
      super(core.mirvane_decoder_new(code), core.mirvane_decoder_delete);
      this.#strict = code === 0;
      this.#utf8 = options?.utf8 === true ? 1 : 0;
    }
    write(chunk) {
      const bytes = asBytes(chunk);
      const outputs = [];
      for (let at = 0; at < bytes.length && !this.error; at += pieceBytes) {
        const piece = bytes.subarray(at, at + pieceBytes);
        copyIn(piece);
        core.mirvane_decoder_write(this.handle, input, piece.length, this.#utf8);
        outputs.push(this.#taken());
      }
      return this.#utf8 ? joined(outputs) : outputs.join('');
    }
    finish() {
      core.mirvane_decoder_finish(this.handle, this.#utf8);
      return this.#taken();
    }
    #taken() {
      const text = this.#utf8 ? output().slice() : textOf(output());
      const at = refusedAt(8);
      if (this.#strict && at >= 0) {
        const record = view();
        const there = [];
        for (let i = 0; i < record.getUint32(outcome + 24, true); i++) {
          there.push(record.getUint8(outcome + 28 + i));
        }
        this.error = refusal(at, notGb2312(there));
      }
      return text;
    }
  }

  // Text in pieces to escaped GB2312 bytes. A zero character that would end the text is the
  // one fault: strict, `error` is then its refusal, at the offset the text's UTF-8 has it.
  class Encoder extends Conversion {
    error = null;
    constructor(options) {
      super(core.mirvane_encoder_new(errorsCode(options)), core.mirvane_encoder_delete);
    }
    write(text) {
      if (typeof text !== 'string') throw new TypeError('an encoder takes strings');
      const pieces = [];
      for (let at = 0; at < text.length && !this.error; at += pieceUnits) {
        const piece = text.slice(at, at + pieceUnits);
        writeUnits(piece);
        core.mirvane_encoder_write(this.handle, input, piece.length);
        pieces.push(this.#taken());
      }
      return joined(pieces);
    }
    finish() {
      core.mirvane_encoder_finish(this.handle);
      return this.#taken();
    }
    #taken() {
      const bytes = output().slice();
      const at = refusedAt(16);
      if (at >= 0) {
        const index = refusedAt(8);
        this.error = refusal(at, 'a zero character, which the text cannot carry', { index });
      }
      return bytes;
    }
  }

  // A whole conversion: the output, or the strict refusal thrown.
  function whole(conversion, input, join) {
    try {
      const output = join(conversion.write(input), conversion.finish());
      if (conversion.error) throw conversion.error;
      return output;
    } finally {
      conversion.close();
    }
  }

  return {
    Decoder,
    Encoder,
    decode: decodeWhole,
    encode: (text, options) => whole(new Encoder(options), text, (a, b) => joined([a, b])),
  };
}
