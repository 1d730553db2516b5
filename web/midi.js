// The page and the instrument over Web MIDI: connecting, recording what the instrument
// sends, requesting a bank, and sending the renumbered file at a pace the instrument keeps
// up with. The core (through page.js) gathers the messages out of the MIDI bytes, makes
// the requests, tells what each answer is and cuts the file into messages; this script
// only moves bytes between the ports and the core, and keeps time.
'use strict';

(function () {
  const page = window.sgrenumPage;
  const ANSWER_WAIT_MS = 2000;
  const UNANSWERED_IN_A_ROW = 3;
  const CABLE_MS_PER_BYTE = 0.32; // 31,250 bits a second, 10 bits a byte
  const HAND_OVER_AHEAD_MS = 10; // the next message goes to send() this early, timestamped

  const TEXTS = {
    noMidi: 'This browser offers no MIDI access: save the file and send it with a SysEx ' +
      'librarian, as the README describes.',
    refused: "MIDI access was refused. Allow MIDI with SysEx for this page in the browser's " +
      'site settings, then connect again.',
    noAnswer: 'The instrument does not answer: check the MIDI connection and that the ' +
      'instrument receives SysEx.',
    full: ' Recording stopped by itself at 64 MiB.',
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

  let access = null;
  let listening = null; // {port, handler, onState}: recording or requesting
  let request = null; // the request awaiting its answer: {record, resolve}
  let sending = null; // {port, stop(reason)}
  let runSucceeded = false;

  // "1 message", "2 messages".
  function counted(count, noun) {
    return count + ' ' + noun + (count === 1 ? '' : 's');
  }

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

  // --- Ports ------------------------------------------------------------------------------

  function ports(map) {
    return Array.from(map.values()).filter((port) => port.state !== 'disconnected');
  }

  function fillPorts(select, list) {
    const chosen = select.value;
    select.replaceChildren(...list.map((port) => {
      const option = document.createElement('option');
      option.value = port.id;
      option.textContent = port.name;
      return option;
    }));
    if (list.some((port) => port.id === chosen)) select.value = chosen;
  }

  function chosenPort(map, select) {
    const port = map.get(select.value);
    return port && port.state !== 'disconnected' ? port : null;
  }

  function chosenInput() {
    return access ? chosenPort(access.inputs, elements.input) : null;
  }

  function chosenOutput() {
    return access ? chosenPort(access.outputs, elements.output) : null;
  }

  function showPorts() {
    const inputs = ports(access.inputs);
    const outputs = ports(access.outputs);
    fillPorts(elements.input, inputs);
    fillPorts(elements.output, outputs);
    elements.status.textContent = 'Connected: ' + counted(inputs.length, 'input') + ', ' +
      counted(outputs.length, 'output') + '.';
    updateButtons();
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
    navigator.requestMIDIAccess({ sysex: true }).then((midi) => {
      if (access) access.removeEventListener('statechange', portChanged);
      access = midi;
      access.addEventListener('statechange', portChanged);
      showPorts();
    }, () => {
      elements.status.textContent = TEXTS.refused;
    });
  }

  function updateButtons() {
    const gathering = listening !== null;
    elements.receive.disabled = gathering || !chosenInput();
    elements.stopReceive.disabled = !listening || listening.mode !== 'receive';
    elements.request.disabled = gathering || !chosenInput() || !chosenOutput();
    elements.send.disabled = !runSucceeded || !chosenOutput() || sending !== null;
    elements.cancelSend.disabled = sending === null;
  }

  // --- Gathering what the instrument sends ------------------------------------------------

  function receivedText(state) {
    let text = 'Received ' + counted(state.messages, 'message') + ' (' +
      counted(state.bytes, 'byte') + ').';
    if (state.dropped > 0) text += ' Dropped ' + counted(state.dropped, 'broken message') + '.';
    return text;
  }

  // Listens to the chosen input only, and only while gathering.
  function startListening(mode, port) {
    const state = page.core.startReceiving();
    const handler = (event) => {
      const now = page.core.receive(event.data);
      elements.received.textContent = receivedText(now) + (now.full ? TEXTS.full : '');
      if (request) {
        for (const answer of now.answers) {
          if (answers(request.record, answer)) request.resolve(true);
        }
      }
      if (now.full && mode === 'receive') stopReceiving();
    };
    port.addEventListener('midimessage', handler);
    listening = { mode, port, handler };
    elements.received.textContent = receivedText(state);
    updateButtons();
  }

  // The gathered messages become the opened file, received.syx, with a link to save them.
  function finishListening() {
    listening.port.removeEventListener('midimessage', listening.handler);
    listening = null;
    page.clearResult();
    const listing = page.core.finishReceiving();
    const link = document.createElement('a');
    link.id = 'save-received';
    link.download = 'received.syx';
    link.href = URL.createObjectURL(new Blob([listing.received], { type: 'application/octet-stream' }));
    link.textContent = 'Save received.syx';
    const old = $('save-received');
    if (old) URL.revokeObjectURL(old.href);
    elements.savePlace.replaceChildren(link);
    page.showListing('received.syx', listing);
    updateButtons();
  }

  function startReceiving() {
    const port = chosenInput();
    if (!port || listening || page.busy) return;
    startListening('receive', port);
  }

  function stopReceiving() {
    if (listening && listening.mode === 'receive') finishListening();
  }

  // --- Requesting a bank ------------------------------------------------------------------

  function answers(record, answer) {
    if (record.kind === 'editBuffer') return answer.kind === 'editBuffer';
    return answer.kind === 'program' && answer.bank === record.bank &&
      answer.program === record.program;
  }

  // Sends one request and waits for its answer: true when it came within the wait.
  function ask(output, record) {
    return new Promise((resolve, reject) => {
      const timeout = clock(performance.now() + ANSWER_WAIT_MS);
      const settle = (answered) => {
        if (request === null) return;
        request = null;
        timeout.cut();
        resolve(answered);
      };
      request = { record, resolve: settle };
      timeout.then(() => settle(false));
      try {
        output.send(record.bytes);
      } catch (error) {
        request = null;
        timeout.cut();
        reject(error);
      }
    });
  }

  async function requestBank() {
    const input = chosenInput();
    const output = chosenOutput();
    if (!input || !output || listening || page.busy) return;
    const records = page.core.requestsFor(elements.bank.value);
    elements.requestProgress.max = records.length;
    elements.requestProgress.value = 0;
    elements.requestStatus.textContent = '';
    startListening('request', input);
    const missing = [];
    let unanswered = 0;
    let gaveUp = false;
    try {
      for (const record of records) {
        const answered = await ask(output, record);
        elements.requestProgress.value += 1;
        unanswered = answered ? 0 : unanswered + 1;
        if (!answered) missing.push(record.location);
        if (unanswered >= UNANSWERED_IN_A_ROW || (!answered && records.length === 1)) {
          gaveUp = true;
          break;
        }
      }
    } catch (error) {
      elements.requestStatus.textContent = 'Requesting stopped: ' + (error.message || error);
      finishListening();
      return;
    }
    if (gaveUp) {
      elements.requestStatus.textContent = TEXTS.noAnswer;
    } else if (records.length === 1) {
      elements.requestStatus.textContent = 'Received the edit buffer.';
    } else {
      let text = 'Received ' + (records.length - missing.length) + ' of ' + records.length +
        ' programs.';
      if (missing.length > 0) text += ' Missing: ' + missing.join(', ');
      elements.requestStatus.textContent = text;
    }
    finishListening();
  }

  // --- Sending ----------------------------------------------------------------------------

  function pauseMs() {
    const value = Number(elements.pause.value);
    if (!Number.isFinite(value) || elements.pause.value === '') return 100;
    return Math.min(2000, Math.max(0, value));
  }

  function sendStatus(text) {
    elements.sendStatus.textContent = text;
  }

  async function sendFile() {
    const port = chosenOutput();
    if (!runSucceeded || !port || sending) return;
    const messages = page.core.outputMessages();
    const total = messages.length;
    const question = 'Send ' + counted(total, 'message') + ' to ' + port.name +
      '? Each program replaces the one stored at its place on the instrument.';
    if (!window.confirm(question)) return;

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
    sendStatus('Sent 0 of ' + total + ' messages.');
    updateButtons();

    const pause = pauseMs();
    const cable = elements.cablePace.checked;
    let sent = 0;
    let lastSendTime = null;
    let lastLength = 0;
    for (const message of messages) {
      const due = lastSendTime === null
        ? performance.now()
        : lastSendTime + pause + (cable ? lastLength * CABLE_MS_PER_BYTE : 0);
      waiting = clock(due - HAND_OVER_AHEAD_MS);
      await waiting;
      waiting = null;
      if (stopReason !== null) break;
      try {
        port.send(message, due);
        // No earlier than the moment send() took it, which is at most now.
        lastSendTime = Math.max(due, performance.now());
      } catch (error) {
        stopReason = error.message || String(error);
        break;
      }
      lastLength = message.length;
      sent += 1;
      elements.sendProgress.value = sent;
      sendStatus('Sent ' + sent + ' of ' + total + ' messages.');
    }
    if (stopReason === 'cancelled') {
      sendStatus('Stopped after ' + sent + ' of ' + total + ' messages.');
    } else if (stopReason !== null) {
      sendStatus('Sending stopped after ' + sent + ' of ' + total + ' messages: ' + stopReason);
    } else {
      sendStatus('Sent ' + counted(total, 'message') + ' to ' + port.name + '.');
    }
    sending = null;
    updateButtons();
  }

  function cancelSending() {
    if (sending) sending.stop('cancelled');
  }

  // --- Wiring -----------------------------------------------------------------------------

  elements.connect.addEventListener('click', connect);
  elements.input.addEventListener('change', updateButtons);
  elements.output.addEventListener('change', updateButtons);
  elements.receive.addEventListener('click', startReceiving);
  elements.stopReceive.addEventListener('click', stopReceiving);
  elements.request.addEventListener('click', requestBank);
  elements.send.addEventListener('click', sendFile);
  elements.cancelSend.addEventListener('click', cancelSending);
  document.addEventListener('sgrenum:run', (event) => {
    runSucceeded = event.detail.status === 0;
    updateButtons();
  });
  document.addEventListener('sgrenum:opened', () => {
    runSucceeded = false;
    updateButtons();
  });
})();
