// UTF-8 bytes in pieces to text, as the tool reads a UTF-8 file: a character cut between pieces
// is read whole, a byte-order mark is a character like any other, and bytes that are not UTF-8
// are refused with the offset of the sequence they start, in the tool's words.
const decoder = () => new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

// The offset of the first sequence in `bytes` that is no UTF-8 character, where the bytes end
// (`last`) or not: a sequence cut short by the end is one only then.
function firstInvalid(bytes, last) {
  for (let at = 0; at < bytes.length; ) {
    const lead = bytes[at];
    const length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3 : lead >= 0xf0 && lead < 0xf5 ? 4 : 0;
    if (length === 0) return at;
    // The second byte's range, narrower after E0, ED, F0 and F4: no overlong form, surrogate or
    // code point past U+10FFFF.
    const low = lead === 0xe0 ? 0xa0 : lead === 0xf0 ? 0x90 : 0x80;
    const high = lead === 0xed ? 0x9f : lead === 0xf4 ? 0x8f : 0xbf;
    for (let k = 1; k < length; k++) {
      if (at + k === bytes.length) return last ? at : -1;
      const byte = bytes[at + k];
      if (byte < (k === 1 ? low : 0x80) || byte > (k === 1 ? high : 0xbf)) return at;
    }
    at += length;
  }
  return -1;
}

export class Utf8Reader {
  #text = decoder();
  #held = new Uint8Array(0);  // the bytes of a character cut short by the last piece's end
  #read = 0;  // bytes taken, the held ones among them

  // The text of `bytes` after those before, or a TypeError at the first that is not UTF-8.
  write(bytes, last = false) {
    try {
      const text = this.#text.decode(bytes, { stream: !last });
      this.#read += bytes.length;
      this.#held = this.#heldAfter(bytes);
      return text;
    } catch {
      const joined = new Uint8Array(this.#held.length + bytes.length);
      joined.set(this.#held);
      joined.set(bytes, this.#held.length);
      const offset = this.#read - this.#held.length + firstInvalid(joined, last);
      throw Object.assign(new TypeError(`byte ${offset}: invalid UTF-8`), { offset });
    }
  }

  finish() {
    const text = this.write(new Uint8Array(0), true);
    this.#text = decoder();
    this.#held = new Uint8Array(0);
    this.#read = 0;
    return text;
  }

  // The bytes at the end of `bytes`, after those held before, that start a character not yet
  // complete.
  #heldAfter(bytes) {
    const all = this.#held.length + bytes.length;
    const tail = new Uint8Array(Math.min(all, 3));
    for (let k = 0; k < tail.length; k++) {
      const at = all - tail.length + k;
      tail[k] = at < this.#held.length ? this.#held[at] : bytes[at - this.#held.length];
    }
    for (let k = tail.length - 1; k >= 0; k--) {
      const byte = tail[k];
      if (byte < 0x80) return new Uint8Array(0);
      if (byte >= 0xc0) {
        const length = byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
        return tail.length - k < length ? tail.slice(k) : new Uint8Array(0);
      }
    }
    return new Uint8Array(0);
  }
}
