// What a phone's browser does around the game: the back button, the page hidden, the vibrator
// and the wake lock, a second tab, and a reload that must keep what was earned.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Game, phone, setUp, url } from './harness.mjs';

let env;
before(async () => { env = await setUp(); });
after(() => env.close());

const driving = { seed: 5, trace: 1, scene: 1, 'no-traffic': 1, 'fixed-dt': 0.05 };
const interstitial = (events) => events.filter((e) => e.ad === 'showInterstitial' || e.call === 'InterstitialAd.Show');

// What SDL and the page read of a hidden page; headless Chromium never hides a page itself.
function setHidden(hidden) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
}

test('back pauses a race, the next closes its interstitial, and a third leaves the pause up', async () => {
  const ctx = await phone(env.browser);
  const game = await Game.open(ctx, url(env.origin, driving));
  await game.until('the car at speed', (r) => r.car.speed >= 10, { timeout: 30000 });
  const steps = [
    ['the pause under an interstitial', (r, a, h) => h.has('pauseLayer') && h.has('adCloseBt') && r.timeScale === 0],
    ['the interstitial closed, the pause up', (r, a, h) => h.has('continueBt') && !h.has('houseAd') && r.timeScale === 0],
    // Back on a paused race changes nothing, as on a phone; the click shows it arrived.
    ['the back key seen, the pause up', (r, a, h) => r.events.some((e) => e.click === 'OnBackClick') && h.has('continueBt')],
  ];
  for (const [what, shows] of steps) {
    await game.back();
    await game.until(what, shows);
    if (what === steps[1][0]) await game.shot('pause');
  }
  const settled = await game.settle(10);
  assert.deepEqual(settled.filter((e) => e.click), []);
  // The page keeps its guard entry, so the next back is the game's again.
  const { currentIndex, entries } = await (await game.session()).send('Page.getNavigationHistory');
  assert.equal(currentIndex, entries.length - 1);
  assert.equal(await game.js(() => history.state.laneblaze), 'guard');
  assert.deepEqual(game.errors, []);
  await ctx.close();
});

test('a hidden page pauses the race, silences it and shows no interstitial', async () => {
  const ctx = await phone(env.browser);
  const game = await Game.open(ctx, url(env.origin, driving));
  await game.until('the car at speed',
    (r, a, h) => r.car.speed >= 10 && !h.has('pauseLayer'), { timeout: 30000 });
  await game.page.touchscreen.tap(195, 700);  // the first gesture: the sound runs, and has something to stop
  await game.poll('sound running', () => window.laneblaze.audioState().join() === 'running');
  await game.settle();
  await game.js(setHidden, true);
  await game.poll('sound suspended while hidden', () => window.laneblaze.audioState().join() === 'suspended');
  await game.js(setHidden, false);
  const shown = await game.until('the race paused on return', (r, a, h) => h.has('pauseLayer') && h.has('continueBt'));
  assert.equal(shown.row.timeScale, 0);
  assert.deepEqual(interstitial(shown.events), []);
  assert.ok(!shown.events.some((e) => e.click === 'OnBackClick'), 'paused without a back key');
  assert.deepEqual(interstitial(await game.settle(30)), [], 'nor once back');
  assert.deepEqual(game.errors, []);
  await ctx.close();
});

test('a crash and a side hit vibrate the phone, and a race keeps the screen on', async () => {
  const ctx = await phone(env.browser);
  const game = await Game.open(ctx, url(env.origin, { seed: 5, trace: 1, 'fixed-dt': 0.1, ads: 'fill=1' }), {
    init: () => {
      // Recorded, and a screen lock the test can take back as the browser would.
      window.__calls = { vibrate: [], wake: [] };
      Object.defineProperty(Navigator.prototype, 'vibrate',
        { configurable: true, value: (ms) => { window.__calls.vibrate.push(ms); return true; } });
      const wakeLock = {
        request(type) {
          window.__calls.wake.push(type);
          const lock = new EventTarget();
          lock.type = type;
          lock.release = () => { lock.dispatchEvent(new Event('release')); return Promise.resolve(); };
          window.__lock = lock;
          return Promise.resolve(lock);
        },
      };
      Object.defineProperty(Navigator.prototype, 'wakeLock', { configurable: true, get: () => wakeLock });
    },
  });
  await game.tap('startBt');
  await game.tap('adCloseBt');
  await game.until('the race under way', (r, a, h) => r.scene === 1 && !h.has('houseAd') && r.car.speed > 0,
    { timeout: 30000 });
  assert.deepEqual(await game.js(() => window.__calls.wake), ['screen']);
  // The browser lets go of the lock (as when the page was hidden): the race asks again.
  await game.js(() => window.__lock.release());
  await game.poll('the lock asked for again', () => window.__calls.wake.length === 2);
  assert.ok(await game.point('player'), 'still racing');
  // Straight on through the traffic: side hits and crashes come by themselves.
  const calls = await game.poll('a side hit and a crash felt',
    () => new Set(window.__calls.vibrate).size === 2 && window.__calls.vibrate, null, 40000);
  assert.deepEqual([...new Set(calls)].sort(), [150, 400]);
  assert.deepEqual(game.errors, []);
  await ctx.close();
});

test('a second tab says the game is open elsewhere and does not start it', async () => {
  const ctx = await phone(env.browser);
  const first = await Game.open(ctx, url(env.origin, { seed: 5, trace: 1 }));
  await first.until('the home', (r, a, h) => h.has('startBt'));
  const second = await ctx.newPage();
  const requested = [];
  second.on('request', (q) => requested.push(new URL(q.url()).pathname));
  await second.goto(url(env.origin, { seed: 5, trace: 1 }));
  const closed = second.locator('#closed-text');
  await closed.waitFor({ state: 'visible', timeout: 10000 });
  assert.equal(await closed.textContent(), 'LaneBlaze is open in another tab.');
  assert.equal(await second.locator('#play-again').textContent(), 'Try again');
  const box = await closed.boundingBox();
  assert.ok(box.x >= 16 && box.x + box.width <= 390 - 16, `the text keeps clear of the edges: ${JSON.stringify(box)}`);
  assert.equal(await second.locator('#stage').isVisible(), false);
  assert.ok(!requested.some((p) => p.startsWith('/game.')), `the second tab loaded ${requested}`);
  await new Game(second).shot('other-tab');
  // The first tab plays on.
  await first.tap('startBt');
  await first.until('the first tab leaving its home', (r, a, h) => r.events.some((e) => e.click === 'OnStartClick'));
  await ctx.close();
});

test('coins from a watched video survive a reload straight after', async () => {
  const ctx = await phone(env.browser);
  const options = { seed: 5, trace: 1, ads: 'fill=1,latency=0.1,length=1' };
  const game = await Game.open(ctx, url(env.origin, options));
  const start = await game.until('the home', (r, a, h) => h.has('addCoinBt'));
  const coins = start.row.game.coin;
  await game.tap('addCoinBt');
  await game.until('a video ready', (r, a, h) => h.has('rewardVideoBt') && h.obj('rewardVideoBt').collider);
  await game.tap('rewardVideoBt');
  await game.until('the countdown over', (r, a, h) => h.has('adCountdown') && h.obj('adCountdown').text === 'Reward earned');
  // Reloaded in the same moment the game saves them: no time for a sync on a timer.
  await game.js(() => {
    const FS = window.Module.FS, rename = FS.rename;
    FS.rename = function (from, to) {
      const r = rename.apply(this, arguments);
      if (String(to).endsWith('/settings.json')) location.reload();
      return r;
    };
  });
  await game.tap('adCloseBt');
  await game.page.waitForEvent('load', { timeout: 20000 });
  const again = await game.until('the home after the reload', (r, a, h) => h.has('totalCoinText'));
  assert.equal(again.row.game.coin, coins + 5);
  assert.equal(again.row.objects.find((o) => o.name === 'totalCoinText').text, String(coins + 5));
  assert.deepEqual(game.errors, []);
  await ctx.close();
});
