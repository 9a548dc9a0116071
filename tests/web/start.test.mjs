// The first screens on a phone: the home, START's interstitial and its close button into the race,
// and the sound, which a phone's browser starts only after the first tap.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Game, phone, setUp, url } from './harness.mjs';

let env;
before(async () => { env = await setUp(); });
after(() => env.close());

const home = ['homeBg', 'logo', 'title', 'startBt', 'coinBar', 'totalCoinText', 'addCoinBt', 'controlModeText'];
const race = ['player', 'road', 'wall', 'hud', 'speedText', 'timeText', 'scoreText', 'miniCar'];
const adIn = (events, what) => events.some((e) => e.ad === what || e.call === what);

test('the home shows its menu, silent until the first tap', async () => {
  const ctx = await phone(env.browser);
  const game = await Game.open(ctx, url(env.origin, { seed: 5, trace: 1 }));
  const { row } = await game.until('the home drawn', (r, names, h) => r.drawn && names.every(h.has), { arg: home });
  assert.equal(row.scene, 0);
  assert.equal(row.game.coin, 5);
  assert.deepEqual(await game.js(() => window.laneblaze.audioState()), ['suspended']);
  const canvas = await game.js(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { w: r.width, h: r.height, pw: document.getElementById('canvas').width };
  });
  assert.deepEqual([canvas.w, canvas.h], [390, 844], 'the canvas fills the phone screen');
  assert.equal(canvas.pw, 780, 'drawn at the device pixel ratio');
  await game.shot('home');
  assert.deepEqual(game.errors, [], 'no errors, and every file the page asks for is there');
  await ctx.close();
});

test('START shows the interstitial, whose close button leads to the race, with sound', async () => {
  const ctx = await phone(env.browser);
  const game = await Game.open(ctx, url(env.origin, { seed: 5, trace: 1, ads: 'fill=1' }));
  await game.until('the home', (r, a, h) => h.has('startBt'));
  assert.deepEqual(await game.js(() => window.laneblaze.audioState()), ['suspended']);
  await game.tap('startBt');
  const ad = await game.until('the interstitial up', (r, a, h) => h.has('adCloseBt') && h.has('houseAd'));
  assert.ok(ad.events.some((e) => e.click === 'OnStartClick'));
  assert.ok(adIn(ad.events, 'showInterstitial') && adIn(ad.events, 'InterstitialAd.Show'), JSON.stringify(ad.events));
  await game.poll('sound running after the tap', () => window.laneblaze.audioState().join() === 'running');
  await game.shot('interstitial');

  await game.tap('adCloseBt');
  const { row } = await game.until('the race without the ad',
    (r, names, h) => r.scene === 1 && !h.has('houseAd') && names.every(h.has), { arg: race });
  assert.equal(row.game.isGameOver, false);
  await game.until('the car driving', (r) => r.car.speed > 0, { timeout: 30000 });
  await game.shot('race');
  assert.deepEqual(game.errors, []);
  await ctx.close();
});
