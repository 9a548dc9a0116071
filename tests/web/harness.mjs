// What the browser tests share: the built page served on 127.0.0.1, Debian's chromium with a
// phone's screen, and the game's trace read as it is written.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const site = process.env.LB_WEB_SITE;
if (!site || !fs.existsSync(path.join(site, 'index.html')))
  throw new Error('LB_WEB_SITE must name the built page folder (tools/web.sh --build-only prints it)');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
};

// An app-data document that promotes nothing.
const quietAppData = '/test-app-data.json';

// A plain static host: files and their types, no special headers.
export async function serve(dir = site, port = 0) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, 'http://h').pathname);
    if (name === quietAppData) {
      res.writeHead(200, { 'content-type': 'application/json' }).end('{"promotionEnabled": 0, "promotionApps": {}}');
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) { res.writeHead(403).end(); return; }
    fs.readFile(file, (err, body) => {
      if (err) { res.writeHead(404, { 'content-type': 'text/plain' }).end('not found'); return; }
      res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' }).end(body);
    });
  });
  await new Promise((done, fail) => server.once('error', fail).listen(port, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  };
}

// The page's address with the game's options: url(origin, { seed: 5, trace: 1, ads: 'fill=1' }).
// The page's address with its options. Every page asks this machine for its app data (the
// server's own quiet document) unless the test names another address: never the default server.
export function url(origin, options = {}) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries({ 'app-data-url': `${origin}${quietAppData}`, ...options })) q.set(k, String(v));
  return `${origin}/?${q}`;
}

// Sound may start only once the page has had a gesture, as on a phone. (With
// user-gesture-required, Chromium lets a top-level page's Web Audio start unasked.)
export const launchArgs = ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--autoplay-policy=document-user-activation-required'];

export function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: launchArgs,
  });
}

// A phone's browser: portrait, touch, twice the pixels.
export function phone(browser, extra = {}) {
  return browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, ...extra,
  });
}

const shotDir = process.env.LB_WEB_SHOTS;

// In the page: reads the trace's new lines and tests each row in order; the rows before the
// match are used up with it, their events handed back.
function scan([source, arg, drain]) {
  const w = window.__lbScan || (window.__lbScan = { at: 0, pending: [], events: [], last: null });
  const piece = window.laneblaze.traceFrom(w.at);
  w.at = piece.end;
  if (piece.text) for (const line of piece.text.split('\n')) if (line) w.pending.push(line);
  const test = (0, eval)('(' + source + ')');
  while (w.pending.length) {
    const row = JSON.parse(w.pending.shift());
    const h = {
      obj: (name) => row.objects.find((o) => o.name === name),
      has: (name) => row.objects.some((o) => o.name === name),
    };
    w.events.push(...row.events);
    w.last = { frame: row.frame, real: row.real, scene: row.scene, timeScale: row.timeScale, game: row.game,
      objects: row.objects.map((o) => o.name).join(' ') };
    if (test(row, arg, h)) {
      const events = w.events;
      w.events = [];
      return { row, events };
    }
  }
  if (!drain) return false;
  const events = w.events;
  w.events = [];
  return { events };
}

export class Game {
  constructor(page) {
    this.page = page;
    this.errors = [];  // uncaught exceptions and console errors, with the file a failed load was for
    page.on('pageerror', (e) => this.errors.push(e.message));
    page.on('console', (m) => {
      if (m.type() === 'error') this.errors.push(`${m.text()} ${m.location().url || ''}`.trim());
      if (process.env.LB_WEB_VERBOSE) console.log(`[page ${m.type()}] ${m.text()}`);
    });
  }

  static async open(context, url, { init } = {}) {
    const page = await context.newPage();
    if (init) await page.addInitScript(init);
    const game = new Game(page);
    await page.goto(url);
    return game;
  }

  // The page's DevTools protocol session, for what Playwright does not offer.
  async session() {
    this.cdp = this.cdp || await this.page.context().newCDPSession(this.page);
    return this.cdp;
  }

  // Runs fn(arg) in the page and returns its value. Not page.evaluate: Playwright evaluates as
  // a user gesture, and a page that has had one may start its sound unasked.
  async js(fn, arg = null) {
    const { result, exceptionDetails } = await (await this.session()).send('Runtime.evaluate', {
      expression: `(${fn.toString()})(${JSON.stringify(arg)})`, returnByValue: true, awaitPromise: true,
    });
    if (exceptionDetails) throw new Error(`in the page: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
    return result.value;
  }

  // Polls fn(arg) in the page every 50 ms until it returns something truthy, for at most timeout ms.
  async poll(what, fn, arg = null, timeout = 20000) {
    const end = Date.now() + timeout;
    for (;;) {
      const v = await this.js(fn, arg);
      if (v) return v;
      if (Date.now() > end) {
        const last = await this.js(() => window.__lbScan && window.__lbScan.last).catch(() => null);
        throw new Error(`no ${what} within ${timeout} ms; last trace row: ${JSON.stringify(last)}; ` +
          `page errors: ${JSON.stringify(this.errors)}`);
      }
      await new Promise((done) => setTimeout(done, 50));
    }
  }

  // The first row from here on for which test(row, arg, h) holds, with the events of every row up
  // to it.
  until(what, test, { arg = null, timeout = 20000 } = {}) {
    return this.poll(`row with ${what}`, scan, [test.toString(), arg], timeout);
  }

  // The events of every row up to `frames` frames after the newest row written by now.
  async settle(frames = 3) {
    const newest = await this.js(scan, ['() => false', null, true]);
    const last = await this.js(() => window.__lbScan.last.frame);
    const { events } = await this.until(`frame ${last + frames}`, (r, a) => r.frame >= a, { arg: last + frames });
    return newest.events.concat(events);
  }

  // Where a tap on the active object lands, once it is there.
  point(name, timeout = 20000) {
    return this.poll(`active ${name} to tap`, (n) => window.laneblaze && window.laneblaze.tapPoint(n), name, timeout);
  }

  async tap(name) {
    const p = await this.point(name);
    await this.page.touchscreen.tap(p.x, p.y);
    return p;
  }

  // The browser's own back button: to the entry before the current one.
  async back() {
    const cdp = await this.session();
    const { currentIndex, entries } = await cdp.send('Page.getNavigationHistory');
    await cdp.send('Page.navigateToHistoryEntry', { entryId: entries[currentIndex - 1].id });
  }

  // A finger that stays down until release(); Playwright's own touchscreen only taps.
  async press(x, y) {
    await (await this.session()).send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y, id: 1 }] });
  }

  async release() {
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  async shot(name) {
    if (shotDir) await this.page.screenshot({ path: path.join(shotDir, `web-${name}.png`) });
  }
}

// Every test file: one server and one browser for all its tests, closed at the end.
export async function setUp() {
  const server = await serve();
  const browser = await launch();
  return {
    origin: server.origin,
    browser,
    async close() { await browser.close(); await server.close(); },
  };
}
