// What the package's tests share: the project's other builds they compare with, and inputs
// drawn from a seeded generator, so that a failure comes back with the same inputs.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const linux = process.env.MIRVANE_LINUX_BUILD ?? join(root, 'build/linux');
export const tool = join(linux, 'tools/mirvane');
export const python = process.env.MIRVANE_PYTHON ?? join(root, 'build/python/venv/bin/python');

// A test that needs another build: skipped where it is missing, unless MIRVANE_JS_PEERS is
// "required" (as scripts/test-all sets it), where that is a failure.
export function needing(path) {
  if (existsSync(path)) return {};
  if (process.env.MIRVANE_JS_PEERS === 'required') throw new Error(`${path} is missing`);
  return { skip: `${path} is missing` };
}

export const caseTableProgram = join(linux, 'tests/mirvane_case_table');
export const caseTable = () => JSON.parse(execFileSync(caseTableProgram, { encoding: 'utf8' }));

export const bytesOfHex = (hex) => Uint8Array.from(hex.match(/../g) ?? [], (pair) => parseInt(pair, 16));
export const hexOf = (bytes) => Buffer.from(bytes).toString('hex');

// A small generator (mulberry32): the same seed, the same inputs.
export function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  return { next, below, pick: (items) => items[below(items.length)] };
}

// Escaped GB2312 of every kind the decoder meets: ASCII, hanzi, escapes whole, cut short and
// malformed, surrogate escapes paired and lone, zero bytes, and (where `faults`) bytes that
// are no GB2312, lead bytes before ASCII and lead bytes at the end.
export function escapedInput(random, length, faults = true) {
  const pieces = [
    'a', ' ', '\n', '\\', '\\u', '\\u4E2D', '\\u00e9', '\\uD83D\\uDE00', '\\uD800', '\\uDC00x',
    '\\uZZZZ', '\\u12', 'u', '0', '\\\\u0041', '\xd6\xd0', '\xb0\xa1', '\xa3\xa1', '\0',
  ];
  const faulty = ['\x80', '\xff', '\xb0\x41', '\x81\x40', '\xa1'];
  const parts = [];
  while (parts.join('').length < length) {
    parts.push(faults && random.next() < 0.08 ? random.pick(faulty) : random.pick(pieces));
  }
  return Uint8Array.from(parts.join(''), (c) => c.charCodeAt(0));
}

// Long runs of ASCII and of hanzi, as real text has, which the core walks by blocks of 16
// bytes, with the shorter pieces of escapedInput between them: escapes and faults at every
// place of a block, and pairs cut by the blocks' ends.
export function runsInput(random, length) {
  const parts = [];
  for (let total = 0; total < length; total += parts.at(-1).length) {
    const run = random.below(40);
    const kind = random.below(3);
    if (kind === 0) parts.push(Uint8Array.from({ length: run }, () => 0x20 + random.below(0x3c)));
    if (kind === 1) parts.push(Uint8Array.from({ length: 2 * run }, (_, i) => (i % 2 ? 0xa1 + random.below(94) : 0xb0 + random.below(40))));
    if (kind === 2) parts.push(escapedInput(random, random.below(8)));
  }
  return Buffer.concat(parts);
}

// Text with every kind of unit the encoder meets: ASCII, hanzi, characters GB2312 lacks,
// pairs, lone surrogates, backslashes, and (where `zeros`) zero characters.
export function textInput(random, length, zeros = true) {
  const pieces = ['a', '中', '文', 'é', '€', '😀', '\ud800', '\udc00', '\\', '\\u4E2D', '！', ' '];
  let text = '';
  while (text.length < length) text += zeros && random.next() < 0.05 ? '\0' : random.pick(pieces);
  return text;
}

// `bytes` cut at random places into pieces, some empty.
export function cuts(random, bytes) {
  const pieces = [];
  for (let at = 0; at < bytes.length; ) {
    const size = random.below(random.next() < 0.2 ? 3 : 40);
    pieces.push(bytes.slice(at, at + size));
    at += size;
  }
  return pieces;
}
