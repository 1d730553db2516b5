// The page: opens a file, shows its presets, runs the tool on it and offers the result.
// Every reading, writing and text about the file comes from the core (sgrenum.js, the
// command line's own code compiled to WebAssembly); this script only moves bytes between
// the browser and the core and shows what the core returns.
'use strict';

(function () {
  const PROGRAM_NAME = 'sgrenum';

  const elements = {
    file: document.getElementById('file'),
    fileName: document.getElementById('file-name'),
    presets: document.querySelector('#presets tbody'),
    groups: document.getElementById('groups'),
    from: document.getElementById('from'),
    to: document.getElementById('to'),
    swap: document.getElementById('swap'),
    renumber: document.getElementById('renumber'),
    groupMapPlace: document.getElementById('group-map-place'),
    groupMap: document.querySelector('#group-map tbody'),
    renumberMap: document.getElementById('renumber-map'),
    busy: document.getElementById('busy'),
    report: document.getElementById('report'),
    messages: document.getElementById('messages'),
    downloadPlace: document.getElementById('download-place'),
    main: document.getElementById('main'),
  };

  let core = null;
  let opened = null; // {name} of the file the core holds for the runs
  let busy = false;

  // "bank.syx" -> "bank-renumbered.syx"; a name without ".syx" keeps all of it.
  function outputNameFor(inputName) {
    return inputName.replace(/\.syx$/i, '') + '-renumbered.syx';
  }

  // Lets the browser paint the busy state before the core holds the thread.
  function nextPaint() {
    return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  }

  function setBusy(text) {
    busy = text !== '';
    elements.busy.textContent = text;
    elements.main.setAttribute('aria-busy', busy ? 'true' : 'false');
    document.body.classList.toggle('busy', busy);
    elements.file.disabled = busy;
    elements.renumber.disabled = busy || opened === null || core === null;
    updateMapButton();
  }

  // The rows of the group table set to another group, as FROM=TO in table order.
  function changedMapRows() {
    return Array.from(elements.groupMap.querySelectorAll('select'))
      .filter((select) => select.value !== select.dataset.group)
      .map((select) => select.dataset.group + '=' + select.value);
  }

  function updateMapButton() {
    elements.renumberMap.disabled = busy || opened === null || core === null ||
      changedMapRows().length === 0;
  }

  function clearResult() {
    elements.report.removeAttribute('data-status');
    elements.report.textContent = '';
    elements.messages.textContent = '';
    const download = document.getElementById('download');
    if (download) {
      URL.revokeObjectURL(download.href);
      download.remove();
    }
  }

  function presetsLabel(count) {
    return count === 1 ? '1 preset' : count + ' presets';
  }

  // The 65 groups, each labelled with how many presets use it.
  function fillChoices(groups) {
    for (const select of [elements.from, elements.to]) {
      const options = groups.map((group) => {
        const option = document.createElement('option');
        option.value = group.name;
        option.textContent = group.users > 0
          ? group.name + ' (' + presetsLabel(group.users) + ')'
          : group.name + ' (unused)';
        return option;
      });
      select.replaceChildren(...options);
    }
    // Never the same group twice: with no group referred to, from Factory to U1.
    const from = groups.find((group) => group.users > 0) ?? groups[0];
    const to = groups.find((group) => group.users === 0 && group !== from) ?? groups[1];
    elements.from.value = from.name;
    elements.to.value = to.name;
  }

  function groupOptions(groups) {
    return groups.map((group) => {
      const option = document.createElement('option');
      option.value = group.name;
      option.textContent = group.name;
      return option;
    });
  }

  // One row for each group that the presets use, in the order of the groups line, each on
  // its own group at first.
  function fillGroupMap(groups) {
    const rows = groups.filter((group) => group.users > 0).map((group) => {
      const row = document.createElement('tr');
      const name = document.createElement('th');
      name.scope = 'row';
      name.textContent = group.name;
      row.appendChild(name);
      cell(row, String(group.users));
      const select = document.createElement('select');
      select.id = 'map-' + group.name;
      select.dataset.group = group.name;
      select.replaceChildren(...groupOptions(groups));
      select.value = group.name;
      const label = document.createElement('label');
      label.htmlFor = select.id;
      label.className = 'visually-hidden';
      label.textContent = group.name + ' becomes';
      const becomes = row.insertCell();
      becomes.append(label, select);
      return row;
    });
    elements.groupMap.replaceChildren(...rows);
    elements.groupMapPlace.hidden = rows.length === 0;
    updateMapButton();
  }

  function cell(row, text) {
    const element = row.insertCell();
    element.textContent = text;
  }

  function fillTable(presets) {
    const rows = document.createDocumentFragment();
    for (const preset of presets) {
      const row = document.createElement('tr');
      cell(row, preset.location);
      for (const layer of preset.layers) {
        cell(row, layer.name.trimEnd());
        cell(row, layer.references.join(', '));
      }
      rows.appendChild(row);
    }
    elements.presets.replaceChildren(rows);
  }

  // A file the core has opened: its table, its groups, its notes, and the choices.
  function showListing(name, listing) {
    opened = { name };
    elements.fileName.textContent = name;
    fillTable(listing.presets);
    elements.groups.textContent = listing.groupsLine;
    elements.messages.textContent = listing.messages;
    fillChoices(listing.groups);
    fillGroupMap(listing.groups);
    document.dispatchEvent(new CustomEvent('sgrenum:opened'));
  }

  async function openFile(file) {
    if (busy || core === null || !file) return;
    clearResult();
    setBusy('Reading ' + file.name + '…');
    await nextPaint();
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      showListing(file.name, core.openFile(file.name, bytes));
    } catch (error) {
      coreFailed('The page could not read ' + file.name + ': ' + error);
    }
    setBusy('');
  }

  function offerDownload(name, bytes) {
    const link = document.createElement('a');
    link.id = 'download';
    link.download = name;
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.textContent = 'Save ' + name;
    elements.downloadPlace.replaceChildren(link);
  }

  // Runs the tool on the open file with `options` before `-o OUTPUT -- INPUT`; whatever
  // the tool says, error or not, is shown as it said it.
  async function runOnOpenFile(options) {
    if (busy || opened === null) return;
    clearResult();
    setBusy('Renumbering ' + opened.name + '…');
    await nextPaint();
    const outputName = outputNameFor(opened.name);
    const words = [PROGRAM_NAME, ...options, '-o', outputName, '--', opened.name];
    try {
      const result = core.runTool(words);
      elements.report.textContent = result.out;
      elements.messages.textContent = result.err;
      elements.report.dataset.status = String(result.status);
      if (result.status === 0 && result.output !== null) offerDownload(outputName, result.output);
      document.dispatchEvent(new CustomEvent('sgrenum:run', { detail: { status: result.status } }));
    } catch (error) {
      coreFailed('The page could not finish the run: ' + error);
    }
    setBusy('');
  }

  // The same run as `sgrenum -f FROM -t TO [-swap] -o OUTPUT -- INPUT`.
  function renumber() {
    const options = ['-f', elements.from.value, '-t', elements.to.value];
    if (elements.swap.checked) options.push('-swap');
    return runOnOpenFile(options);
  }

  // The same run as `sgrenum -map FROM=TO,... -o OUTPUT -- INPUT`, the changed rows in
  // table order.
  function renumberByTable() {
    const pairs = changedMapRows();
    if (pairs.length === 0) return undefined;
    return runOnOpenFile(['-map', pairs.join(',')]);
  }

  // The core stops for good when it fails (out of memory, say): start a fresh one, which
  // holds no file yet.
  function coreFailed(message) {
    elements.messages.textContent = message + '\nOpen the file again to go on.\n';
    opened = null;
    document.dispatchEvent(new CustomEvent('sgrenum:opened'));
    elements.fileName.textContent = 'no file yet';
    elements.presets.replaceChildren();
    elements.groups.textContent = '';
    fillGroupMap([]);
    core = null;
    startCore();
  }

  function startCore() {
    createSgrenumCore().then((module) => {
      core = module;
      fillChoices(core.groupChoices());
      setBusy('');
    }, (error) => {
      elements.busy.textContent = 'The page could not start: ' + error;
    });
  }

  elements.file.addEventListener('change', () => openFile(elements.file.files[0]));
  elements.renumber.addEventListener('click', renumber);
  elements.groupMap.addEventListener('change', updateMapButton);
  elements.renumberMap.addEventListener('click', renumberByTable);

  // A file dropped anywhere on the page opens like a chosen one.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dropping');
    if (event.dataTransfer.files.length > 0) openFile(event.dataTransfer.files[0]);
  });

  // For the MIDI part of the page (midi.js): the core, and the way to show a file that
  // the core has opened from what the instrument sent.
  window.sgrenumPage = {
    get core() {
      return core;
    },
    get busy() {
      return busy;
    },
    clearResult,
    showListing,
  };

  setBusy('Starting…');
  startCore();
})();
