// Under node the program sees the process's environment, as a desktop program does (the tests
// point HOME and the data folders at their own temporary ones).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var k in process.env) ENV[k] = process.env[k];
});
