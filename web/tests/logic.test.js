// The page's state table and the MIDI part's arithmetic and texts, in Node alone: no
// browser, no core.
'use strict';

const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const { CONTROLS, controls, initialState, PageState } = require('../state');
const logic = require('../midi_logic');

// Everything a task could need: the core, an open file with a run that changed it, both ports.
function readyState(changes = {}) {
  return {
    ...initialState(),
    coreReady: true,
    file: { name: 'bank.syx' },
    run: { status: 0, changed: true },
    mapChanged: true,
    ports: { input: true, output: true },
    ...changes,
  };
}

function disabled(state) {
  return CONTROLS.filter((control) => !controls(state)[control]);
}

describe('the state table', () => {
  test('no task under way: each control as its own conditions allow', () => {
    assert.deepEqual(disabled(readyState()), ['stopReceive', 'cancelSend', 'restore']);
    assert.equal(controls(readyState({ backup: true })).restore, true);
    // Sending reads back: without an input, only when told not to.
    assert.equal(controls(readyState({ ports: { input: false, output: true } })).send, false);
    assert.equal(controls(readyState({ ports: { input: false, output: true }, noReadBack: true })).send, true);
    assert.equal(controls(readyState({ backup: true, ports: { input: false, output: true } })).restore, false);
    assert.deepEqual(disabled(initialState()), CONTROLS);
    // A fresh page with the core: a file can be opened and the choices made, nothing run.
    assert.deepEqual(disabled({ ...initialState(), coreReady: true }),
      ['groupMap', 'renumber', 'renumberMap', 'receive', 'stopReceive', 'request', 'send', 'cancelSend', 'restore']);
    // A received file is an open file like any other: it can be renumbered.
    assert.deepEqual(controls(readyState({ file: { name: 'received.syx' }, run: null })).renumber, true);
    assert.equal(controls(readyState({ run: { status: 2, changed: false } })).send, false);
    assert.equal(controls(readyState({ run: null })).send, false);
    assert.equal(controls(readyState({ ports: { input: true, output: false } })).send, false);
    assert.equal(controls(readyState({ ports: { input: false, output: true } })).request, false);
    assert.equal(controls(readyState({ mapChanged: false })).renumberMap, false);
  });

  // Each task under way, and what stays disabled for every other.
  const sendingHolds = ['file', 'from', 'to', 'swap', 'groupMap', 'renumber', 'renumberMap',
    'receive', 'stopReceive', 'request', 'send', 'restore'];
  const held = {
    opening: CONTROLS,
    renumbering: CONTROLS,
    recording: ['file', 'renumber', 'renumberMap', 'receive', 'request', 'send', 'cancelSend', 'restore'],
    requesting: ['file', 'renumber', 'renumberMap', 'receive', 'stopReceive', 'request', 'send', 'cancelSend', 'restore'],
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

describe('the MIDI logic', () => {
  const bounds = { default: 100, min: 0, max: 2000 };
  test('the pause from its field: within the bounds, the default for nothing readable', () => {
    const cases = [['100', 100], ['0', 0], ['2000', 2000], ['5000', 2000], ['-5', 0], ['', 100],
      ['abc', 100], ['12.6', 13]];
    for (const [text, want] of cases) assert.equal(logic.pauseFrom(text, bounds), want, text);
  });

  test('the next message is due a pause after the last, plus its time on a cable', () => {
    assert.equal(logic.nextDue(500, null, 100, true), 500);
    assert.equal(logic.nextDue(900, { time: 600, length: 4690 }, 100, false), 700);
    assert.equal(logic.nextDue(900, { time: 600, length: 4690 }, 100, true), 600 + 100 + 4690 * 0.32);
  });

  test('the texts of recording, requesting and sending', () => {
    const state = { kept: 1, bytes: 4690, leftOut: 0, dropped: 0, full: false };
    assert.equal(logic.receivedText(state, '64 MiB'), 'Received 1 message (4690 bytes).');
    assert.equal(logic.receivedText({ ...state, kept: 2, bytes: 9380, leftOut: 1 }, '64 MiB'),
      'Received 2 messages (9380 bytes). Left out 1 message of another device.');
    assert.equal(logic.receivedText({ ...state, leftOut: 3, dropped: 1, full: true }, '64 MiB'),
      'Received 1 message (4690 bytes). Left out 3 messages of other devices. Dropped 1 broken ' +
      'message. Recording stopped by itself at 64 MiB.');
    assert.equal(logic.nothingArrivedText(null), 'Nothing arrived from the instrument.');
    assert.equal(logic.nothingArrivedText('bank.syx'),
      'Nothing arrived from the instrument; bank.syx is still open.');
    assert.equal(logic.requestedText({ total: 128, answered: 127, missing: ['U2 P7'] }),
      'Received 127 of 128 programs. Missing: U2 P7');
    assert.equal(logic.requestedText({ total: 1, answered: 1, missing: [], editBuffer: true }),
      'Received the edit buffer.');
    assert.match(logic.requestedText({ gaveUp: true }), /^The instrument does not answer/);
    assert.equal(logic.sendQuestion(1, 'Port'),
      'Send 1 message to Port? Each program replaces the one stored at its place on the instrument.');
    assert.equal(logic.sentText(3, 3, null, 'Port'), 'Sent 3 messages to Port.');
    assert.equal(logic.sentText(1, 3, 'cancelled', 'Port'), 'Stopped after 1 of 3 messages.');
    assert.equal(logic.sentText(1, 3, 'Port was disconnected.', 'Port'),
      'Sending stopped after 1 of 3 messages: Port was disconnected.');
  });
});
