// The page around the game: its canvas, the options it passes on, and what a phone's browser
// offers that SDL does not reach.
'use strict';
var Module = {
  canvas: document.getElementById('canvas'),
  print: function (t) { console.log(t); },
  printErr: function (t) { console.warn(t); },
  laneblazeEnded: function (code, why) {
    if (why) console.error('laneblaze: ' + why);
    document.getElementById('stage').hidden = true;
    var text = document.getElementById('closed-text');
    text.textContent = why ? 'LaneBlaze stopped: ' + why : 'LaneBlaze is closed.';
    document.getElementById('closed').hidden = false;
  },
};
document.getElementById('play-again').addEventListener('click', function () { location.reload(); });
document.addEventListener('contextmenu', function (e) { e.preventDefault(); });

window.laneblaze = {
  // The JSON lines of the trace so far (?trace=1), as one string.
  trace: function () {
    try { return FS.readFile('/tmp/trace.jsonl', { encoding: 'utf8' }); } catch (e) { return ''; }
  },
  // Resolves once IndexedDB holds every file written so far.
  saved: function () { return Module.laneblazeSync ? Module.laneblazeSync() : Promise.resolve(''); },
};
