// The calls the page makes of its core, written once: page.js makes each of them,
// core_worker.js answers them (by the core's function of the same name, unless it has a
// way of its own), and src/page/binding.cc registers them (a test holds the three
// together).
'use strict';

(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.SgrenumCoreCalls = factory();
})(typeof self !== 'undefined' ? self : this, function () {
  return [
    // the file
    'facts', 'emptyListing', 'sizeProblem', 'openFile', 'prepareRun', 'runTool',
    // the instrument libraries
    'chooseLibrary', 'followByName',
    // the instrument: each of these hands what the conversation did to the page's listener
    'pauseFrom', 'askToSend', 'askToRestore', 'startJob', 'midiEvent', 'stopJob',
    'handed', 'refused', 'portLost', 'wake',
  ];
});
