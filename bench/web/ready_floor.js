// The floor of the page's start: the least any page that runs its core in a worker started
// from its own text must do before it can take a file. A worker from an empty function's
// text, one message there and back, then the file input enabled.
'use strict';

(function () {
  function emptyCore() {
    self.onmessage = (event) => self.postMessage(event.data);
  }
  const source = '(' + emptyCore.toString() + ')();';
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  worker.onmessage = () => {
    document.getElementById('file').disabled = false;
    document.dispatchEvent(new CustomEvent('sgrenum:ready'));
  };
  worker.postMessage('facts');
})();
