// The page in Debian's Chromium, headless, driven by puppeteer-core, opened from the folder as a
// person opens it (file://) and once from a server on the loopback: a dropped GB2312 file and a
// pasted text convert, and each download is the tool's output byte for byte; a refused file
// shows its offset; a 100 MB file converts in the Worker with the progress bar moving.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createReadStream, createWriteStream, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import { decode } from 'mirvane';

import { escapedInput, generator, needing, root, runsInput, tool } from './support.mjs';

const chromium = process.env.MIRVANE_CHROMIUM ?? '/usr/bin/chromium';
const page = `file://${join(root, 'web/index.html')}`;
const scratch = mkdtempSync(join(tmpdir(), 'mirvane-page-'));
const downloads = join(scratch, 'downloads');
const requirements = { ...needing(chromium), ...needing(tool) };
let browser;

before(async () => {
  if (requirements.skip) return;
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: ['--no-sandbox'] });
});
after(async () => {
  await browser?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const toolOutput = (direction, file) => execFileSync(tool, [direction, '-j', '1', file]);
// What the tool says of a file it refuses, after the file's name.
function toolRefusal(direction, file) {
  const run = spawnSync(tool, [direction, file], { encoding: 'utf8' });
  return run.stderr.trim().slice(`mirvane: ${file}: `.length);
}

async function openPage(address = page) {
  const tab = await browser.newPage();
  const session = await tab.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await tab.goto(address);
  return { tab, session };
}

async function choose(tab, direction, errors = 'strict') {
  await tab.click(`input[name=direction][value=${direction}]`);
  await tab.select('#errors', errors);
}

// Drops `file` on the drop zone as the browser's own drag and drop does.
async function dropFile({ tab, session }, file) {
  const box = await (await tab.$('#drop')).boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: [file], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', { type, ...at, data });
  }
}

// The newest result's status once it is done or refused.
async function settled(tab, timeout = 60000) {
  const status = '#results li:first-child .status';
  await tab.waitForFunction((selector) => /^(done|refused)/.test(document.querySelector(selector)?.textContent ?? ''),
    { timeout }, status);
  return tab.$eval(status, (element) => element.textContent);
}

// Clicks the newest result's download and gives the downloaded bytes.
async function download({ tab, session }) {
  const done = new Promise((resolve) => {
    session.on('Browser.downloadProgress', (event) => event.state === 'completed' && resolve(event.guid));
  });
  const name = await tab.$eval('#results li:first-child .download', (link) => link.download);
  await tab.click('#results li:first-child .download');
  await done;
  return readFileSync(join(downloads, name));
}

test('a dropped GB2312 file decodes, and its download is the tool’s output', requirements, async () => {
  const file = join(scratch, 'sample.txt');
  writeFileSync(file, Buffer.concat([readFileSync(join(root, 'samples/escaped-gb2312.txt')), Buffer.from('\xd6\xd0\xce\xc4 \\uD83D\\uDE00\n', 'latin1')]));
  const opened = await openPage();
  await choose(opened.tab, 'decode');
  await dropFile(opened, file);
  assert.match(await settled(opened.tab), /^done/);
  assert.match(await opened.tab.$eval('#results li:first-child .shown', (shown) => shown.textContent), /中文 😀/);
  assert.deepEqual(await download(opened), toolOutput('decode', file));
  await opened.tab.close();
});

test('pasted text encodes, and its download is the tool’s output', requirements, async () => {
  const text = '\ufeff中文 café €5 \\u4E2D 😀\n';  // a byte-order mark is a character too
  const file = join(scratch, 'pasted.txt');
  writeFileSync(file, text);
  const opened = await openPage();
  await choose(opened.tab, 'encode');
  await opened.tab.$eval('#text', (area, value) => { area.value = value; }, text);
  await opened.tab.click('#convert-text');
  assert.match(await settled(opened.tab), /^done/);
  assert.deepEqual(await download(opened), toolOutput('encode', file));
  // Decoding pasted text resolves its escapes and keeps its other characters.
  await choose(opened.tab, 'decode');
  await opened.tab.$eval('#text', (area) => { area.value = 'caf\\u00E9 中 \\uD83D\\uDE00'; });
  await opened.tab.click('#convert-text');
  await settled(opened.tab);
  assert.equal(await opened.tab.$eval('#results li:first-child .shown', (shown) => shown.textContent), 'café 中 😀');
  await opened.tab.close();
});

test('a refused file shows the offset the tool gives', requirements, async () => {
  const file = join(scratch, 'refused.txt');
  writeFileSync(file, Buffer.from('\\u4E2D abc\xb0\xa1 x\xb0\x41 tail', 'latin1'));
  assert.equal(toolRefusal('decode', file), 'byte 14: B0 41 is not a GB2312 character');
  const opened = await openPage();
  await choose(opened.tab, 'decode');
  await dropFile(opened, file);
  assert.equal(await settled(opened.tab), 'refused: byte 14: B0 41 is not a GB2312 character');
  // Encoding, bytes that are not UTF-8 are refused as the tool refuses them.
  writeFileSync(file, Buffer.concat([Buffer.from('中文 ok '), Buffer.from('\xe4\xb8x', 'latin1')]));
  const refusal = toolRefusal('encode', file);
  assert.equal(refusal, 'byte 10: invalid UTF-8');
  await choose(opened.tab, 'encode');
  await dropFile(opened, file);
  assert.equal(await settled(opened.tab), `refused: ${refusal}`);
  await opened.tab.close();
});

test('a 100 MB file converts in the Worker, the progress bar moving, served over HTTP', requirements, async () => {
  const file = join(scratch, 'large.txt');
  const line = Buffer.concat([readFileSync(join(root, 'samples/escaped-gb2312.txt')), Buffer.from('\xd6\xd0\xce\xc4\n', 'latin1')]);
  const out = createWriteStream(file);
  const block = Buffer.concat(Array(Math.ceil((1 << 20) / line.length)).fill(line));
  for (let written = 0; written < 100e6; written += block.length) out.write(block);
  await new Promise((resolve) => out.end(resolve));

  // Any static server serves the page: here one on the loopback, for this test alone.
  const server = createServer((request, response) => {
    const path = join(root, 'web', new URL(request.url, 'http://localhost').pathname);
    if (!existsSync(path)) return response.writeHead(404).end();
    createReadStream(path).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const opened = await openPage(`http://127.0.0.1:${server.address().port}/index.html`);
    await choose(opened.tab, 'decode');
    const input = await opened.tab.$('#files');
    await input.uploadFile(file);
    // The bar's values as the page shows them, read while the Worker converts: the page
    // answers all along, and the bar passes through values between empty and full.
    const seen = new Set();
    let status = '';
    while (!/^(done|refused)/.test(status)) {
      seen.add(await opened.tab.$eval('#results li:first-child progress', (bar) => bar.value / bar.max));
      status = await opened.tab.$eval('#results li:first-child .status', (element) => element.textContent);
    }
    const between = [...seen].filter((fraction) => fraction > 0 && fraction < 1);
    assert.ok(between.length >= 3, `progress seen: ${[...seen].join(' ')}`);
    assert.match(status, /^done/);
    const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
    execFileSync(tool, ['decode', '-o', `${file}.decoded`, file]);
    assert.equal(digest(await download(opened)), digest(readFileSync(`${file}.decoded`)));
    await opened.tab.close();
  } finally {
    server.close();
  }
});

test('nothing is fetched but the page’s own files', requirements, async () => {
  const { tab } = await openPage('about:blank');
  const requested = [];
  tab.on('request', (request) => requested.push(request.url()));
  await tab.goto(page);
  await choose(tab, 'encode');
  await tab.$eval('#text', (area) => { area.value = '中文'; });
  await tab.click('#convert-text');
  await settled(tab);
  const own = (url) => url.startsWith(`file://${join(root, 'web')}/`) || url.startsWith('blob:') || url.startsWith('data:');
  assert.deepEqual(requested.filter((url) => !own(url)), []);
  assert.ok(readdirSync(join(root, 'web')).includes('worker-source.js'));
  await tab.close();
});

// The package imported by a page from a server on the loopback: in a browser decode() makes its
// string with TextDecoder("utf-16le"), in Node.js with Buffer.
test('decode() in the browser gives what it gives in Node.js, in every mode', requirements, async () => {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    if (path === '/') return response.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html>');
    const file = join(root, 'js', path);
    if (!existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, { 'content-type': 'text/javascript' });
    return createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const random = generator(5);
  const inputs = Array.from({ length: 60 }, (_, i) => (i % 2 ? runsInput(random, random.below(3000)) : escapedInput(random, random.below(400))));
  const decodeAll = (decodeIt, all) =>
    all.flatMap((bytes) =>
      ['strict', 'replace', 'ignore'].map((errors) => {
        try {
          return decodeIt(Uint8Array.from(bytes), { errors });
        } catch (error) {
          return `refused: ${error.message}`;
        }
      }),
    );
  try {
    const tab = await browser.newPage();
    await tab.goto(`http://127.0.0.1:${server.address().port}/`);
    const inBrowser = await tab.evaluate(async (source, all) => {
      const { decode: decodeThere } = await import('/dist/index.js');
      return (0, eval)(`(${source})`)(decodeThere, all);
    }, decodeAll.toString(), inputs.map((bytes) => [...bytes]));
    assert.deepEqual(inBrowser, decodeAll(decode, inputs));
    await tab.close();
  } finally {
    server.close();
  }
});
