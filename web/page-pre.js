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
  function inside(path) { return String(path).indexOf(root + '/') === 0; }
  // The file a rename has just finished goes to IndexedDB in a transaction begun before the
  // rename returns: a page reloaded or closed in that moment keeps it, where a sync on a timer
  // was too late. The sync that follows carries the rest (removals, folders).
  function storeNow(from, to) {
    var db = IDBFS.dbs[root];
    if (!db) return;
    try {
      var path = FS.lookupPath(to).path;
      var tx = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
      var store = tx.objectStore(IDBFS.DB_STORE_NAME);
      IDBFS.loadLocalEntry(path, function (err, entry) {
        if (err) throw err;
        store.put(entry, path);
      });
      if (inside(from)) store.delete(PATH.normalize(String(from)));
      if (tx.commit) tx.commit();  // now, not once this task is over: the page may be going
      tx.onerror = function (e) {
        console.error('laneblaze: saving to IndexedDB failed: ' + tx.error);
        e.preventDefault();
      };
    } catch (e) {
      console.error('laneblaze: saving to IndexedDB failed: ' + e);
    }
  }
  var rename = FS.rename;
  FS.rename = function (from, to) {
    var r = rename.apply(FS, arguments);
    if (inside(to)) {
      storeNow(from, to);
      soon();
    }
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
