// The page's state table, and the list of the core's calls against the binding and the
// worker, in Node alone: no browser, no core.
'use strict';

const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const { CONTROLS, controls, initialState, PageState, reasons } = require('../state');
const fs = require('node:fs');
const path = require('node:path');
const coreCalls = require('../core_calls');

// Everything a task could need: the core, an open file with a run that changed it, both ports.
function readyState(changes = {}) {
  return {
    ...initialState(),
    coreReady: true,
    file: { name: 'bank.syx' },
    run: { status: 0, changed: true },
    mapChanged: true,
    libraries: { now: true, was: true },
    connected: true,
    ports: { input: true, output: true },
    ...changes,
  };
}

function disabled(state) {
  return CONTROLS.filter((control) => !controls(state)[control]);
}

describe('why a control is off', () => {
  const noFile = readyState({ file: null, run: null, mapChanged: false, libraries: { now: false, was: false } });
  const cases = [
    ['a fresh page', { ...initialState(), coreReady: true }, {
      renumber: 'Open a file first', renumberMap: 'Open a file first', renumberLibrary: 'Open a file first',
      request: 'Connect to the instrument first', receive: 'Connect to the instrument first',
      send: 'Open a file first', restore: 'No backup yet: a send makes one',
    }],
    ['a file open, not renumbered, no MIDI', readyState({ run: null, mapChanged: false, connected: false,
      ports: { input: false, output: false }, libraries: { now: true, was: false } }), {
      renumber: '', renumberMap: 'Choose a new group in a row first', renumberLibrary: 'Choose both libraries first',
      request: 'Connect to the instrument first', receive: 'Connect to the instrument first',
      send: 'Renumber first', restore: 'No backup yet: a send makes one',
    }],
    ['a run that changed nothing', readyState({ run: { status: 2, changed: false } }), {
      send: 'The last run changed nothing: there is nothing to send',
    }],
    ['a run that failed', readyState({ run: { status: 1, changed: false } }), {
      send: 'The last run failed: there is nothing to send',
    }],
    ['connected, no output chosen', readyState({ ports: { input: true, output: false }, backup: true }), {
      request: 'Choose the instrument\'s MIDI output', send: 'Choose the instrument\'s MIDI output',
      restore: 'Choose the instrument\'s MIDI output', receive: '',
    }],
    ['connected, no input chosen', readyState({ ports: { input: false, output: true } }), {
      request: 'Choose the instrument\'s MIDI input', receive: 'Choose the instrument\'s MIDI input',
      send: 'Choose the instrument\'s MIDI input',
    }],
    // Without read-back no input is needed.
    ['no input, no read-back', readyState({ ports: { input: false, output: true }, noReadBack: true }), { send: '' }],
    // A task's own button says nothing; what it holds says what to do.
    ['while sending', readyState({ task: 'sending', backup: true }), {
      send: '', renumber: 'Stop sending first', request: 'Stop sending first', restore: 'Stop sending first',
    }],
    ['while requesting', readyState({ task: 'requesting' }), {
      request: '', receive: 'Stop requesting first', send: 'Stop requesting first', renumber: 'Stop requesting first',
    }],
    // Opening and renumbering hold the page a moment only, and the core's start says itself.
    ['while opening', { ...noFile, task: 'opening' }, { renumber: '', send: '', request: '' }],
    ['the core starting', { ...noFile, coreReady: false }, { renumber: '', send: '', restore: '' }],
  ];
  for (const [name, state, want] of cases) {
    test(name, () => {
      const got = reasons(state);
      const enabled = controls(state);
      for (const [control, text] of Object.entries(want)) assert.equal(got[control], text, control);
      // Every control that is on says nothing.
      for (const [control, text] of Object.entries(got)) if (enabled[control]) assert.equal(text, '', control);
    });
  }
});

describe('the state table', () => {
  test('no task under way: each control as its own conditions allow', () => {
    assert.deepEqual(disabled(readyState()), ['stopReceive', 'stopRequest', 'cancelSend', 'restore']);
    assert.equal(controls(readyState({ backup: true })).restore, true);
    // Sending reads back: without an input, only when told not to.
    assert.equal(controls(readyState({ ports: { input: false, output: true } })).send, false);
    assert.equal(controls(readyState({ ports: { input: false, output: true }, noReadBack: true })).send, true);
    assert.equal(controls(readyState({ backup: true, ports: { input: false, output: true } })).restore, false);
    assert.deepEqual(disabled(initialState()), CONTROLS);
    // A fresh page with the core: a file can be opened and the choices made, nothing run.
    assert.deepEqual(disabled({ ...initialState(), coreReady: true }),
      ['groupMap', 'renumber', 'renumberMap', 'renumberLibrary', 'receive', 'stopReceive', 'request', 'stopRequest', 'send', 'cancelSend', 'restore']);
    // A received file is an open file like any other: it can be renumbered.
    assert.deepEqual(controls(readyState({ file: { name: 'received.syx' }, run: null })).renumber, true);
    assert.equal(controls(readyState({ run: { status: 2, changed: false } })).send, false);
    assert.equal(controls(readyState({ run: null })).send, false);
    assert.equal(controls(readyState({ ports: { input: true, output: false } })).send, false);
    assert.equal(controls(readyState({ ports: { input: false, output: true } })).request, false);
    assert.equal(controls(readyState({ mapChanged: false })).renumberMap, false);
    // Following by name needs both libraries and a file.
    for (const libraries of [{ now: true, was: false }, { now: false, was: true }]) {
      assert.equal(controls(readyState({ libraries })).renumberLibrary, false);
      assert.equal(controls(readyState({ libraries })).library, true);
    }
    assert.equal(controls(readyState({ file: null })).renumberLibrary, false);
  });

  // Each task under way, and what stays disabled for every other.
  const fileHolds = ['file', 'library', 'libraryWas', 'renumber', 'renumberMap', 'renumberLibrary'];
  const sendingHolds = [...fileHolds, 'from', 'to', 'swap', 'groupMap', 'receive', 'stopReceive',
    'request', 'stopRequest', 'send', 'restore'];
  const held = {
    opening: CONTROLS,
    renumbering: CONTROLS,
    recording: [...fileHolds, 'receive', 'request', 'stopRequest', 'send', 'cancelSend', 'restore'],
    requesting: [...fileHolds, 'receive', 'stopReceive', 'request', 'send', 'cancelSend', 'restore'],
    sending: sendingHolds,
    restoring: sendingHolds,
  };
  for (const [task, want] of Object.entries(held)) {
    test('while ' + task + ': ' + want.join(', ') + ' disabled', () => {
      assert.deepEqual(disabled(readyState({ task, backup: true })), CONTROLS.filter((control) => want.includes(control)));
    });
  }

  test('one task at a time: a second one does not begin, and ends only its own', () => {
    const seen = [];
    const state = new PageState((now) => seen.push(now.task));
    assert.equal(state.begin('recording'), true);
    for (const other of ['opening', 'renumbering', 'requesting', 'sending', 'recording']) {
      assert.equal(state.begin(other), false, other + ' began during a recording');
    }
    state.end('sending');
    assert.equal(state.get().task, 'recording');
    state.end('recording');
    assert.equal(state.get().task, null);
    assert.deepEqual(seen, ['recording', null]);
    assert.throws(() => state.begin('dancing'));
  });
});

describe('the core\'s calls', () => {
  const source = (file) => fs.readFileSync(path.join(__dirname, '..', '..', file), 'utf8');

  test('the binding registers every call of the list, and the worker\'s own ones besides', () => {
    const registered = [...source('src/page/binding.cc').matchAll(/EMSCRIPTEN_KEEPALIVE [^(]* core_(\w+)\(/g)]
      .map((match) => match[1]).filter((name) => !name.startsWith('slot_'));
    // Called by the worker itself: the warm-up as it starts.
    const workersOwn = ['warmUp'];
    assert.deepEqual([...registered].sort(), [...coreCalls, ...workersOwn].sort());
  });

  test('each call the worker answers in a way of its own is one of the list', () => {
    const worker = source('web/core_worker.js');
    const own = worker.slice(worker.indexOf('const CALLS = {'), worker.indexOf('\n};', worker.indexOf('const CALLS = {')));
    const names = [...own.matchAll(/^ {2}(?:async )?(\w+)(?:\(|:)/gm)].map((match) => match[1]);
    assert.ok(names.length > 5, 'found ' + names.join(', '));
    for (const name of names) assert.ok(coreCalls.includes(name), name + ' is not in core_calls.js');
  });
});
