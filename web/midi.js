// The page and the instrument over Web MIDI: connecting, recording what the instrument
// sends, requesting a bank, and sending the renumbered file at a pace the instrument keeps
// up with. The core gathers the messages out of the MIDI bytes, makes the requests, tells
// whether an answer came, and says where each message of the file starts and ends (each
// call a promise: the core runs in a worker and answers in the order of the calls); the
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
    sendStatus: $('send-status'), sendAll: $('send-all'), noReadBack: $('no-read-back'),
    restore: $('restore'), backupPlace: $('save-backup-place'),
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

  let gathering = null; // {task, stopListening, asked, onAnswer}

  // Listens to the chosen input only, and only while recording, requesting or sending
  // (whose answers are no recording, so `shown` is false for it). The core tells of each
  // event after it came: `asked` is the request awaited when the event was handed over, so
  // that a late answer to one request is never taken for the answer to the next.
  function startGathering(task, port, shown = true) {
    page.core.startGathering();
    const current = { task, asked: null, onAnswer: null };
    gathering = current;
    const handler = (event) => {
      const asked = current.asked;
      page.core.receive(event.data).then((now) => {
        if (gathering !== current) return;
        if (shown) elements.received.textContent = logic.receivedText(now, page.facts.recordingLimitText);
        if (now.answered && current.onAnswer && current.asked === asked) current.onAnswer();
        if (now.full && task === 'recording') finishGathering();
      });
    };
    gathering.stopListening = ports.listen(port, handler);
    if (shown) {
      elements.received.textContent = logic.receivedText(
        { kept: 0, bytes: 0, leftOut: 0, dropped: 0, full: false }, page.facts.recordingLimitText);
    }
  }

  // Stops listening without opening what came: a send's answers stay in the core.
  function stopGathering() {
    if (gathering === null) return;
    gathering.stopListening();
    gathering = null;
  }

  function offerReceived(name, bytes) {
    const link = document.createElement('a');
    link.id = 'save-received';
    link.download = name;
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.textContent = 'Save ' + name;
    const old = $('save-received');
    if (old) URL.revokeObjectURL(old.href);
    elements.savePlace.replaceChildren(link);
  }

  // What the instrument sent becomes the open file, received.syx, with a link to save it;
  // when nothing of it came, the open file, its result and its link stay as they were.
  async function finishGathering() {
    if (gathering === null) return;
    gathering.stopListening();
    const task = gathering.task;
    gathering = null;
    const result = await page.core.finishGathering();
    if (result.kept === 0) {
      const open = page.state.get().file;
      elements.received.textContent += ' ' + logic.nothingArrivedText(open ? open.name : null);
    } else {
      page.clearResult();
      offerReceived(result.name, result.received);
      const note = result.closed !== ''
        ? 'Closed ' + result.closed + '; ' + result.name + ' is open now.\n'
        : '';
      page.showListing(result.name, result.listing, note);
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

  // Sends request `bytes` (number `index` of the core's list) and waits for its whole
  // answer: true when it came within the wait. A stop of `run` cuts the wait: no answer.
  function ask(output, bytes, index, run = null) {
    return new Promise((resolve, reject) => {
      const timeout = clock(performance.now() + page.facts.answerWaitMs);
      let settled = false;
      const settle = (answered) => {
        if (settled) return;
        settled = true;
        gathering.onAnswer = null;
        if (run) run.waiting = null;
        timeout.cut();
        resolve(answered);
      };
      gathering.asked = {};
      page.core.awaitAnswer(index);
      gathering.onAnswer = () => settle(true);
      if (run) run.waiting = timeout;
      timeout.then(() => settle(false));
      try {
        output.send(Uint8Array.from(bytes));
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
    const records = await page.core.requestsFor(elements.bank.value);
    elements.requestProgress.max = records.length;
    elements.requestProgress.value = 0;
    elements.requestStatus.textContent = '';
    startGathering('requesting', input);
    const missing = [];
    let unanswered = 0;
    let gaveUp = false;
    try {
      for (const [index, record] of records.entries()) {
        const answered = await ask(output, record.bytes, index);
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
      await finishGathering();
      return;
    }
    elements.requestStatus.textContent = logic.requestedText({
      total: records.length,
      answered: records.length - missing.length,
      missing,
      gaveUp,
      editBuffer: records.every((record) => record.kind === 'editBuffer'),
    });
    await finishGathering();
  }

  // --- Sending: back up, send, read back, resend ------------------------------------------

  function pauseMs() {
    if (!page.facts) return null;
    const pause = logic.pauseFrom(elements.pause.value, page.facts.pause);
    if (elements.pause.value !== String(pause)) elements.pause.value = String(pause);
    return pause;
  }

  function sendStatus(text) {
    elements.sendStatus.textContent = text;
  }

  let backupDate = null; // when the backup the page holds was complete

  // One send under way: its port, why it stopped (null while it goes on) and the wait to
  // cut when it is stopped.
  function newRun(port) {
    const run = {
      port,
      stopReason: null,
      waiting: null,
      stop(reason) {
        if (run.stopReason === null) run.stopReason = reason;
        if (run.waiting) run.waiting.cut();
      },
      async waitUntil(time) {
        run.waiting = clock(time);
        await run.waiting;
        run.waiting = null;
      },
    };
    return run;
  }

  function progress(done, planned) {
    elements.sendProgress.max = Math.max(1, planned);
    elements.sendProgress.value = done;
  }

  // Hands each message to send() at the pace (`pause`, and the cable's time when `cable`),
  // at most one ahead; calls `sent(message)` after each. Stops at a stop or a failed send().
  async function deliver(run, messages, pause, cable, sent) {
    let last = null;
    for (const message of messages) {
      const due = logic.nextDue(performance.now(), last, pause, cable);
      await run.waitUntil(due - HAND_OVER_AHEAD_MS);
      if (run.stopReason !== null) return;
      try {
        run.port.send(message.bytes, due);
        // No earlier than the moment send() took it, which is at most now.
        last = { time: Math.max(due, performance.now()), length: message.bytes.length };
      } catch (error) {
        run.stopReason = error.message || String(error);
        return;
      }
      sent(message);
    }
  }

  function offerBackup(bytes, date) {
    const link = document.createElement('a');
    link.id = 'save-backup';
    link.download = logic.backupName(date);
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.textContent = 'Save the backup, ' + link.download;
    elements.backupPlace.replaceChildren(link);
  }

  function dropBackup() {
    const old = $('save-backup');
    if (old) URL.revokeObjectURL(old.href);
    elements.backupPlace.replaceChildren();
    backupDate = null;
    page.state.set({ backup: false });
  }

  // The plan's messages, each with its bytes and the place it overwrites (-1 for none).
  function messagesOf(plan) {
    const bytes = plan.bytes;
    return plan.spans.map(([start, length, place]) => ({ bytes: bytes.subarray(start, start + length), place }));
  }

  // Today's send, for an instrument whose answers cannot reach the page: paced, no backup,
  // no read-back.
  async function sendUnverified(messages, port) {
    const run = newRun(port);
    sending = run;
    const total = messages.length;
    let sent = 0;
    progress(0, total);
    sendStatus(logic.sendingText(0, total));
    await deliver(run, messages, pauseMs(), elements.cablePace.checked, () => {
      sent += 1;
      progress(sent, total);
      sendStatus(logic.sendingText(sent, total));
    });
    sendStatus(logic.sentText(sent, total, run.stopReason, port.name));
  }

  // Asks for every place once more, in order: those whose answer did not come or differs
  // from what was sent are returned. `done` counts each request.
  async function readBack(run, places, indices, verified, done) {
    const failed = [];
    for (const index of indices) {
      const answered = await ask(run.port, places[index].bytes, index, run);
      if (run.stopReason !== null) return failed;
      done();
      if (answered && await page.core.verified(index)) {
        verified.add(index);
      } else {
        failed.push(index);
      }
    }
    return failed;
  }

  // Backs up the places (when `withBackup`), sends, reads back and resends what was lost.
  async function sendVerified(messages, places, port, input, withBackup) {
    const run = newRun(port);
    sending = run;
    startGathering('sending', input, false);
    const pause = pauseMs();
    const cable = elements.cablePace.checked;
    const total = messages.length;
    let planned = (withBackup ? places.length : 0) + total + places.length;
    let done = 0;
    const tick = () => progress(++done, planned);
    progress(0, planned);
    const sentOnce = new Set();
    const verified = new Set();
    let phase = 'backup';
    const stopped = () => run.stopReason !== null;
    const stopText = () => (run.stopReason === 'cancelled'
      ? logic.stoppedText(phase, { sent: sentOnce.size, total, verified: verified.size, places: places.length })
      : logic.sentText(sentOnce.size, total, run.stopReason, port.name));

    if (withBackup) {
      dropBackup();
      sendStatus('Saving what the instrument holds now…');
      for (const [index, place] of places.entries()) {
        let answered = false;
        for (let attempt = 0; attempt < logic.BACKUP_TRIES && !answered && !stopped(); ++attempt) {
          if (attempt > 0) planned += 1;
          answered = await ask(port, place.bytes, index, run);
          if (!stopped()) tick();
        }
        if (stopped()) return sendStatus(stopText());
        if (!answered) return sendStatus(logic.noBackupText(place.location));
      }
      const backup = await page.core.keepBackup();
      backupDate = new Date();
      offerBackup(backup, backupDate);
      page.state.set({ backup: true });
    }

    phase = 'sending';
    sendStatus(logic.sendingText(0, total));
    await deliver(run, messages, pause, cable, (message) => {
      sentOnce.add(message);
      tick();
      sendStatus(logic.sendingText(sentOnce.size, total));
    });
    if (stopped()) return sendStatus(stopText());

    phase = 'verifying';
    const byPlace = new Map(messages.filter((message) => message.place >= 0).map((message) => [message.place, message]));
    let pending = places.map((place, index) => index);
    let roundPause = pause;
    for (let round = 0; ; ++round) {
      await run.waitUntil(performance.now() + roundPause);
      if (stopped()) return sendStatus(stopText());
      const failed = await readBack(run, places, pending, verified, tick);
      if (stopped()) return sendStatus(stopText());
      if (failed.length === 0 || round === logic.RESEND_ROUNDS) break;
      // Resent with the pause doubled, then read back again: only the places just resent.
      roundPause = logic.roundPause(pause, round + 1);
      planned += failed.length * 2;
      await deliver(run, failed.map((index) => byPlace.get(index)), roundPause, cable, tick);
      if (stopped()) return sendStatus(stopText());
      pending = failed;
    }
    const notStored = places.map((place, index) => index).filter((index) => !verified.has(index))
      .map((index) => places[index].location);
    return sendStatus(logic.verifiedText(verified.size, places.length, notStored));
  }

  async function runSend(task, plan, port, question) {
    if (plan.problem !== '') {
      sendStatus(plan.problem);
      return;
    }
    const input = ports.input();
    const noReadBack = elements.noReadBack.checked;
    if (!noReadBack && !input) return;
    const messages = messagesOf(plan);
    if (!window.confirm(question(messages.length)) || !page.state.begin(task)) return;
    try {
      if (noReadBack) {
        await sendUnverified(messages, port);
      } else {
        await sendVerified(messages, plan.places, port, input, task === 'sending');
      }
    } finally {
      stopGathering();
      sending = null;
      page.state.end(task);
    }
  }

  // A click that asks the core for a plan waits for its answer; another click in the
  // meantime is not a second send.
  let planning = false;

  async function planned(makePlan) {
    if (planning) return null;
    planning = true;
    try {
      return await makePlan();
    } finally {
      planning = false;
    }
  }

  async function sendFile() {
    const port = ports.output();
    if (!port || !page.state.enabled().send) return;
    // The file's messages exactly as the core cut them; none when one cannot go over MIDI.
    const plan = await planned(() => page.core.sendPlan(elements.sendAll.checked));
    if (plan === null) return;
    const question = elements.noReadBack.checked
      ? (total) => logic.sendQuestion(total, port.name)
      : (total) => logic.backupQuestion(total, port.name);
    await runSend('sending', plan, port, question);
  }

  async function restoreBackup() {
    const port = ports.output();
    if (!port || !page.state.enabled().restore || backupDate === null) return;
    const plan = await planned(() => page.core.restorePlan());
    if (plan === null) return;
    await runSend('restoring', plan, port, (total) => logic.restoreQuestion(total, backupDate, port.name));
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
  elements.restore.addEventListener('click', restoreBackup);
  elements.noReadBack.addEventListener('change', () => page.state.set({ noReadBack: elements.noReadBack.checked }));
  elements.pause.addEventListener('change', pauseMs);
  if (page.facts) applyFacts();
  document.addEventListener('sgrenum:ready', applyFacts);
})();
