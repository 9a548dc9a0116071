// Runs inside the game's module, before main: saved progress in IndexedDB, loaded before the game
// reads it and written back after every whole-file write (each ends in a rename) and when the page
// is hidden or closed.
// OpenAL's audio contexts, for page.js to resume after a gesture and stop while hidden.
Module['laneblazeAL'] = function () { return typeof AL !== 'undefined' ? AL : null; };

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  var root = '/laneblaze';
  FS.mkdir(root);
  FS.mount(IDBFS, {}, root);
  var state = { running: false, again: false, waiters: [], error: '' };
  function settle() {
    if (state.running || state.again) return;
    var w = state.waiters;
    state.waiters = [];
    w.forEach(function (f) { f(state.error); });
  }
  function sync() {
    if (state.running) { state.again = true; return; }
    state.running = true;
    FS.syncfs(false, function (err) {
      state.running = false;
      state.error = err ? String(err) : '';
      if (err) console.error('laneblaze: saving to IndexedDB failed: ' + err);
      if (state.again) { state.again = false; sync(); } else settle();
    });
  }
  var pending = false;
  function soon() {
    if (pending) return;
    pending = true;
    setTimeout(function () { pending = false; sync(); }, 0);
  }
  var rename = FS.rename;
  FS.rename = function (from, to) {
    var r = rename.apply(FS, arguments);
    if (String(to).indexOf(root + '/') === 0) soon();
    return r;
  };
  Module['laneblazeSync'] = function () {
    sync();
    return new Promise(function (done) { state.waiters.push(done); });
  };
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') sync();
  });
  window.addEventListener('pagehide', sync);

  addRunDependency('laneblaze-saved');
  FS.syncfs(true, function (err) {
    if (err) console.error('laneblaze: reading IndexedDB failed: ' + err);
    removeRunDependency('laneblaze-saved');
  });
});
