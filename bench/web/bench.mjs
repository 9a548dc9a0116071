// The page's figures in headless Chromium: its download, its first drawn frame from navigation
// with an empty and a warm browser cache, and its frames while driving. Prints a Markdown table.
//   node bench/web/bench.mjs BUILT_FOLDER   (tools/web.sh --build-only prints it)
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { extname, join, dirname } from 'node:path';
import { gzipSync } from 'node:zlib';
import { cpus, loadavg } from 'node:os';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../tests/web/package.json'));
const { chromium } = require('playwright-core');

const site = process.argv[2];
if (!site) {
  console.error('usage: node bench/web/bench.mjs BUILT_FOLDER');
  process.exit(2);
}
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.css': 'text/css', '.data': 'application/octet-stream', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.svg': 'image/svg+xml' };

function serve(root) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = join(root, path === '/' ? 'index.html' : path);
    if (!file.startsWith(root)) { res.writeHead(403).end(); return; }
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream',
        'Cache-Control': 'max-age=3600' });
      res.end(body);
    } catch { res.writeHead(404).end(); }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const kb = (n) => (n / 1024).toFixed(0) + ' KiB';

const server = await serve(site);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'] });
const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

async function firstFrame(page, url) {
  await page.goto(url);
  const handle = await page.waitForFunction(() => {
    const m = performance.getEntriesByName('laneblaze-first-frame');
    return m.length ? m[0].startTime : 0;
  }, null, { timeout: 30000, polling: 10 });
  return handle.jsonValue();
}

const runs = 5;
const empty = [], warm = [];
for (let i = 0; i < runs; i++) {
  const ctx = await browser.newContext(phone);
  const page = await ctx.newPage();
  empty.push(await firstFrame(page, base + '?seed=1'));
  warm.push(await firstFrame(page, base + '?seed=1'));
  await ctx.close();
}

// Driving: the race on autopilot, no ads; frames counted by the page's own animation frames.
const ctx = await browser.newContext(phone);
const page = await ctx.newPage();
await firstFrame(page, base + '?seed=3&scene=1&autopilot=1&ads=fill%3D0');
const frames = await page.evaluate(() => new Promise((done) => {
  const times = [];
  const start = performance.now() + 1000;  // after its first second
  function tick(t) {
    if (t >= start) times.push(t);
    if (t < start + 10000) requestAnimationFrame(tick); else done(times);
  }
  requestAnimationFrame(tick);
}));
await ctx.close();
await browser.close();
server.close();

let longest = 0;
for (let i = 1; i < frames.length; i++) longest = Math.max(longest, frames[i] - frames[i - 1]);
const fps = (frames.length - 1) / ((frames[frames.length - 1] - frames[0]) / 1000);

let raw = 0, gz = 0;
const rows = [];
for (const f of readdirSync(site).sort()) {
  const p = join(site, f);
  if (!statSync(p).isFile()) continue;
  const body = readFileSync(p);
  const z = gzipSync(body).length;
  raw += body.length;
  gz += z;
  rows.push(`| ${f} | ${kb(body.length)} | ${kb(z)} |`);
}

const date = new Date().toISOString().slice(0, 10);
console.log(`Page figures, headless Chromium, ${cpus().length} cores, load ${loadavg()[0].toFixed(2)}, ${date}`);
console.log('');
console.log('| file | raw | gzipped |');
console.log('|---|---|---|');
rows.forEach((r) => console.log(r));
console.log(`| **all** | **${kb(raw)}** | **${kb(gz)}** |`);
console.log('');
console.log('| figure | value |');
console.log('|---|---|');
console.log(`| first drawn frame from navigation, empty cache (median of ${runs}) | ${median(empty).toFixed(0)} ms |`);
console.log(`| first drawn frame from navigation, warm cache (median of ${runs}) | ${median(warm).toFixed(0)} ms |`);
console.log(`| frames a second while driving (10 s after the first) | ${fps.toFixed(1)} |`);
console.log(`| longest frame while driving | ${longest.toFixed(1)} ms |`);
