// One player's whole visit, by taps on a phone: home, a race into the wall until the counter runs
// out, the rating dialog, a paid continue, a second game over, a video for coins, home again, and
// leaving by the exit question. The clock runs twenty times as fast (1/3 s a frame).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Game, phone, setUp, url } from './harness.mjs';

let env;
before(async () => { env = await setUp(); });
after(() => env.close());

const over = (r, a, h) => r.game.isGameOver && h.has('saveMeBt') && !h.has('houseAd');

async function crashUntilOver(game) {
  await game.press(370, 600);  // the right half: into the wall, again and again
  await game.until('the game over', (r, a, h) => r.game.isGameOver && h.has('pauseLayer'), { timeout: 30000 });
  await game.release();
  // A game over may come with an interstitial; its close button leads back to the layer.
  const { row } = await game.until('the game over, or its interstitial',
    (r, a, h) => h.has('adCloseBt') || (r.game.isGameOver && h.has('saveMeBt')));
  if (row.objects.some((o) => o.name === 'adCloseBt')) await game.tap('adCloseBt');
  return game.until('the game-over layer', over);
}

test('home, a race, game over, rating, a paid continue, a video, home and out', async () => {
  const ctx = await phone(env.browser);
  // A tab of its own, as from a link that opens one: nothing to go back to but the game's entries.
  const opener = await ctx.newPage();
  const [tab] = await Promise.all([ctx.waitForEvent('page'),
    opener.evaluate((u) => { window.open(u); }, url(env.origin, { seed: 5, trace: 1, 'fixed-dt': 1 / 3, ads: 'fill=1,length=1' }))]);
  const game = new Game(tab);
  await game.tap('startBt');
  await game.tap('adCloseBt');
  await game.until('the race', (r, a, h) => r.scene === 1 && h.has('player') && !h.has('houseAd'));

  let { row } = await crashUntilOver(game);
  assert.equal(row.game.seconds, 0);
  assert.equal(row.game.coin, 5);
  assert.equal(row.objects.find((o) => o.name === 'saveMeCoinText').text, '5');
  await game.shot('game-over');

  // An unrated game asks for a rating at the first continue; LATER closes it and changes nothing.
  await game.tap('saveMeBt');
  await game.until('the rating dialog', (r, a, h) => h.has('rateUsDialog') && h.has('ratingCloseBt'));
  await game.tap('ratingCloseBt');
  await game.until('the dialog closed, still over', (r, a, h) => !h.has('rateUsDialog') && r.game.isGameOver);
  await game.tap('saveMeBt');
  ({ row } = await game.until('the paid continue', (r) => !r.game.isGameOver && r.timeScale === 1));
  assert.equal(row.game.coin, 0);
  assert.ok(row.game.seconds > 0);

  // Over again: ten coins to go on now, none left; a video pays five.
  ({ row } = await crashUntilOver(game));
  assert.equal(row.objects.find((o) => o.name === 'saveMeCoinText').text, '10');
  await game.tap('addCoinBt');
  await game.until('a video ready', (r, a, h) => h.has('rewardVideoBt') && h.obj('rewardVideoBt').collider);
  await game.tap('rewardVideoBt');
  await game.until('the countdown run out', (r, a, h) => h.has('adCountdown') && h.obj('adCountdown').text === 'Reward earned');
  await game.tap('adCloseBt');
  ({ row } = await game.until('the coins paid', (r, a, h) => r.game.coin === 5 && h.has('rewardNoticeObj')));
  await game.tap('rewardCloseBt');
  await game.until('the reward layer closed', (r, a, h) => !h.has('rewardLayer') && h.has('exitBt'));
  await game.tap('exitBt');
  ({ row } = await game.until('the home again', (r, a, h) => r.scene === 0 && h.has('startBt')));
  assert.equal(row.game.coin, 5);
  assert.equal(row.objects.find((o) => o.name === 'totalCoinText').text, '5');

  // Back on the home asks whether to leave; YES closes the game and, with no page before it in
  // this tab, the page says so.
  await game.back();
  await game.until('the exit question', (r, a, h) => h.has('yesBt'));
  await game.tap('yesBt');
  await game.page.locator('#closed-text').waitFor({ state: 'visible', timeout: 10000 });
  assert.equal(await game.page.locator('#closed-text').textContent(), 'LaneBlaze is closed.');
  await game.shot('closed');
  assert.deepEqual(game.errors, []);
  await ctx.close();
});
