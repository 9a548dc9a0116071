// The promotions against the tests' own app-data server: the page fetches the document and its
// pictures with the browser's fetch and gets what the desktop build gets from libcurl.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';
import { Game, phone, setUp, url } from './harness.mjs';

const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const desktop = process.env.LB_DESKTOP_GAME;  // the desktop build's program, for the comparison
let env, work, server, port;

// The tests' HTTP server, allowing any origin as an app-data server for the page must.
async function startServer(folder) {
  const child = spawn('python3', [path.join(repo, 'tests/http_server.py'), folder],
    { env: { ...process.env, LB_TEST_CORS: '1' }, stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((done, fail) => {
    readline.createInterface({ input: child.stdout }).once('line', done);
    child.once('exit', () => fail(new Error('the test server did not start')));
  });
  return { child, port: Number(line.split(' ')[0]) };
}

before(async () => {
  env = await setUp();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'lb-promo-'));
  const files = path.join(work, 'files');
  fs.mkdirSync(files);
  for (const f of ['interstitial.png', 'icon1.png', 'icon2.png', 'icon3.png'])
    fs.copyFileSync(path.join(repo, 'tests/data/promo', f), path.join(files, f));
  ({ child: server, port } = await startServer(files));
  const at = (f) => `http://127.0.0.1:${port}/files/${f}`;
  const app = (pkg, f) => ({ packageName: pkg, imgUrl: at(f) });
  fs.writeFileSync(path.join(files, 'doc.json'), JSON.stringify({
    promotionEnabled: 1,
    promotionApps: {
      interstitial: app('com.velmora.skyhopper', 'interstitial.png'), icon1: app('com.velmora.one', 'icon1.png'),
      icon2: app('com.velmora.two', 'icon2.png'), icon3: app('com.velmora.three', 'icon3.png'),
    },
  }));
});
after(async () => {
  server.stdin.end();
  await env.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// What the app-data client did, in a stable order: downloads complete in any order.
const appData = (events) => events.filter((e) => 'appdata' in e).map((e) => JSON.stringify(e)).sort();

test('the page gets the promotions the desktop gets', { skip: !desktop && 'LB_DESKTOP_GAME names no desktop build' }, async () => {
  const doc = `http://127.0.0.1:${port}/files/doc.json`;
  const dir = fs.mkdtempSync(path.join(work, 'desktop-'));
  execFileSync(desktop, ['--headless', '--scene', '0', '--seconds', '6', '--seed', '3', '--app-data-url', doc,
    '--trace', path.join(dir, 'trace.jsonl'), '--data-dir', path.join(dir, 'data'), '--cache-dir', path.join(dir, 'cache')],
  { env: { ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy', ALSOFT_DRIVERS: 'null' }, stdio: 'ignore' });
  const rows = fs.readFileSync(path.join(dir, 'trace.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  const expected = appData(rows.flatMap((r) => r.events));
  assert.equal(expected.filter((e) => e.includes('"image"')).length, 4, 'the desktop shows all four pictures');

  const ctx = await phone(env.browser);
  const game = await Game.open(ctx, url(env.origin, { seed: 3, trace: 1, 'app-data-url': doc }));
  const seen = [];
  while (seen.filter((e) => e.appdata === 'image').length < 4) {
    const { events } = await game.until('a picture taken', (r) => r.events.some((e) => e.appdata === 'image'));
    seen.push(...events);
  }
  seen.push(...await game.settle(3));
  assert.deepEqual(appData(seen), expected);
  assert.deepEqual(game.errors, []);
  await ctx.close();
});
