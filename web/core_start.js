// Starts the page's core in its worker as soon as the core's script has run: the build
// puts this at the end of sgrenum.js, which the page's head loads before its style and its
// body, so the worker's thread and the core's own start run while the rest of the page
// loads instead of after it. page.js takes this worker for its first core and starts a
// fresh one the same way after a failure.

const SgrenumCoreWorkers = (function () {
  // A worker from the text of sgrenumCoreWorker (sgrenum.js): the page needs no other file.
  function start() {
    const source = '(' + sgrenumCoreWorker.toString() + ')();';
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const worker = new Worker(url);
    // Kept until the worker has started: some browsers fetch its script a little later.
    worker.addEventListener('message', () => URL.revokeObjectURL(url), { once: true });
    return worker;
  }

  let early = start();
  return {
    // The worker started with the page, the first time; a fresh one after.
    take() {
      const worker = early || start();
      early = null;
      return worker;
    },
  };
})();
