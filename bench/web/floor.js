// The floor of the page's two steps, the least any page must do for them in this browser:
// opening reads the chosen file, copies it into WebAssembly memory and lays out a table of
// every row, in the page's style sheet, in the page's plainest fast structure (bodies of
// ROWS_PER_BODY rows, the last marked, each body laid out only when in sight); the click makes a Blob and an
// object URL of an output-sized array of that memory. The rows come from the benchmark
// (window.floorRows, each the five cell texts of a preset), so the floor lists nothing.
'use strict';

(function () {
  const ROWS_PER_BODY = 50;
  const PAGE = 65536;
  const memory = new WebAssembly.Memory({ initial: 1, maximum: 65536 });
  let size = 0;
  const table = document.getElementById('presets');

  function body(rows) {
    const element = document.createElement('tbody');
    for (const cells of rows) {
      const row = element.insertRow();
      for (const text of cells) row.insertCell().textContent = text;
    }
    return element;
  }

  document.getElementById('file').addEventListener('change', async (event) => {
    const bytes = new Uint8Array(await event.target.files[0].arrayBuffer());
    const pages = Math.ceil(bytes.length / PAGE) - memory.buffer.byteLength / PAGE + 1;
    if (pages > 0) memory.grow(pages);
    new Uint8Array(memory.buffer, PAGE, bytes.length).set(bytes);
    size = bytes.length;
    const rows = window.floorRows;
    const bodies = [];
    for (let start = 0; start < rows.length; start += ROWS_PER_BODY) {
      bodies.push(body(rows.slice(start, start + ROWS_PER_BODY)));
    }
    if (bodies.length > 0) bodies[bodies.length - 1].className = 'last';
    table.append(...bodies);
    document.body.dataset.opened = 'true';
  });

  document.getElementById('renumber').addEventListener('click', () => {
    const link = document.createElement('a');
    link.id = 'download';
    link.download = 'floor.syx';
    link.href = URL.createObjectURL(new Blob([new Uint8Array(memory.buffer, PAGE, size)]));
    link.textContent = 'Save floor.syx';
    document.getElementById('download-place').replaceChildren(link);
  });
})();
