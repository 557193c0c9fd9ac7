// The package as a project gets it: packed, installed from the tarball into a fresh project
// with npm offline and an empty cache (so nothing is fetched or compiled at install), then
// imported, and its declarations checked against a program that uses them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { root } from './support.mjs';

const here = join(root, 'js');
const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

test('the packed tarball installs offline and works, types included', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'mirvane-package-'));
  try {
    npm(['pack', '--pack-destination', scratch, '--silent'], here);
    const tarball = readdirSync(scratch).find((name) => name.endsWith('.tgz'));
    const project = join(scratch, 'project');
    execFileSync('mkdir', [project]);
    writeFileSync(join(project, 'package.json'), '{"name": "consumer", "version": "1.0.0", "type": "module"}');
    npm(['install', '--offline', '--no-audit', '--no-fund', '--cache', join(scratch, 'cache'), join(scratch, tarball)], project);

    const program = `import { decode, Decoder, DecoderStream, encode } from 'mirvane';
const text: string = decode(new Uint8Array([0xd6, 0xd0, 0x5c, 0x75, 0x32, 0x30, 0x61, 0x63]), { errors: 'replace' });
const bytes: Uint8Array = encode(text);
const stream: TransformStream<Uint8Array, string> = new DecoderStream({ errors: 'ignore' });
const utf8: Uint8Array = new Decoder({ utf8: true }).write(bytes);
console.log(text, String.fromCharCode(...bytes), typeof stream.readable, utf8.length);
`;
    writeFileSync(join(project, 'main.ts'), program);
    const untyped = program.replace(/: (string|Uint8Array|TransformStream<Uint8Array, string>) =/g, ' =');
    writeFileSync(join(project, 'main.mjs'), untyped);
    writeFileSync(join(project, 'node.mjs'), "import { decodeTransform } from 'mirvane/node';\nconsole.log(typeof decodeTransform().pipe);\n");
    assert.equal(execFileSync('node', ['main.mjs'], { cwd: project, encoding: 'utf8' }), '中€ \xd6\xd0\\u20AC object 6\n');
    assert.equal(execFileSync('node', ['node.mjs'], { cwd: project, encoding: 'utf8' }), 'function\n');
    const tsc = resolve(here, 'node_modules/typescript/bin/tsc');
    const check = ['--noEmit', '--strict', '--module', 'nodenext', '--target', 'es2022', '--lib', 'es2022,dom', 'main.ts'];
    execFileSync('node', [tsc, ...check], { cwd: project, encoding: 'utf8' });
    writeFileSync(join(project, 'main.ts'), "import { decode } from 'mirvane';\nconst n: number = decode('x');\n");
    assert.throws(() => execFileSync('node', [tsc, ...check], { cwd: project, encoding: 'utf8', stdio: 'pipe' }));
  } finally {
    rmSync(scratch, { recursive: true });
  }
});
