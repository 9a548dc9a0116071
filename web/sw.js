// The page offline and up to date. Its files are kept in a cache named after the build: a
// reload with no network starts the game from it. A new build is fetched in the background and
// waits; the player gets it at the next start (once no tab runs the old one), never in the middle
// of a race. The old build's cache goes once the new one is in use. IndexedDB (saved progress)
// is never touched.
'use strict';
var BUILD = '@BUILD@';
var CACHE = 'laneblaze-' + BUILD;
var FILES = @FILES@;

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    // Fetched anew, past the browser's HTTP cache: this build's files, whole.
    return cache.addAll(FILES.map(function (f) { return new Request(f, { cache: 'reload' }); }));
  }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (k) {
      return k.indexOf('laneblaze-') === 0 && k !== CACHE;
    }).map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
  var req = event.request;
  if (req.method !== 'GET') return;
  var url = new URL(req.url);
  // The app data and the promotion pictures are the network's: offline they fail as when the
  // server never answers.
  if (url.origin !== self.location.origin) return;
  var scope = new URL(self.registration.scope);
  var navigation = req.mode === 'navigate';
  event.respondWith(caches.open(CACHE).then(function (cache) {
    // A start (with any query) is this build's page.
    var key = navigation && url.pathname === scope.pathname ? './' : req;
    return cache.match(key, { ignoreSearch: navigation }).then(function (hit) {
      return hit || fetch(req);
    });
  }));
});
