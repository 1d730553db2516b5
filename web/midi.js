// The page and the instrument over Web MIDI: the ports (access, the lists, the chosen
// ones, sending and listening) and the controls. The conversation itself (what to request
// and when, the backup, the read-back, the resending, every text it says) is the core's,
// in its worker: this script hands it each MIDI event with its time, and hands the port
// each message the core gives, at the time the core gives, and shows what the core says.
// It changes the page's state only through the shared PageState.
'use strict';

(function () {
  const page = window.sgrenumPage;

  const TEXTS = {
    noMidi: 'This browser offers no MIDI access: save the file and send it with a SysEx ' +
      'librarian, as the README describes.',
    refused: "MIDI access was refused. Allow MIDI with SysEx for this page in the browser's " +
      'site settings, then connect again.',
    noChoice: '(none chosen)',
  };

  const $ = (id) => document.getElementById(id);
  const elements = {
    connect: $('midi-connect'), status: $('midi-status'), input: $('midi-in'),
    output: $('midi-out'), receive: $('receive'), stopReceive: $('stop-receive'),
    received: $('received'), savePlace: $('save-received-place'), bank: $('request-bank'),
    requestLine: $('request-line'), fetchedPlace: $('save-fetched-place'),
    missingPlace: $('request-missing-place'),
    request: $('request'), stopRequest: $('stop-request'), requestProgress: $('request-progress'),
    requestStatus: $('request-status'), pause: $('pause-ms'), cablePace: $('cable-pace'),
    send: $('send'), cancelSend: $('cancel-send'), sendProgress: $('send-progress'),
    sendStatus: $('send-status'), sendAll: $('send-all'), noReadBack: $('no-read-back'),
    restore: $('restore'), backupPlace: $('save-backup-place'), originalsPlace: $('save-originals-place'),
  };

  function counted(count, noun) {
    return count + ' ' + noun + (count === 1 ? '' : 's');
  }

  // --- Ports: access, the lists, the chosen ones ------------------------------------------

  const ports = (() => {
    let access = null;
    // The port each list should show as chosen: the user's choice, kept while it is away.
    const wanted = { input: null, output: null };

    function present(map) {
      return Array.from(map.values()).filter((port) => port.state !== 'disconnected');
    }

    function fill(select, list, kind) {
      if (wanted[kind] === null && list.length > 0) wanted[kind] = list[0].id;
      const options = list.map((port) => {
        const option = document.createElement('option');
        option.value = port.id;
        option.textContent = port.name;
        return option;
      });
      const away = !list.some((port) => port.id === wanted[kind]);
      if (away) {
        const none = document.createElement('option');
        none.value = '';
        none.textContent = TEXTS.noChoice;
        options.unshift(none);
      }
      select.replaceChildren(...options);
      select.value = away ? '' : wanted[kind];
    }

    function chosen(map, select) {
      const port = map.get(select.value);
      return port && port.state !== 'disconnected' ? port : null;
    }

    return {
      connected: () => access !== null,
      connect(onChange) {
        return navigator.requestMIDIAccess({ sysex: true }).then((midi) => {
          if (access) access.removeEventListener('statechange', onChange);
          access = midi;
          access.addEventListener('statechange', onChange);
        });
      },
      show() {
        const inputs = present(access.inputs);
        const outputs = present(access.outputs);
        fill(elements.input, inputs, 'input');
        fill(elements.output, outputs, 'output');
        return { inputs: inputs.length, outputs: outputs.length };
      },
      choose(kind, select) {
        if (select.value !== '') wanted[kind] = select.value;
      },
      input: () => (access ? chosen(access.inputs, elements.input) : null),
      output: () => (access ? chosen(access.outputs, elements.output) : null),
      // Listens to `port` until the returned function is called.
      listen(port, handler) {
        port.addEventListener('midimessage', handler);
        return () => port.removeEventListener('midimessage', handler);
      },
    };
  })();

  // --- Wiring ports to the page's state --------------------------------------------------

  function showPorts() {
    page.state.set({ connected: true });
    const counts = ports.show();
    elements.status.textContent = 'Connected: ' + counted(counts.inputs, 'input') + ', ' +
      counted(counts.outputs, 'output') + '.';
    page.state.set({ ports: {
      input: ports.input() !== null, output: ports.output() !== null,
      inputs: counts.inputs, outputs: counts.outputs,
    } });
  }

  function portChanged(event) {
    showPorts();
    const port = event.port;
    if (job !== null && job.uses(port) && port.state === 'disconnected') {
      job.over = true;
      toCore((core) => core.portLost(port.type === 'input' ? 'input' : 'output'));
    }
  }

  function connect() {
    if (typeof navigator.requestMIDIAccess !== 'function') {
      elements.status.textContent = TEXTS.noMidi;
      return;
    }
    ports.connect(portChanged).then(showPorts, () => {
      elements.status.textContent = TEXTS.refused;
    });
  }

  // --- The job under way ------------------------------------------------------------------

  // Where each kind of job shows its lines: the status while it runs, its progress and its
  // last line.
  const SHOWN = {
    fetch: {
      task: 'requesting', status: 'requestLine', progress: 'requestProgress', end: 'requestStatus',
      saved: 'fetchedPlace', link: 'save-fetched',
    },
    record: { task: 'recording', status: 'received', progress: null, end: 'received', saved: 'savePlace', link: 'save-received' },
    send: { task: 'sending', status: 'sendStatus', progress: 'sendProgress', end: 'sendStatus' },
    sendPaced: { task: 'sending', status: 'sendStatus', progress: 'sendProgress', end: 'sendStatus' },
    restore: { task: 'restoring', status: 'sendStatus', progress: 'sendProgress', end: 'sendStatus' },
  };

  // {kind, output, input, over, stopListening, uses(port)}: over once stopped, failed or
  // without its port, after which nothing more is handed to the port.
  let job = null;
  // The line where the last job ended, for what is said after it.
  let lastEnd = 'received';

  // The links to files that only this page holds, not yet clicked: leaving loses them.
  const unsaved = new Set();
  // The bytes each link of the instrument's files holds now, by its id.
  const offeredBytes = new Map();

  function sameBytes(one, other) {
    if (!one || !other || one.length !== other.length) return false;
    for (let index = 0; index < one.length; index += 1) if (one[index] !== other[index]) return false;
    return true;
  }

  // Bytes a link holds already are not offered again: the owner may have saved them.
  function offeredAlready(bytes) {
    return Array.from(offeredBytes.values()).some((held) => sameBytes(held, bytes));
  }

  function offerLink(place, id, name, bytes, label) {
    const link = document.createElement('a');
    link.id = id;
    if (id !== 'save-received' && id !== 'save-fetched') {
      unsaved.add(id);
      link.addEventListener('click', () => {
        unsaved.delete(id);
        refreshLeaveText();
      });
    }
    offeredBytes.set(id, bytes);
    link.download = name;
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.textContent = label + name;
    const old = $(id);
    if (old) URL.revokeObjectURL(old.href);
    place.replaceChildren(link);
  }

  // A call to the core about the job under way; when the core fails (and the page starts
  // a fresh one), the job ends saying so, and nothing is left waiting.
  function toCore(call) {
    return Promise.resolve().then(() => call(page.core)).catch((error) => {
      if (job === null) return undefined;
      job.over = true;
      ended({ text: 'The page\'s core failed: ' + (error.message || String(error)) });
      return undefined;
    });
  }

  // A message goes out at its time, or at once when the page hands it over late; the core
  // hears which, or that the port refused it, before it makes the next one.
  function handOver(action) {
    if (job === null || job.over) return;
    try {
      job.output.send(action.bytes, action.at);
      const at = Math.max(performance.now(), action.at);
      toCore((core) => core.handed(action.id, at));
    } catch (error) {
      job.over = true;
      toCore((core) => core.refused(action.id, error.message || String(error)));
    }
  }

  function ended(action) {
    const shown = SHOWN[job.kind];
    // A job with a line of its own while it runs leaves only its last line.
    if (shown.status !== shown.end) elements[shown.status].textContent = '';
    elements[shown.end].textContent = action.text;
    lastEnd = shown.end;
    if (job.stopListening) job.stopListening();
    const task = shown.task;
    job = null;
    refreshLeaveText();
    page.state.end(task);
  }

  // What the core's conversation did, in order.
  function act(actions) {
    for (const action of actions) {
      // What a gathering that brought nothing leaves, said after its last line.
      if (action.type === 'nothingArrived') {
        elements[lastEnd].textContent += ' ' + action.text;
        continue;
      }
      // The core's timer: its wake goes behind the MIDI events passed on to it so far.
      if (action.type === 'wakeAsked') {
        if (job !== null) toCore((core) => core.wake());
        continue;
      }
      if (job === null) continue;
      const shown = SHOWN[job.kind];
      switch (action.type) {
        case 'send':
          handOver(action);
          break;
        case 'status':
          elements[shown.status].textContent = action.text;
          break;
        case 'progress':
          if (shown.progress === null) break;
          elements[shown.progress].max = Math.max(1, action.planned);
          elements[shown.progress].value = action.done;
          break;
        case 'backup':
          // Only now does the new backup replace the one the page held.
          offerLink(elements.backupPlace, 'save-backup', action.name, action.bytes, 'Save the backup, ');
          page.state.set({ backup: true });
          break;
        case 'originals':
          // What the places held before the page first sent to them: what is put back.
          if (offeredAlready(action.bytes)) break;
          offerLink(elements.originalsPlace, 'save-originals', action.name, action.bytes,
            'Save what these places held before this page first sent to them, ');
          break;
        case 'opened': {
          page.clearResult();
          // What came before is no longer the open file: one link to what was received.
          for (const other of ['save-received', 'save-fetched']) {
            const link = $(other);
            if (link && other !== shown.link) {
              URL.revokeObjectURL(link.href);
              link.remove();
            }
          }
          offerLink(elements[shown.saved], shown.link, action.name, action.bytes, 'Save ');
          const { closed, listing } = action.opened;
          const note = closed !== '' ? 'Closed ' + closed + '; ' + action.name + ' is open now.\n' : '';
          page.showListing(action.name, listing, note);
          break;
        }
        case 'missing':
          offerMissing(action.places);
          break;
        case 'finished':
          ended(action);
          break;
        default:
          break;
      }
    }
  }
  page.onMidi = act;

  // --- Leaving the page ---------------------------------------------------------------------

  const STOPPED_BY_LEAVING = {
    fetch: 'stops the request', record: 'stops the recording', send: 'stops the send half-way',
    sendPaced: 'stops the send half-way', restore: 'stops putting the backup back half-way',
  };

  // What leaving the page now would lose, or '' when nothing.
  function whatLeavingLoses() {
    const lost = [];
    if (job !== null) lost.push(STOPPED_BY_LEAVING[job.kind]);
    if (unsaved.size > 0) lost.push('loses the backup, which no file holds yet');
    if (lost.length === 0) return '';
    return 'Leaving this page now ' + lost.join(' and ') + '.';
  }

  // Why the browser asks, beside the job's line, which keeps what it says (the places not
  // kept, say); until the next job starts.
  function showLeaveText(line, text) {
    let note = $('leave-note');
    if (note === null) {
      note = document.createElement('p');
      note.id = 'leave-note';
      note.className = 'leave-note';
    }
    note.textContent = text;
    line.after(note);
  }

  // The leave text shown says what leaving would lose now: a job ended or a file saved
  // since may have changed that, or left nothing to lose.
  function refreshLeaveText() {
    const note = $('leave-note');
    if (note === null) return;
    const loses = whatLeavingLoses();
    if (loses === '') note.remove();
    else note.textContent = loses;
  }

  // The browser asks before the page goes (a reload, a closed tab, another address); the
  // status says why.
  window.addEventListener('beforeunload', (event) => {
    const loses = whatLeavingLoses();
    if (loses === '') return;
    showLeaveText(elements[job !== null ? SHOWN[job.kind].status : 'sendStatus'], loses);
    event.preventDefault();
    event.returnValue = '';
  });

  // Starts a job of `kind` when no task is under way: the input listened to for the jobs
  // that need the instrument's answers, each event to the core with its time.
  async function startJob(kind, output, input, options = {}) {
    if (!page.state.begin(SHOWN[kind].task)) return;
    // The lines of the job before are gone until this one says its own.
    $('leave-note')?.remove();
    elements[SHOWN[kind].status].textContent = '';
    elements[SHOWN[kind].end].textContent = '';
    // A fetch asks anew: what the last one missed is offered again only if it misses it.
    if (kind === 'fetch') elements.missingPlace.replaceChildren();
    job = {
      kind, output, input, over: false,
      stopListening: null,
      // The ports whose loss the core hears of: the output, and the input of a job that
      // needs the instrument's answers.
      uses: (port) => port !== null && (port === output || port === input),
    };
    if (input !== null) {
      job.stopListening = ports.listen(input, (event) => toCore((core) => core.midiEvent(event.data, event.timeStamp)));
    }
    const localMillis = Date.now() - new Date().getTimezoneOffset() * 60000;
    const started = await toCore((core) => core.startJob({
      job: kind, pauseText: elements.pause.value, cable: elements.cablePace.checked,
      // A lost input is named by its own name, the output by the output's.
      portName: output ? output.name : input.name,
      inputName: input ? input.name : '', localMillis, ...options,
    }));
    if (started === undefined) return;
    elements.pause.value = started.pause === null ? '' : String(started.pause);
    if (!started.started && job !== null) ended({ text: '' });
  }

  function stopJob() {
    if (job === null || job.over) return;
    job.over = true;
    toCore((core) => core.stopJob());
  }

  function startRecording() {
    const input = ports.input();
    if (!input || !page.state.enabled().receive) return;
    startJob('record', null, input);
  }

  function requestBank() {
    requestPlaces(elements.bank.value);
  }

  // After a fetch that missed places: one click asks for them, named as the core named them
  // (the core reads the text, as -fetch does).
  function offerMissing(places) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = 'request-missing';
    button.textContent = 'Request what is missing: ' + places;
    button.disabled = !page.state.enabled().request;
    button.addEventListener('click', () => requestPlaces(places));
    elements.missingPlace.replaceChildren(button);
  }

  function requestPlaces(places) {
    const input = ports.input();
    const output = ports.output();
    if (!input || !output || !page.state.enabled().request) return;
    startJob('fetch', output, input, { bank: places });
  }

  // --- Sending --------------------------------------------------------------------------

  // A click that asks the core for a plan waits for its answer; another click in the
  // meantime is not a second send.
  let asking = false;

  async function ask(question) {
    if (asking) return null;
    asking = true;
    try {
      return await question();
    } catch (error) {
      elements.sendStatus.textContent = 'The page\'s core failed: ' + (error.message || String(error));
      return null;
    } finally {
      asking = false;
    }
  }

  async function send(kind, asked, output) {
    if (asked === null) return;
    if (asked.problem !== '') {
      elements.sendStatus.textContent = asked.problem;
      return;
    }
    page.addNotes(asked.notes);
    const input = ports.input();
    if (kind !== 'sendPaced' && !input) return;
    if (!window.confirm(asked.question)) return;
    await startJob(kind, output, kind === 'sendPaced' ? null : input);
  }

  async function sendFile() {
    const output = ports.output();
    if (!output || !page.state.enabled().send) return;
    const paced = elements.noReadBack.checked;
    const asked = await ask(() => page.core.askToSend(elements.sendAll.checked, paced, output.name));
    await send(paced ? 'sendPaced' : 'send', asked, output);
  }

  async function restoreBackup() {
    const output = ports.output();
    if (!output || !page.state.enabled().restore) return;
    const asked = await ask(() => page.core.askToRestore(output.name));
    await send(elements.noReadBack.checked ? 'sendPaced' : 'restore', asked, output);
  }

  // --- What the core knows: the banks to request and the pause's bounds --------------------

  function applyFacts() {
    const facts = page.facts;
    const chosen = elements.bank.value;
    elements.bank.replaceChildren(...facts.banks.map((name) => {
      const option = document.createElement('option');
      option.textContent = name;
      return option;
    }));
    if (facts.banks.includes(chosen)) elements.bank.value = chosen;
    elements.pause.min = String(facts.pause.min);
    elements.pause.max = String(facts.pause.max);
  }

  // An empty field is no pause of the owner's: a send keeps to the instrument's pace.
  async function showPause() {
    if (!page.core || elements.pause.value.trim() === '') return;
    const pause = String(await page.core.pauseFrom(elements.pause.value).catch(() => elements.pause.value));
    if (elements.pause.value !== pause) elements.pause.value = pause;
  }

  elements.connect.addEventListener('click', connect);
  elements.input.addEventListener('change', () => {
    ports.choose('input', elements.input);
    showPorts();
  });
  elements.output.addEventListener('change', () => {
    ports.choose('output', elements.output);
    showPorts();
  });
  elements.receive.addEventListener('click', startRecording);
  elements.stopReceive.addEventListener('click', stopJob);
  elements.request.addEventListener('click', requestBank);
  elements.stopRequest.addEventListener('click', stopJob);
  elements.send.addEventListener('click', sendFile);
  elements.cancelSend.addEventListener('click', stopJob);
  elements.restore.addEventListener('click', restoreBackup);
  elements.noReadBack.addEventListener('change', () => page.state.set({ noReadBack: elements.noReadBack.checked }));
  elements.pause.addEventListener('change', showPause);
  if (page.facts) applyFacts();
  document.addEventListener('sgrenum:ready', applyFacts);
})();
