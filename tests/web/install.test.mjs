// On the home screen: installable, offline after one visit, and a new build in use at the next
// start with the saved progress as it was.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { Game, launchArgs, serve, site, url } from './harness.mjs';

const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
let work;
before(() => { work = fs.mkdtempSync(path.join(os.tmpdir(), 'lb-pwa-')); });
after(() => fs.rmSync(work, { recursive: true, force: true }));

// Installability is judged only outside incognito: a browser profile of the test's own.
function persistent() {
  return chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'profile-')), {
    executablePath: '/usr/bin/chromium', args: launchArgs,
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  });
}

const build = (game) => game.js(() => document.documentElement.getAttribute('data-build'));
const controlled = (game) => game.poll('the service worker in control', () =>
  navigator.serviceWorker.ready.then(() => !!navigator.serviceWorker.controller));

test('installable with no errors, and a race offline after one visit', async () => {
  const server = await serve(site);
  const ctx = await persistent();
  try {
    // A slow link for the data: the splash and its bar show while it comes.
    let release;
    const held = new Promise((done) => { release = done; });
    await ctx.route(/game-[0-9a-f]+\.data$/, async (route) => { await held; await route.continue(); });
    const game = await Game.open(ctx, url(server.origin, { seed: 3, trace: 1, ads: 'fill=0' }));
    const bar = await game.poll('the splash with the wasm loaded', () => {
      const s = document.getElementById('splash');
      const w = parseFloat(document.getElementById('splash-bar').style.width || '0');
      return !s.hidden && w > 0 && w;
    });
    assert.ok(bar > 0 && bar < 100, `the bar at ${bar}% while the data is held`);
    await game.shot('splash');
    release();
    await game.until('the home', (r, a, h) => h.has('startBt'));
    assert.equal(await game.js(() => document.getElementById('splash').hidden), true, 'the splash gone with the first frame');
    await game.shot('installed-start');
    await controlled(game);
    const cdp = await ctx.newCDPSession(game.page);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
    assert.match(manifest.data, /"display": *"fullscreen"/);
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);

    await ctx.setOffline(true);
    await game.page.reload();
    await game.until('the home, offline', (r, a, h) => h.has('startBt'));
    await game.tap('startBt');
    await game.until('the race driving, offline', (r) => r.scene === 1 && r.car.speed > 0, { timeout: 30000 });
    await game.shot('offline-race');
  } finally {
    await ctx.close();
    await server.close();
  }
});

// Another build of the same page: the same files laid out once more with a page file changed, so
// it gets an id, names and a service worker of its own.
function rebuilt() {
  const page = path.join(work, 'page');
  fs.cpSync(path.join(repo, 'web'), page, { recursive: true });
  fs.appendFileSync(path.join(page, 'page.css'), '\n/* the next build */\n');
  const out = path.join(work, 'next');
  execFileSync('python3', [path.join(repo, 'tools/web/stage.py'), '--built', path.join(site, '../web-built'),
    '--page', page, '--icons', path.join(site, '../web-icons'), '--out', out], { stdio: 'ignore' });
  return out;
}

test('a new build is in use at the next start, with the saved coins unchanged', async () => {
  const next = rebuilt();
  const servers = [];
  const old = await serve(site);
  servers.push(old);
  const ctx = await persistent();
  try {
    const options = { seed: 3, trace: 1, ads: 'fill=1,latency=0.1,length=1' };
    let game = await Game.open(ctx, url(old.origin, options));
    const fresh = (await game.until('the home', (r, a, h) => h.has('addCoinBt'))).row.game.coin;
    await controlled(game);
    const first = await build(game);
    // Progress of the player's own: coins paid by a video, and the sound switched off.
    await game.tap('addCoinBt');
    await game.until('a video ready', (r, a, h) => h.has('rewardVideoBt') && h.obj('rewardVideoBt').collider);
    await game.tap('rewardVideoBt');
    await game.until('the countdown over', (r, a, h) => h.has('adCountdown') && h.obj('adCountdown').text === 'Reward earned');
    await game.tap('adCloseBt');
    const coins = (await game.until('the coins paid', (r, a) => r.game.coin === a, { arg: fresh + 5 })).row.game.coin;
    await game.tap('rewardCloseBt');
    await game.until('the reward layer closed', (r, a, h) => !h.has('rewardLayer'));
    await game.tap('soundBt');
    await game.until('the sound off', (r) => r.game.sound === false);
    await game.js(() => window.laneblaze.saved());
    await game.page.close();

    // The host now serves the next build at the same address.
    const port = new URL(old.origin).port;
    await old.close();
    servers.splice(0, 1);
    const host = await serve(next, Number(port));
    servers.push(host);
    {
      game = await Game.open(ctx, url(host.origin, options));
      await game.until('the home', (r, a, h) => h.has('startBt'));
      assert.equal(await build(game), first, 'the start that finds the new build still plays the old');
      await game.poll('the new build waiting', () =>
        navigator.serviceWorker.getRegistration().then((r) => !!(r && r.waiting)), null, 30000);
      await game.page.close();
      // With no page left on the old build the browser puts the new one in use; it does so a
      // moment after the page has gone, and drops the old build's cache as it does.
      const end = Date.now() + 20000;
      for (;;) {
        const keys = await Promise.all(ctx.serviceWorkers().map((w) => w.evaluate(() => caches.keys()).catch(() => [])));
        if (keys.some((k) => k.length === 1 && !k[0].endsWith(first))) break;
        assert.ok(Date.now() < end, `the new build never took over: caches ${JSON.stringify(keys)}`);
        await new Promise((done) => setTimeout(done, 100));
      }

      game = await Game.open(ctx, url(host.origin, options));
      const { row } = await game.until('the home', (r, a, h) => h.has('startBt'));
      assert.notEqual(await build(game), first, 'the next start plays the new build');
      assert.equal(row.game.coin, coins);
      assert.equal(row.game.sound, false);
      const caches = await game.poll('the old build\'s cache gone', (f) =>
        window.caches.keys().then((k) => (k.length === 1 && !k[0].endsWith(f) ? k : null)), first);
      assert.equal(caches.length, 1);
    }
  } finally {
    await ctx.close();
    for (const s of servers) await s.close();
  }
});
