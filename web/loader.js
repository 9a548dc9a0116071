// The first start's splash: the game's colours and a bar driven by the bytes loaded. The wasm
// and the data are fetched here, so that every byte counts on the bar, and handed to the game's
// module; the splash goes with the first drawn frame.
'use strict';
window.laneblazeLoader = (function () {
  var root = document.documentElement;
  var build = root.getAttribute('data-build');
  var sizes = JSON.parse(root.getAttribute('data-sizes') || '{}');
  var splash = document.getElementById('splash');
  var bar = document.getElementById('splash-bar');
  var total = (sizes.js || 0) + (sizes.wasm || 0) + (sizes.data || 0);
  var loaded = {};

  function show() {
    var n = 0;
    for (var k in loaded) n += loaded[k];
    if (bar && total > 0) bar.style.width = Math.min(100, (100 * n) / total).toFixed(1) + '%';
  }

  function named(file) { return file.replace(/^game\.(js|wasm|data)$/, 'game-' + build + '.$1'); }

  // The whole body of `file`, counting its bytes as they come.
  function fetchCounting(file) {
    return fetch(named(file)).then(function (r) {
      if (!r.ok) throw new Error(file + ': HTTP ' + r.status);
      if (!r.body || !r.body.getReader) return r.arrayBuffer();
      var reader = r.body.getReader(), parts = [], got = 0;
      function pump() {
        return reader.read().then(function (step) {
          if (step.done) {
            var all = new Uint8Array(got), at = 0;
            parts.forEach(function (p) { all.set(p, at); at += p.length; });
            return all.buffer;
          }
          parts.push(step.value);
          got += step.value.length;
          loaded[file] = got;
          show();
          return pump();
        });
      }
      return pump();
    });
  }

  function script(file) {
    return new Promise(function (done, fail) {
      var s = document.createElement('script');
      s.src = named(file);
      s.onload = function () { loaded[file] = sizes.js || 0; show(); done(); };
      s.onerror = function () { fail(new Error(file + ' did not load')); };
      document.body.appendChild(s);
    });
  }

  return {
    // Loads the game into `Module`; `failed(text)` when a file cannot be had.
    start: function (Module, failed) {
      Module.locateFile = function (path) { return named(path); };
      Module.laneblazeShown = function () { if (splash) splash.hidden = true; };
      Promise.all([fetchCounting('game.wasm'), fetchCounting('game.data')]).then(function (files) {
        Module.wasmBinary = files[0];
        var data = files[1];
        Module.getPreloadedPackage = function () { var d = data; data = null; return d; };
        return script('game.js');
      }).catch(function (e) {
        failed('LaneBlaze could not load (' + e.message + '). Check the connection and try again.');
      });
    },
  };
})();
