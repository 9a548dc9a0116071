// Steering as a phone does it: a finger held on either half of the screen, or the phone tilted
// (the motion sensor, overridden through the DevTools protocol before the page loads); and a
// finger held long, which the page must not turn into a menu, a selection, a scroll or a zoom.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Game, phone, setUp, url } from './harness.mjs';

let env;
before(async () => { env = await setUp(); });
after(() => env.close());

// An empty road, the clock three times as fast: the car is at speed in about 4 s.
const driving = { seed: 5, trace: 1, 'no-traffic': 1, 'fixed-dt': 0.05 };
const carX = (row) => row.objects.find((o) => o.name === 'player').x;
const moved = (r, a, h) => h.has('player') && (h.obj('player').x - a.from) * a.sign > 0.3;

test('a finger held on each half of the screen steers the car that way', async () => {
  const ctx = await phone(env.browser);
  const game = await Game.open(ctx, url(env.origin, { ...driving, scene: 1 }));
  let { row } = await game.until('the car at speed', (r) => r.car.speed >= 10, { timeout: 30000 });
  assert.equal(row.timeScale, 1, 'a race opened first is not paused');
  for (const c of [{ half: 'left', x: 60, sign: -1 }, { half: 'right', x: 330, sign: 1 }]) {
    await game.press(c.x, 560);
    ({ row } = await game.until(`the car moved ${c.half}`, moved, { arg: { from: carX(row), sign: c.sign } }));
    await game.release();
  }
  assert.deepEqual(game.errors, []);
  await ctx.close();
});

test('tilt mode: the car goes the way the phone leans', async () => {
  const ctx = await phone(env.browser);
  const page = await ctx.newPage();
  const cdp = await ctx.newCDPSession(page);
  const lean = (x) => cdp.send('Emulation.setSensorOverrideReadings',
    { type: 'accelerometer', reading: { xyz: { x, y: 9.3, z: 3.1 } } });
  await cdp.send('Emulation.setSensorOverrideEnabled', { enabled: true, type: 'accelerometer' });
  await lean(0);
  await page.addInitScript(() => {
    window.__motion = 0;
    addEventListener('devicemotion', () => { window.__motion++; });
  });
  const game = new Game(page);
  await page.goto(url(env.origin, { ...driving, ads: 'fill=1' }));
  await game.poll('devicemotion events', () => window.__motion > 2);

  await game.tap('arrowRightBt');
  await game.until('tilt mode chosen, the panel at rest',
    (r, a, h) => r.game.controlType === 1 && h.obj('arrowLeftBt').collider);
  await game.tap('startBt');
  await game.until('the interstitial', (r, a, h) => h.has('adCloseBt'));
  await game.tap('adCloseBt');
  let { row } = await game.until('the car at speed', (r, a, h) => !h.has('houseAd') && r.car.speed >= 10,
    { timeout: 30000 });
  assert.equal(carX(row), 0, 'level, the car keeps to the middle');
  // Gravity's pull along the phone's x axis: right edge down reads negative, as on Android.
  for (const c of [{ x: -3, sign: 1 }, { x: 3, sign: -1 }]) {
    await lean(c.x);
    ({ row } = await game.until(`the car moving ${c.sign > 0 ? 'right' : 'left'} at x ${c.x}`, moved,
      { arg: { from: carX(row), sign: c.sign } }));
    if (c.sign > 0) {
      await lean(0);  // level again, so the picture shows the car off the middle, not at the wall
      await game.shot('tilt-race');
    }
  }
  await lean(0);
  assert.deepEqual(game.errors, []);
  await ctx.close();
});

test('a 3 s held finger opens no menu, selects nothing, and neither scrolls nor zooms', async () => {
  const ctx = await phone(env.browser);
  const game = await Game.open(ctx, url(env.origin, { seed: 5, trace: 1 }), {
    init: () => {
      window.__menus = [];
      addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));
    },
  });
  await game.until('the home', (r, a, h) => h.has('startBt'));
  // On the title, off every button; then a drag while still down, as a scroll would start.
  await game.press(195, 258);
  await new Promise((done) => setTimeout(done, 3000));
  await (await game.session()).send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: 195, y: 458, id: 1 }] });
  await game.release();
  assert.deepEqual((await game.settle()).filter((e) => e.click), [], 'a held finger is no tap');
  // Headless Chromium makes no long press of its own: the menu and the selection are asked for here.
  const page = await game.js(() => {
    document.getElementById('canvas').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    document.execCommand('selectAll');
    return {
      menus: window.__menus,
      selection: String(getSelection()),
      scroll: [scrollX, scrollY],
      scale: visualViewport.scale,
    };
  });
  assert.ok(page.menus.length > 0 && page.menus.every((prevented) => prevented), `menus: ${page.menus}`);
  assert.equal(page.selection, '');
  assert.deepEqual(page.scroll, [0, 0]);
  assert.equal(page.scale, 1);
  assert.ok(await game.point('startBt'), 'still on the home');
  assert.deepEqual(game.errors, []);
  await ctx.close();
});
