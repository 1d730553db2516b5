// The page and the instrument over Web MIDI: connecting, recording what the instrument
// sends, requesting a bank, and sending the renumbered file at a pace the instrument keeps
// up with. The core gathers the messages out of the MIDI bytes, makes the requests, tells
// whether an answer came, and says where each message of the file starts and ends; the
// arithmetic and texts are in midi_logic.js; this script has the ports, the clock and the
// wiring, and changes the page's state only through the shared PageState.
'use strict';

(function () {
  const page = window.sgrenumPage;
  const logic = window.SgrenumMidi;
  const HAND_OVER_AHEAD_MS = 10; // the next message goes to send() this early, timestamped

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
    request: $('request'), requestProgress: $('request-progress'),
    requestStatus: $('request-status'), pause: $('pause-ms'), cablePace: $('cable-pace'),
    send: $('send'), cancelSend: $('cancel-send'), sendProgress: $('send-progress'),
    sendStatus: $('send-status'),
  };

  // A clock that a hidden tab does not slow: a dedicated worker's timers are not throttled
  // the way the page's own are.
  const clock = (() => {
    const source = 'onmessage = (event) => setTimeout(() => postMessage(event.data.id), ' +
      'event.data.delay);';
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const waiting = new Map();
    let nextId = 0;
    worker.onmessage = (event) => {
      const resolve = waiting.get(event.data);
      waiting.delete(event.data);
      if (resolve) resolve();
    };
    // A promise that resolves at `time` (performance.now()), or at once when cut short.
    return function waitUntil(time) {
      const id = nextId++;
      let cut;
      const promise = new Promise((resolve) => {
        waiting.set(id, resolve);
        cut = () => {
          waiting.delete(id);
          resolve();
        };
        worker.postMessage({ id, delay: Math.max(0, time - performance.now()) });
      });
      promise.cut = cut;
      return promise;
    };
  })();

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

  let sending = null; // {port, stop(reason)}

  function showPorts() {
    const counts = ports.show();
    elements.status.textContent = 'Connected: ' + logic.counted(counts.inputs, 'input') + ', ' +
      logic.counted(counts.outputs, 'output') + '.';
    page.state.set({ ports: { input: ports.input() !== null, output: ports.output() !== null } });
  }

  function portChanged(event) {
    showPorts();
    const port = event.port;
    if (sending && port === sending.port && port.state === 'disconnected') {
      sending.stop(port.name + ' was disconnected.');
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

  // --- Gathering what the instrument sends ------------------------------------------------

  let gathering = null; // {task, stopListening, onAnswer}

  // Listens to the chosen input only, and only while recording or requesting.
  function startGathering(task, port) {
    page.core.startGathering();
    gathering = { task, onAnswer: null };
    const handler = (event) => {
      const now = page.core.receive(event.data);
      elements.received.textContent = logic.receivedText(now, page.facts.recordingLimitText);
      if (now.answered && gathering.onAnswer) gathering.onAnswer();
      if (now.full && task === 'recording') finishGathering();
    };
    gathering.stopListening = ports.listen(port, handler);
    elements.received.textContent = logic.receivedText(
      { kept: 0, bytes: 0, leftOut: 0, dropped: 0, full: false }, page.facts.recordingLimitText);
  }

  function offerReceived(bytes) {
    const link = document.createElement('a');
    link.id = 'save-received';
    link.download = 'received.syx';
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.textContent = 'Save received.syx';
    const old = $('save-received');
    if (old) URL.revokeObjectURL(old.href);
    elements.savePlace.replaceChildren(link);
  }

  // What the instrument sent becomes the open file, received.syx, with a link to save it;
  // when nothing of it came, the open file, its result and its link stay as they were.
  function finishGathering() {
    if (gathering === null) return;
    gathering.stopListening();
    const task = gathering.task;
    gathering = null;
    const result = page.core.finishGathering();
    if (result.kept === 0) {
      const open = page.state.get().file;
      elements.received.textContent += ' ' + logic.nothingArrivedText(open ? open.name : null);
    } else {
      page.clearResult();
      offerReceived(result.received);
      const note = result.closed !== ''
        ? 'Closed ' + result.closed + '; received.syx is open now.\n'
        : '';
      page.showListing('received.syx', result.listing, note);
    }
    page.state.end(task);
  }

  function startRecording() {
    const port = ports.input();
    if (!port || !page.state.enabled().receive || !page.state.begin('recording')) return;
    startGathering('recording', port);
  }

  function stopRecording() {
    if (gathering && gathering.task === 'recording') finishGathering();
  }

  // --- Requesting a bank ------------------------------------------------------------------

  // Sends request `index` and waits for its whole answer: true when it came within the wait.
  function ask(output, record, index) {
    return new Promise((resolve, reject) => {
      const timeout = clock(performance.now() + page.facts.answerWaitMs);
      let settled = false;
      const settle = (answered) => {
        if (settled) return;
        settled = true;
        gathering.onAnswer = null;
        timeout.cut();
        resolve(answered);
      };
      page.core.awaitAnswer(index);
      gathering.onAnswer = () => settle(true);
      timeout.then(() => settle(false));
      try {
        output.send(Uint8Array.from(record.bytes));
      } catch (error) {
        settled = true;
        gathering.onAnswer = null;
        timeout.cut();
        reject(error);
      }
    });
  }

  async function requestBank() {
    const input = ports.input();
    const output = ports.output();
    if (!input || !output || !page.state.enabled().request || !page.state.begin('requesting')) return;
    const records = page.core.requestsFor(elements.bank.value);
    elements.requestProgress.max = records.length;
    elements.requestProgress.value = 0;
    elements.requestStatus.textContent = '';
    startGathering('requesting', input);
    const missing = [];
    let unanswered = 0;
    let gaveUp = false;
    try {
      for (const [index, record] of records.entries()) {
        const answered = await ask(output, record, index);
        elements.requestProgress.value += 1;
        unanswered = answered ? 0 : unanswered + 1;
        if (!answered) missing.push(record.location);
        if (unanswered >= page.facts.unansweredInARow || (!answered && records.length === 1)) {
          gaveUp = true;
          break;
        }
      }
    } catch (error) {
      elements.requestStatus.textContent = 'Requesting stopped: ' + (error.message || error);
      finishGathering();
      return;
    }
    elements.requestStatus.textContent = logic.requestedText({
      total: records.length,
      answered: records.length - missing.length,
      missing,
      gaveUp,
      editBuffer: records.length === 1,
    });
    finishGathering();
  }

  // --- Sending ----------------------------------------------------------------------------

  function pauseMs() {
    if (!page.facts) return null;
    const pause = logic.pauseFrom(elements.pause.value, page.facts.pause);
    if (elements.pause.value !== String(pause)) elements.pause.value = String(pause);
    return pause;
  }

  function sendStatus(text) {
    elements.sendStatus.textContent = text;
  }

  async function sendFile() {
    const port = ports.output();
    if (!port || !page.state.enabled().send) return;
    // The file's messages exactly as the core cut them; none when one cannot go over MIDI.
    const plan = page.core.sendPlan();
    if (plan.problem !== '') {
      sendStatus(plan.problem);
      return;
    }
    const output = plan.output.slice(); // the core's view lasts only until its next call
    const messages = plan.spans.map(([start, length]) => output.subarray(start, start + length));
    const total = messages.length;
    if (!window.confirm(logic.sendQuestion(total, port.name))) return;
    if (!page.state.begin('sending')) return;

    let stopReason = null;
    let waiting = null;
    sending = {
      port,
      stop(reason) {
        if (stopReason === null) stopReason = reason;
        if (waiting) waiting.cut();
      },
    };
    elements.sendProgress.max = total;
    elements.sendProgress.value = 0;
    sendStatus(logic.sendingText(0, total));

    const pause = pauseMs();
    const cable = elements.cablePace.checked;
    let sent = 0;
    let last = null;
    for (const message of messages) {
      const due = logic.nextDue(performance.now(), last, pause, cable);
      waiting = clock(due - HAND_OVER_AHEAD_MS);
      await waiting;
      waiting = null;
      if (stopReason !== null) break;
      try {
        port.send(message, due);
        // No earlier than the moment send() took it, which is at most now.
        last = { time: Math.max(due, performance.now()), length: message.length };
      } catch (error) {
        stopReason = error.message || String(error);
        break;
      }
      sent += 1;
      elements.sendProgress.value = sent;
      sendStatus(logic.sendingText(sent, total));
    }
    sendStatus(logic.sentText(sent, total, stopReason, port.name));
    sending = null;
    page.state.end('sending');
  }

  function cancelSending() {
    if (sending) sending.stop('cancelled');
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
    if (elements.pause.value === '') elements.pause.value = String(facts.pause.default);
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
  elements.stopReceive.addEventListener('click', stopRecording);
  elements.request.addEventListener('click', requestBank);
  elements.send.addEventListener('click', sendFile);
  elements.cancelSend.addEventListener('click', cancelSending);
  elements.pause.addEventListener('change', pauseMs);
  if (page.facts) applyFacts();
  document.addEventListener('sgrenum:ready', applyFacts);
})();
