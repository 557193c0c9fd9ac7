// Times the JavaScript package beside its peers on the same real text, whole calls, in Node.js
// and in headless Chromium, and pipes a file through the package's Node Transform for the
// memory that takes. Prints markdown.
//
//   node bench/js_bench.mjs times DIR SIZE...   (DIR holds escaped.SIZE, utf8.SIZE and
//                                                utf8-replaced.SIZE for each size)
//   node bench/js_bench.mjs pipe FILE           (decodes FILE through decodeTransform)
import { createReadStream, createWriteStream, existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const js = join(root, 'js');
const [mode, ...args] = process.argv.slice(2);
// The peers and the browser's driver, from the package's development dependencies.
const fromPackage = createRequire(join(js, 'package.json'));

// The median seconds of one call of each case, each repeated for at least half a second, the
// cases taken in turn so that a change in the machine's load falls on all of them. Runs where
// it is given: its source is also handed to the browser.
async function measure(cases) {
  const times = cases.map(() => []);
  const started = performance.now();
  while (times.some((list) => list.length < 5) || performance.now() - started < 500 * cases.length) {
    cases.forEach(({ run }, i) => {
      const start = performance.now();
      run();
      times[i].push((performance.now() - start) / 1000);
    });
  }
  return times.map((list) => list.sort((a, b) => a - b)[list.length >> 1]);
}

// The cases of one size: decode and encode, Mirvane's and its peers'.
function casesOf({ mirvane, iconvLite, escaped, text, replaced }) {
  const gbk = new TextDecoder('gbk');
  // iconv-lite cannot write what GB2312 lacks: it encodes the text with those characters
  // replaced by '?', as its own replacement writes them.
  const cases = [
    { direction: 'decode', who: 'mirvane `decode`', run: () => mirvane.decode(escaped) },
    { direction: 'decode', who: 'TextDecoder("gbk")', run: () => gbk.decode(escaped) },
    iconvLite && { direction: 'decode', who: 'iconv-lite', run: () => iconvLite.decode(escaped, 'gb2312') },
    { direction: 'encode', who: 'mirvane `encode`', run: () => mirvane.encode(text) },
    iconvLite && { direction: 'encode', who: 'iconv-lite', run: () => iconvLite.encode(replaced, 'gb2312') },
  ];
  return cases.filter(Boolean);
}

function rows(engine, size, cases, seconds) {
  return cases.map(({ direction, who }, i) => {
    const peers = cases.filter((c) => c.direction === direction && !c.who.startsWith('mirvane'));
    const fastestPeer = Math.min(...peers.map((c) => seconds[cases.indexOf(c)]));
    const ratio = who.startsWith('mirvane') && peers.length > 0 ? (fastestPeer / seconds[i]).toFixed(2) : '';
    return `| ${engine} | ${direction} | ${size} | ${who} | ${(size / seconds[i] / 1e6).toFixed(0)} | ${ratio} |`;
  });
}

async function inNode(dir, sizes) {
  const mirvane = await import(join(js, 'dist/index.js'));
  const iconvLite = fromPackage('iconv-lite');
  const lines = [];
  for (const size of sizes) {
    const escaped = new Uint8Array(readFileSync(join(dir, `escaped.${size}`)));
    const text = readFileSync(join(dir, `utf8.${size}`), 'utf8');
    const replaced = readFileSync(join(dir, `utf8-replaced.${size}`), 'utf8');
    const cases = casesOf({ mirvane, iconvLite, escaped: Buffer.from(escaped.buffer), text, replaced });
    lines.push(...rows(`Node.js ${process.versions.node}`, size, cases, await measure(cases)));
  }
  return { lines, simd: mirvane.simd };
}

// The same cases in Chromium: the package and the corpus served from the loopback, where a
// module may be imported from.
async function inChromium(dir, sizes) {
  const puppeteer = fromPackage('puppeteer-core');
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const file = path.startsWith('/corpus/') ? join(dir, path.slice(8)) : join(js, path);
    if (path === '/') return response.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html>');
    if (!existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, { 'content-type': file.endsWith('.js') ? 'text/javascript' : 'application/octet-stream' });
    return createReadStream(file).pipe(response);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const version = await browser.version();
    const lines = [];
    for (const size of sizes) {
      const { seconds, cases, simd } = await page.evaluate(async (size, sources) => {
        const [measure, casesOf] = sources.map((source) => (0, eval)(`(${source})`));
        const mirvane = await import('/dist/index.js');
        const bytes = async (name) => new Uint8Array(await (await fetch(`/corpus/${name}.${size}`)).arrayBuffer());
        const cases = casesOf({ mirvane, escaped: await bytes('escaped'), text: new TextDecoder().decode(await bytes('utf8')) });
        return { seconds: await measure(cases), cases: cases.map(({ direction, who }) => ({ direction, who })), simd: mirvane.simd };
      }, size, [measure.toString(), casesOf.toString()]);
      lines.push(...rows(`${version}${simd ? '' : ' (scalar)'}`, size, cases, seconds));
    }
    return lines;
  } finally {
    await browser.close();
    server.close();
  }
}

if (mode === 'times') {
  const [dir, ...sizes] = args;
  const node = await inNode(dir, sizes.map(Number));
  const chromium = await inChromium(dir, sizes.map(Number));
  console.log('| engine | direction | bytes | who | MB/s | Mirvane over the fastest peer |');
  console.log('|---|---|---:|---|---:|---:|');
  for (const line of [...node.lines, ...chromium]) console.log(line);
  console.log(`\nNode.js ran the ${node.simd ? 'SIMD128' : 'scalar'} build.`);
} else if (mode === 'pipe') {
  const { decodeTransform } = await import(join(js, 'dist/node.js'));
  await pipeline(createReadStream(args[0], { highWaterMark: 1 << 20 }), decodeTransform(), createWriteStream('/dev/null'));
} else {
  console.error('usage: node bench/js_bench.mjs times DIR SIZE... | pipe FILE');
  process.exit(2);
}
