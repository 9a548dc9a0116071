// The page around the game: its canvas, and what a phone's browser offers that SDL does not
// reach: sound after the first gesture, the back button, the page hidden, the motion sensor's
// permission, storage that is kept, and one tab at a time.
'use strict';
(function () {
  var stage = document.getElementById('stage');
  var closed = document.getElementById('closed');
  var closedText = document.getElementById('closed-text');
  var playAgain = document.getElementById('play-again');

  // The button reloads the page: a game again, or, beside another tab, a try once that tab is shut.
  function showClosed(text, button) {
    stage.hidden = true;
    document.getElementById('splash').hidden = true;
    closedText.textContent = text;
    playAgain.textContent = button || 'Play again';
    closed.hidden = false;
  }

  // The back button or gesture: one history entry is kept pushed, and its pop is the back key.
  // Leaving (YES on the exit question) goes back past both entries; with nowhere to go back to,
  // the page shows that the game is closed.
  var leaving = false;
  function guardHistory() {
    if (!history.state || history.state.laneblaze !== 'guard') {
      history.replaceState({ laneblaze: 'base' }, '');
      history.pushState({ laneblaze: 'guard' }, '');
    }
  }
  window.addEventListener('popstate', function () {
    if (leaving) return;
    history.pushState({ laneblaze: 'guard' }, '');
    if (Module._lb_page_back) Module._lb_page_back();
  });

  // Sound: a phone's browser starts an audio context only from a user gesture, and a touch start
  // is none in Chrome. The contexts are OpenAL's (emscripten's, over Web Audio).
  function audioContexts() {
    var out = [];
    var al = Module.laneblazeAL && Module.laneblazeAL();
    if (al && al.contexts) for (var id in al.contexts) if (al.contexts[id] && al.contexts[id].audioCtx) out.push(al.contexts[id].audioCtx);
    return out;
  }
  function resumeAudio() {
    if (document.visibilityState !== 'visible') return;
    audioContexts().forEach(function (c) { if (c.state === 'suspended') c.resume().catch(function () {}); });
  }
  // iPhones give the motion sensor only to a page that asked from a gesture, once the player has
  // chosen tilt steering (the game says so in Module.laneblazeMotionWanted).
  function askForMotion() {
    if (!Module.laneblazeMotionWanted) return;
    Module.laneblazeMotionWanted = false;
    if (window.DeviceMotionEvent && typeof DeviceMotionEvent.requestPermission === 'function')
      DeviceMotionEvent.requestPermission().catch(function (e) { console.warn('laneblaze: no motion sensor: ' + e); });
  }
  function gesture() {
    resumeAudio();
    askForMotion();
  }
  ['touchend', 'pointerup', 'keydown', 'click'].forEach(function (t) {
    window.addEventListener(t, gesture, { capture: true, passive: true });
  });

  // Hidden, the page runs no animation frames: one pass now puts the game in the background
  // (the race pauses, its sounds stop, nothing is shown), and the sound stops with it.
  document.addEventListener('visibilitychange', function () {
    var hidden = document.visibilityState === 'hidden';
    Module.laneblazeWakeLockRefused = false;  // asked again once the page is back
    audioContexts().forEach(function (c) {
      if (hidden && c.state === 'running') c.suspend().catch(function () {});
    });
    if (Module.calledRun && Module._lb_page_visibility) Module._lb_page_visibility(hidden ? 1 : 0);
    if (!hidden) resumeAudio();
  });

  document.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  playAgain.addEventListener('click', function () { location.reload(); });

  var Module = {
    canvas: document.getElementById('canvas'),
    noInitialRun: false,
    print: function (t) { console.log(t); },
    printErr: function (t) { console.warn(t); },
    laneblazeEnded: function (code, why) {
      if (why) {
        console.error('laneblaze: ' + why);
        showClosed('LaneBlaze stopped: ' + why);
        return;
      }
      // The player chose to leave: back past the game's entries, or, with nowhere to go, closed.
      leaving = true;
      showClosed('LaneBlaze is closed.');
      if (history.length > 2) history.go(-2);
    },
  };
  window.Module = Module;

  window.laneblaze = {
    // The JSON lines of the trace so far (?trace=1), as one string.
    trace: function () {
      try { return Module.FS.readFile('/tmp/trace.jsonl', { encoding: 'utf8' }); } catch (e) { return ''; }
    },
    // The whole lines written since byte `from`, and the byte after them: a long trace is read
    // a piece at a time rather than whole at every look.
    traceFrom: function (from) {
      from = Math.max(0, Number(from) || 0);
      var FS = Module.FS, stream = null;
      try {
        var size = FS.stat('/tmp/trace.jsonl').size;
        if (size <= from) return { text: '', end: from };
        var bytes = new Uint8Array(size - from);
        stream = FS.open('/tmp/trace.jsonl', 'r');
        FS.read(stream, bytes, 0, bytes.length, from);
        var n = bytes.lastIndexOf(10) + 1;
        return { text: new TextDecoder().decode(bytes.subarray(0, n)), end: from + n };
      } catch (e) {
        return { text: '', end: from };
      } finally {
        if (stream) FS.close(stream);
      }
    },
    // Resolves once IndexedDB holds every file written so far (with an error text, or '').
    saved: function () { return Module.laneblazeSync ? Module.laneblazeSync() : Promise.resolve(''); },
    audioState: function () { return audioContexts().map(function (c) { return c.state; }); },
    // Where a tap on the game's object `name` lands on the page (CSS pixels), or null: the
    // canvas letterboxes the game's 720x1280 pixels.
    tapPoint: function (name) {
      if (!Module.calledRun || !Module._lb_page_tap_point) return null;
      var at = Module.ccall('lb_page_tap_point', 'string', ['string'], [String(name)]);
      if (!at) return null;
      var xy = at.split(',').map(Number);
      var r = Module.canvas.getBoundingClientRect();
      var k = Math.min(r.width / 720, r.height / 1280);
      return { x: r.left + (r.width - 720 * k) / 2 + xy[0] * k, y: r.top + (r.height - 1280 * k) / 2 + xy[1] * k };
    },
  };

  // Only one tab plays: a second one on the same origin would write over the first one's saved
  // progress. The game starts once this tab holds the lock.
  function start() {
    guardHistory();
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(function () {});
    // Offline and up to date (sw.js); a page opened from a file or an http LAN address has none.
    if ('serviceWorker' in navigator)
      navigator.serviceWorker.register('sw.js').catch(function (e) { console.warn('laneblaze: no service worker: ' + e); });
    window.laneblazeLoader.start(Module, function (text) {
      document.getElementById('splash').hidden = true;
      showClosed(text);
    });
  }
  if (navigator.locks && navigator.locks.request) {
    navigator.locks.request('laneblaze-game', { ifAvailable: true }, function (lock) {
      if (!lock) {
        showClosed('LaneBlaze is open in another tab.', 'Try again');
        return undefined;
      }
      start();
      return new Promise(function () {});  // held while this page lives
    });
  } else {
    start();
  }
})();
