// Mirvane for JavaScript: escaped GB2312 to text and back.

/** What a conversion does at a fault, as the Python package's `errors` does. */
export type Errors = 'strict' | 'replace' | 'ignore';

export interface Options {
  /**
   * "strict" (the default) refuses the input at its first fault with a TypeError; "replace"
   * puts U+FFFD (decoding) or "?" (encoding) in each fault's place; "ignore" leaves it out.
   * Decoding, a fault is a byte that is not GB2312 where it stands; encoding, a zero character
   * that would end the text (one right after a surrogate is its partner, and is escaped).
   */
  errors?: Errors;
}

/** A strict refusal: its message is "byte N: what", N the offset, as the mirvane tool says it. */
export interface Refusal extends TypeError {
  /** Decoding: the input offset of the refused byte. Encoding: the UTF-8 offset of the zero. */
  offset: number;
  /** Encoding: the refused zero's index in the string (in UTF-16 code units). */
  index?: number;
}

export type Bytes = Uint8Array | ArrayBufferView | ArrayBuffer;

/** Escaped GB2312 bytes to text: every \uXXXX becomes its code unit. */
export function decode(bytes: Bytes, options?: Options): string;
/** Text to escaped GB2312: every unit GB2312 lacks, every surrogate, as \uXXXX. */
export function encode(text: string, options?: Options): Uint8Array;

/** One input's state in the core, released by close() (or when collected). */
export interface Conversion {
  /** The strict refusal, once met: the output given before it is that of the text before it. */
  readonly error: Refusal | null;
  close(): void;
}

/**
 * decode in pieces: the outputs put together are decode's, however the input is cut. With
 * `utf8: true` it gives the text's UTF-8 bytes in place of strings.
 */
export interface Decoder<Output extends string | Uint8Array = string> extends Conversion {
  write(bytes: Bytes): Output;
  /** Ends the input; the next write starts a new one. */
  finish(): Output;
}
export const Decoder: {
  new (options?: Options & { utf8?: false }): Decoder<string>;
  new (options: Options & { utf8: true }): Decoder<Uint8Array>;
};

/** encode in pieces: the outputs put together are encode's, however the text is cut. */
export interface Encoder extends Conversion {
  write(text: string): Uint8Array;
  finish(): Uint8Array;
}
export const Encoder: { new (options?: Options): Encoder };

/** Bytes in, strings out; a strict refusal errors the stream. */
export class DecoderStream extends TransformStream<Bytes, string> {
  constructor(options?: Options);
}

/** Strings in, bytes out; a strict refusal errors the stream. */
export class EncoderStream extends TransformStream<string, Uint8Array> {
  constructor(options?: Options);
}

/** Whether this engine runs the SIMD128 build of the core. */
export const simd: boolean;
