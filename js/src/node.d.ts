import type { Transform } from 'node:stream';

import type { Options } from './index.js';

/** Bytes in, UTF-8 out (strings after setEncoding). */
export function decodeTransform(options?: Options): Transform;
/** Strings or UTF-8 bytes in, escaped GB2312 out. */
export function encodeTransform(options?: Options): Transform;
