// The page: opens a file, shows its presets, runs the tool on it and offers the result.
// Every reading, writing and text about the file comes from the core (sgrenum.js, the
// command line's own code compiled to WebAssembly), which runs in a worker and answers
// each call with a promise; this script only hands the core the chosen file and shows what
// the core returns. The page's state lives in one PageState (state.js), which midi.js
// shares.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const elements = {
    file: $('file'),
    fileName: $('file-name'),
    openFileName: $('open-file-name'),
    tableShows: $('table-shows'),
    tableScrolls: $('table-scrolls'),
    presets: $('presets'),
    groups: $('groups'),
    from: $('from'),
    to: $('to'),
    swap: $('swap'),
    renumber: $('renumber'),
    groupMapPlace: $('group-map-place'),
    groupMap: document.querySelector('#group-map tbody'),
    groupMapCount: $('group-map-count'),
    mapAdd: $('map-add'),
    renumberMap: $('renumber-map'),
    library: $('library'),
    libraryWas: $('library-was'),
    libraryStatus: $('library-status'),
    libraryWasStatus: $('library-was-status'),
    renumberLibrary: $('renumber-library'),
    busy: $('busy'),
    openBusy: $('open-busy'),
    openStatus: $('open-status'),
    report: $('report'),
    messages: $('messages'),
    downloadPlace: $('download-place'),
    main: $('main'),
  };

  // The core in its worker: each of the core's calls (core_calls.js), called here, returns
  // a promise of what the core answered, and the calls are answered in the order they were
  // made, so a call may be made without waiting for the one before (core_worker.js has the
  // other side). A function after a call's arguments takes each part that the core hands
  // over first. What the conversation with the instrument does comes apart, to the
  // listener that midi.js sets.
  let midiListener = () => {};

  function coreInWorker() {
    const worker = SgrenumCoreWorkers.take();
    const waiting = new Map();
    let nextId = 0;
    worker.onmessage = (event) => {
      const { id, part, result, error, midi } = event.data;
      if (midi !== undefined) return midiListener(midi);
      const call = waiting.get(id);
      if (part !== undefined) return call.onPart(part);
      waiting.delete(id);
      if (error === undefined) call.resolve(result);
      else call.reject(new Error(error));
    };
    const calls = { stop: () => worker.terminate() };
    for (const name of SgrenumCoreCalls) {
      calls[name] = (...args) => new Promise((resolve, reject) => {
        const id = nextId++;
        const onPart = typeof args[args.length - 1] === 'function' ? args.pop() : null;
        waiting.set(id, { resolve, reject, onPart });
        worker.postMessage({ id, name, args });
      });
    }
    return calls;
  }

  let core = null;
  let facts = null;

  // The controls each name of the state's table stands for.
  const CONTROL_ELEMENTS = {
    file: () => [elements.file],
    library: () => [elements.library],
    libraryWas: () => [elements.libraryWas],
    from: () => [elements.from],
    to: () => [elements.to],
    swap: () => [elements.swap],
    groupMap: () => [...elements.groupMap.querySelectorAll('select'), elements.mapAdd],
    renumber: () => [elements.renumber],
    renumberMap: () => [elements.renumberMap],
    renumberLibrary: () => [elements.renumberLibrary],
    receive: () => [$('receive')],
    stopReceive: () => [$('stop-receive')],
    // Request what is missing, offered after a fetch that missed places, goes as Request does.
    request: () => [$('request'), $('request-missing')].filter((control) => control !== null),
    stopRequest: () => [$('stop-request')],
    send: () => [$('send')],
    cancelSend: () => [$('cancel-send')],
    restore: () => [$('restore')],
  };

  // Where each control that says why it is off says so: beside it, and as its
  // accessible description.
  const REASON_ELEMENTS = {
    renumber: 'renumber-why', renumberMap: 'renumber-map-why', renumberLibrary: 'renumber-library-why',
    request: 'request-why', receive: 'receive-why', send: 'send-why', restore: 'restore-why',
  };

  function render(state) {
    const enabled = SgrenumState.controls(state);
    for (const [name, find] of Object.entries(CONTROL_ELEMENTS)) {
      for (const control of find()) control.disabled = !enabled[name];
    }
    const reasons = SgrenumState.reasons(state);
    for (const [name, id] of Object.entries(REASON_ELEMENTS)) {
      const element = $(id);
      if (element.textContent !== reasons[name]) element.textContent = reasons[name];
    }
    const holding = state.task === 'opening' || state.task === 'renumbering';
    elements.main.setAttribute('aria-busy', holding ? 'true' : 'false');
    document.body.classList.toggle('busy', holding);
  }

  const pageState = new SgrenumState.PageState(render);

  // The report in parts of REPORT_LINES lines (style.css lays out only the parts in sight):
  // a run on a large file reports thousands of changed presets.
  const REPORT_LINES = 200;

  function showReport(text) {
    const parts = [];
    let start = 0;
    let lines = 0;
    for (let end = text.indexOf('\n'); end !== -1; end = text.indexOf('\n', end + 1)) {
      lines += 1;
      if (lines < REPORT_LINES) continue;
      parts.push(text.slice(start, end + 1));
      start = end + 1;
      lines = 0;
    }
    if (start < text.length) parts.push(text.slice(start));
    elements.report.replaceChildren(...parts.map((part) => {
      const element = document.createElement('span');
      element.textContent = part;
      return element;
    }));
    if (parts.length > 0) elements.report.lastChild.className = 'last';
  }

  function clearResult() {
    elements.report.removeAttribute('data-status');
    elements.report.textContent = '';
    elements.messages.textContent = '';
    const download = $('download');
    if (download) {
      URL.revokeObjectURL(download.href);
      download.remove();
    }
  }

  // A choice changed after a run: the run's report, notes and file no longer match it.
  function choiceChanged() {
    if (pageState.get().run === null && elements.report.textContent === '') return;
    clearResult();
    pageState.set({ run: null });
  }

  function presetsLabel(count) {
    return count === 1 ? '1 preset' : count + ' presets';
  }

  function groupOptions(groups, label) {
    return groups.map((group) => {
      const option = document.createElement('option');
      option.value = group.name;
      option.textContent = label(group);
      return option;
    });
  }

  // The 65 groups, each labelled with how many presets use it; the core says where a run
  // starts. The options stay when the groups are the same and only their labels change.
  function fillChoices(listing) {
    const label = (group) => group.name + (group.users > 0 ? ' (' + presetsLabel(group.users) + ')' : ' (unused)');
    for (const select of [elements.from, elements.to]) {
      const same = select.options.length === listing.groups.length &&
        listing.groups.every((group, index) => select.options[index].value === group.name);
      if (!same) {
        select.replaceChildren(...groupOptions(listing.groups, label));
        continue;
      }
      listing.groups.forEach((group, index) => {
        const option = select.options[index];
        const text = label(group);
        if (option.textContent !== text) option.textContent = text;
      });
    }
    elements.from.value = listing.from;
    elements.to.value = listing.to;
  }

  // The rows of the group table set to another group, as FROM=TO in table order.
  function changedMapRows() {
    return Array.from(elements.groupMap.querySelectorAll('select'))
      .filter((select) => select.value !== select.dataset.group)
      .map((select) => select.dataset.group + '=' + select.value);
  }

  // The choices of every row: copies of one list of the groups.
  let mapChoices = null;

  function mapRow(group) {
    const row = document.createElement('tr');
    const name = document.createElement('th');
    name.scope = 'row';
    name.textContent = group.name;
    row.appendChild(name);
    cell(row, String(group.users));
    const select = document.createElement('select');
    select.id = 'map-' + group.name;
    select.dataset.group = group.name;
    select.appendChild(mapChoices.cloneNode(true));
    select.value = group.name;
    const label = document.createElement('label');
    label.htmlFor = select.id;
    label.className = 'visually-hidden';
    label.textContent = group.name + ' becomes';
    const becomes = row.insertCell();
    becomes.append(label, select);
    return row;
  }

  function showMapCount() {
    const rows = elements.groupMap.rows.length;
    elements.groupMapCount.textContent = ' (' + rows + (rows === 1 ? ' group' : ' groups') + ')';
  }

  // One row for each group that the presets use, in the order of the groups line, each on
  // its own group at first; the last row adds any other group.
  function fillGroupMap(groups) {
    mapChoices = document.createDocumentFragment();
    mapChoices.append(...groupOptions(groups, (choice) => choice.name));
    const used = groups.filter((group) => group.users > 0);
    elements.groupMap.replaceChildren(...used.map(mapRow));
    const prompt = document.createElement('option');
    prompt.value = '';
    prompt.textContent = 'Choose a group…';
    elements.mapAdd.replaceChildren(prompt,
      ...groupOptions(groups.filter((group) => group.users === 0), (choice) => choice.name));
    elements.groupMapPlace.hidden = used.length === 0;
    showMapCount();
  }

  // A group the presets do not use, added to the table: the keyboard goes on to its choice.
  function addMapRow() {
    const option = elements.mapAdd.selectedOptions[0];
    if (!option || option.value === '') return;
    const row = mapRow({ name: option.value, users: 0 });
    elements.groupMap.appendChild(row);
    option.remove();
    elements.mapAdd.value = '';
    showMapCount();
    row.querySelector('select').focus();
  }

  function cell(row, text) {
    const element = row.insertCell();
    element.textContent = text;
  }

  // The table's rows in bodies of ROWS_PER_BODY (style.css lays out only the bodies in
  // sight and knows the size of a full one); the last body may hold fewer. The rows of a
  // file being opened are made as the core hands them over, out of the page, and shown
  // with the rest once the listing is whole.
  const ROWS_PER_BODY = 50;

  class RowBodies {
    constructor() {
      this.bodies = [];
      this.count = 0;
      this.named = false; // the references name their instruments
    }

    add(presets) {
      for (const preset of presets) {
        if (this.count % ROWS_PER_BODY === 0) this.bodies.push(document.createElement('tbody'));
        presetRow(this.bodies[this.bodies.length - 1], preset);
        this.count += 1;
        this.named ||= preset.layers[0].instruments !== undefined;
      }
    }
  }

  // With a library, each reference shows the instrument it plays, or where the library has
  // none what the core says instead: "U8 Cello, U8 Strings 5 (not in the library)".
  function presetRow(body, preset) {
    const row = body.insertRow();
    row.insertCell().textContent = preset.location;
    for (const layer of preset.layers) {
      row.insertCell().textContent = layer.name.trimEnd();
      const references = layer.instruments === undefined ? layer.references
        : layer.references.map((group, index) => group + ' ' + layer.instruments[index]);
      const cell = row.insertCell();
      if (layer.instruments === undefined) {
        cell.textContent = references.join(', ');
      } else {
        // A named reference is long: each on a line of its own, the cell's text as ever.
        cell.append(...references.map((reference, index) => {
          const line = document.createElement('span');
          line.textContent = index + 1 < references.length ? reference + ', ' : reference;
          return line;
        }));
        cell.title = cell.textContent;
      }
    }
  }

  // The listing's presets: the `presetsBefore` that the core handed over earlier (made
  // into `earlier`), then its own.
  function fillTable(listing, earlier = null) {
    const rows = earlier !== null && earlier.count === listing.presetsBefore ? earlier : new RowBodies();
    rows.add(listing.presets);
    const bodies = rows.bodies;
    if (bodies.length > 0) bodies[bodies.length - 1].className = 'last';
    elements.presets.classList.toggle('named', rows.named);
    elements.presets.replaceChildren(elements.presets.tHead, ...bodies);
  }

  // A frame wider than the screen scrolls; on a narrow screen nothing else shows it does.
  // Looked at after each layout that changes the table's size or its frame's: a look
  // forced as the page shows a file (5-9 ms for the factory bank) was laid out again for
  // the changes after it.
  function showWhetherTableScrolls() {
    const frame = elements.presets.parentElement;
    const hidden = frame.scrollWidth <= frame.clientWidth + 1;
    if (elements.tableScrolls.hidden !== hidden) elements.tableScrolls.hidden = hidden;
  }
  const tableSizes = new ResizeObserver(showWhetherTableScrolls);
  tableSizes.observe(elements.presets.parentElement);
  tableSizes.observe(elements.presets);

  // The library that names the table's instruments, as its line names it; '' for none.
  let tableNamedBy = '';

  // A file the core has opened: its table, its groups, its notes, and the choices. `note`
  // goes before the listing's own messages; `earlier`, the rows of the presets handed over
  // before the listing.
  function showListing(name, listing, note = '', earlier = null) {
    elements.fileName.textContent = name;
    // The browser's file input forgets its choice (so that the same file opens again):
    // the open file's name stands beside it instead.
    elements.openFileName.textContent = 'Open now: ' + name;
    elements.tableShows.textContent = '';
    fillTable(listing, earlier);
    elements.groups.textContent = listing.groupsLine;
    elements.messages.textContent = note + listing.messages;
    // A file that could not be read whole says so beside where files are opened too, in the
    // core's own words; the notes stay with the others under the result.
    elements.openStatus.textContent = listing.messages.split('\n')
      .filter((line) => line.startsWith('ERROR')).join('\n');
    fillChoices(listing);
    fillGroupMap(listing.groups);
    pageState.set({ file: { name }, run: null, mapChanged: false });
  }

  function showNoFile() {
    elements.fileName.textContent = 'no file yet';
    elements.openFileName.textContent = 'no file open';
    elements.tableShows.textContent = '';
    elements.tableScrolls.hidden = true;
    fillTable({ presets: [], presetsBefore: 0 });
    elements.groups.textContent = '';
    elements.openStatus.textContent = '';
    fillGroupMap([]);
    pageState.set({ file: null, run: null, mapChanged: false });
  }

  // A file chosen or dropped before the core is ready opens once it is.
  let waitingFile = null;

  async function openFile(file) {
    // Choosing the same name again must open it again: the input forgets its choice.
    elements.file.value = '';
    if (!file) return;
    if (!pageState.get().coreReady && pageState.get().task === null) {
      waitingFile = file;
      return;
    }
    if (!pageState.enabled().file) return;
    if (file.size > facts.largestFile) {
      const problem = await core.sizeProblem(file.name, file.size);
      elements.messages.textContent = problem + '\n';
      elements.openStatus.textContent = problem;
      return;
    }
    if (!pageState.begin('opening')) return;
    clearResult();
    elements.openStatus.textContent = '';
    elements.openBusy.textContent = 'Reading ' + file.name + '…';
    try {
      const earlier = new RowBodies();
      const listing = JSON.parse(await core.openFile(file, (presets) => earlier.add(JSON.parse(presets))));
      showListing(file.name, listing, '', earlier);
      // Once the table is drawn, the core makes ready for a run while the page waits; a core
      // that fails there fails the next call too, which says so.
      requestAnimationFrame(() => setTimeout(() => core && core.prepareRun().catch(() => {}), 0));
    } catch (error) {
      coreFailed('The page could not read ' + file.name + ': ' + error.message);
    }
    elements.openBusy.textContent = '';
    pageState.end('opening');
  }

  function offerDownload(name, blob) {
    const link = document.createElement('a');
    link.id = 'download';
    link.download = name;
    link.href = URL.createObjectURL(blob);
    link.textContent = 'Save ' + name;
    elements.downloadPlace.replaceChildren(link);
  }

  // Runs the tool on the open file as `call` asks the core, with the output name the core
  // gives; whatever the tool says, error or not, is shown as it said it. A run that made a
  // large file hands its report over first, shown while the core makes the file's Blob;
  // the status, the notes and the file come with the end.
  async function runOnOpenFile(call) {
    const opened = pageState.get().file;
    if (opened === null || !pageState.begin('renumbering')) return;
    clearResult();
    elements.busy.textContent = 'Renumbering ' + opened.name + '…';
    try {
      let reportShown = false;
      const result = await call((early) => {
        showReport(early.out);
        reportShown = true;
      });
      if (!reportShown) showReport(result.out);
      elements.messages.textContent = result.err;
      elements.report.dataset.status = String(result.status);
      // A run that changed nothing still made its file, as the command line leaves it.
      if (result.offered) offerDownload(result.outputName, result.output);
      pageState.set({ run: { status: result.status, changed: result.changed } });
      // The table stays the open file's: a run's result is the report and its file.
      elements.tableShows.textContent = 'The table shows ' + opened.name + ' as it was opened' +
        (tableNamedBy !== '' ? ', its instruments named by ' + tableNamedBy : '') +
        ', not the result of this run: the report below says what changed.';
    } catch (error) {
      coreFailed('The page could not finish the run: ' + error.message);
    }
    elements.busy.textContent = '';
    pageState.end('renumbering');
  }

  // The same run as `sgrenum -f FROM -t TO [-swap] -o OUTPUT -- INPUT`.
  function renumber() {
    const choice = { from: elements.from.value, to: elements.to.value, swap: elements.swap.checked };
    return runOnOpenFile((onReport) => core.runTool(choice, onReport));
  }

  // The same run as `sgrenum -map FROM=TO,... -o OUTPUT -- INPUT`, the changed rows in
  // table order.
  function renumberByTable() {
    const pairs = changedMapRows();
    if (pairs.length === 0) return undefined;
    return runOnOpenFile((onReport) => core.runTool({ map: pairs.join(',') }, onReport));
  }

  // The same run as `sgrenum -lib-was WAS -lib NOW -o OUTPUT -- INPUT`.
  function followByName() {
    return runOnOpenFile((onReport) => core.followByName(onReport));
  }

  function instrumentsLabel(count) {
    return count === 1 ? '1 instrument' : count.toLocaleString('en') + ' instruments';
  }

  // The paths of the files chosen, the folder's name first in each, as one text: each
  // path ended by a zero byte, which no path holds. Taken in parts, each a task of its own,
  // so that a full library's 110,000 files never hold the page's thread for more than some 30 ms.
  const PATHS_PER_PART = 20000;
  async function pathsOf(files) {
    const parts = [];
    for (let start = 0; start < files.length; start += PATHS_PER_PART) {
      const end = Math.min(files.length, start + PATHS_PER_PART);
      let part = '';
      for (let index = start; index < end; ++index) part += files[index].webkitRelativePath + '\0';
      parts.push(part);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    return parts.join('');
  }

  // A library's folder chosen: the core reads it from its files' paths, the folder's name
  // first, and, for the library installed now, lists the open file again with its names.
  async function chooseLibrary(role, input, status) {
    const files = input.files;
    if (files.length === 0 || !pageState.begin('opening')) {
      input.value = '';
      return;
    }
    choiceChanged();
    status.textContent = 'Reading the library…';
    const paths = await pathsOf(files);
    input.value = '';
    try {
      const chosen = await core.chooseLibrary(role, paths);
      // What the folder held beside the library is named under its line, never dropped.
      status.textContent = chosen.problem === ''
        ? (chosen.root + ': ' + instrumentsLabel(chosen.instruments) + '\n' + chosen.notes).trimEnd()
        : chosen.problem.trimEnd();
      const libraries = { ...pageState.get().libraries, [role]: chosen.problem === '' };
      pageState.set({ libraries });
      if (role === 'now') tableNamedBy = chosen.problem === '' ? chosen.root : '';
      if (chosen.listing !== null) showListing(pageState.get().file.name, chosen.listing);
    } catch (error) {
      coreFailed('The page could not read the library: ' + error.message);
    }
    pageState.end('opening');
  }

  // The core stops for good when it fails (out of memory, say): start a fresh one, which
  // holds no file yet.
  function coreFailed(message) {
    showNoFile();
    elements.messages.textContent = message + '\nOpen the file again to go on.\n';
    core.stop();
    core = null;
    elements.libraryStatus.textContent = '';
    elements.libraryWasStatus.textContent = '';
    pageState.set({ coreReady: false, libraries: { now: false, was: false } });
    startCore();
  }

  async function startCore() {
    const starting = coreInWorker();
    try {
      facts = await starting.facts(performance.timeOrigin);
      fillChoices(await starting.emptyListing());
    } catch (error) {
      starting.stop();
      elements.openBusy.textContent = 'The page could not start: ' + error.message;
      return;
    }
    core = starting;
    elements.openBusy.textContent = '';
    pageState.set({ coreReady: true });
    document.dispatchEvent(new CustomEvent('sgrenum:ready'));
    if (waitingFile !== null) {
      const file = waitingFile;
      waitingFile = null;
      openFile(file);
    }
  }

  elements.file.addEventListener('change', () => openFile(elements.file.files[0]));
  elements.renumber.addEventListener('click', renumber);
  for (const choice of [elements.from, elements.to, elements.swap]) {
    choice.addEventListener('change', choiceChanged);
  }
  elements.groupMap.addEventListener('change', () => {
    choiceChanged();
    pageState.set({ mapChanged: changedMapRows().length > 0 });
  });
  elements.renumberMap.addEventListener('click', renumberByTable);
  elements.mapAdd.addEventListener('change', addMapRow);
  elements.renumberLibrary.addEventListener('click', followByName);
  elements.library.addEventListener('change',
    () => chooseLibrary('now', elements.library, elements.libraryStatus));
  elements.libraryWas.addEventListener('change',
    () => chooseLibrary('was', elements.libraryWas, elements.libraryWasStatus));

  // A file dropped anywhere on the page opens like a chosen one, when a file may be opened.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (pageState.enabled().file) document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dropping');
    if (event.dataTransfer.files.length > 0) openFile(event.dataTransfer.files[0]);
  });

  // For the MIDI part of the page (midi.js): the core, what it knows, the shared state, and
  // the way to show a file that the core has opened from what the instrument sent.
  window.sgrenumPage = {
    get core() {
      return core;
    },
    get facts() {
      return facts;
    },
    state: pageState,
    clearResult,
    showListing,
    // Notes on a send, after the run's own messages, once.
    addNotes(notes) {
      if (notes !== '' && !elements.messages.textContent.endsWith(notes)) elements.messages.textContent += notes;
    },
    set onMidi(listener) {
      midiListener = listener;
    },
  };

  elements.openBusy.textContent = 'Starting…';
  render(pageState.get());
  startCore();
})();
