// The page's state, in one place: which file is open, the last run's result, the MIDI
// ports chosen, and the one task under way. Every control's enabled state is derived from
// it by controls(), and both page.js and midi.js change it only through PageState, so no
// control is ever enabled by one script while the other runs a task.
'use strict';

(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.SgrenumState = factory();
})(typeof self !== 'undefined' ? self : this, function () {
  const CONTROLS = ['file', 'library', 'libraryWas', 'from', 'to', 'swap', 'groupMap', 'renumber',
    'renumberMap', 'renumberLibrary', 'receive', 'stopReceive', 'request', 'stopRequest', 'send',
    'cancelSend', 'restore'];

  // What each task keeps disabled while it runs: whatever would change the open file, the
  // core or the ports' traffic. Opening and renumbering hold the whole page for their short
  // run. Stop recording, Stop requesting and Stop sending belong to their own task.
  // A library chosen lists the open file again, so it is held where the file is.
  const FILE_HOLDS = ['file', 'library', 'libraryWas', 'renumber', 'renumberMap', 'renumberLibrary'];
  const SENDING_HOLDS = [...FILE_HOLDS, 'from', 'to', 'swap', 'groupMap', 'request', 'receive',
    'send', 'restore'];
  const HELD = {
    opening: CONTROLS,
    renumbering: CONTROLS,
    recording: [...FILE_HOLDS, 'request', 'send', 'restore', 'receive'],
    requesting: [...FILE_HOLDS, 'request', 'send', 'restore', 'receive'],
    sending: SENDING_HOLDS,
    restoring: SENDING_HOLDS,
  };

  function initialState() {
    return {
      coreReady: false,
      file: null, // {name} of the file the core holds
      run: null, // {status, changed} of the last run on it
      mapChanged: false, // a row of the group table set to another group
      libraries: { now: false, was: false }, // the core holds the library installed now, and the one before
      connected: false, // the browser gave MIDI access
      // a port chosen and present; how many of each the browser sees
      ports: { input: false, output: false, inputs: 0, outputs: 0 },
      backup: false, // the page holds a backup of the instrument's programs
      noReadBack: false, // send without backup or read-back: no input needed
      task: null, // one of the keys of HELD
    };
  }

  /// Which controls are enabled in `state`: {control: true or false} for each of CONTROLS.
  function controls(state) {
    const ready = state.coreReady;
    const open = ready && state.file !== null;
    // Sending reads back what it sent, so the instrument's answers must reach the page.
    const answersReach = state.ports.output && (state.ports.input || state.noReadBack);
    const enabled = {
      file: ready,
      library: ready,
      libraryWas: ready,
      from: ready,
      to: ready,
      swap: ready,
      groupMap: open,
      renumber: open,
      renumberMap: open && state.mapChanged,
      renumberLibrary: open && state.libraries.now && state.libraries.was,
      receive: ready && state.ports.input,
      stopReceive: state.task === 'recording',
      request: ready && state.ports.input && state.ports.output,
      stopRequest: state.task === 'requesting',
      send: ready && state.run !== null && state.run.changed && answersReach,
      cancelSend: state.task === 'sending' || state.task === 'restoring',
      restore: ready && state.backup && answersReach,
    };
    if (state.task !== null) {
      for (const control of HELD[state.task]) enabled[control] = false;
    }
    return enabled;
  }

  // What a running task asks of the owner before another control is of use again.
  const WAIT_FOR = {
    recording: 'Stop recording first',
    requesting: 'Stop requesting first',
    sending: 'Stop sending first',
    restoring: 'Stop putting the backup back first',
  };

  // The control that started each task: its own line says what runs.
  const OWN_CONTROL = { recording: 'receive', requesting: 'request', sending: 'send', restoring: 'restore' };

  // Why a control that needs the instrument is off, or '' when the instrument is ready.
  function instrumentReason(state, needsInput) {
    if (!state.connected) return 'Connect to the instrument first';
    if (!state.ports.output) return portReason(state, 'output');
    if (needsInput && !state.ports.input) return portReason(state, 'input');
    return '';
  }

  // A list with no port at all holds nothing to choose: the instrument is not there.
  function portReason(state, kind) {
    if (state.ports[kind + 's'] === 0) return 'Connect the instrument: there is no MIDI ' + kind;
    return 'Choose the instrument\'s MIDI ' + kind;
  }

  /// Why each control that is off in `state` is off, in words beside it: {control: text}
  /// for the controls that say so, '' for those that are on. Opening and renumbering hold
  /// the page for a moment only, and say nothing.
  function reasons(state) {
    const enabled = controls(state);
    const open = state.file !== null;
    const why = {
      renumber: open ? '' : 'Open a file first',
      renumberMap: !open ? 'Open a file first' : 'Choose a new group in a row first',
      renumberLibrary: !open ? 'Open a file first' : 'Choose both libraries first',
      request: instrumentReason(state, true),
      receive: state.connected ? portReason(state, 'input') : 'Connect to the instrument first',
      send: !open ? 'Open a file first'
        : state.run === null ? 'Renumber first'
          : state.run.status === 1 ? 'The last run failed: there is nothing to send'
            : !state.run.changed ? 'The last run changed nothing: there is nothing to send'
              : instrumentReason(state, !state.noReadBack),
      restore: !state.backup ? 'No backup yet: a send makes one'
        : instrumentReason(state, !state.noReadBack),
    };
    const waiting = WAIT_FOR[state.task] ?? '';
    const shown = {};
    for (const [control, reason] of Object.entries(why)) {
      if (enabled[control] || state.task === 'opening' || state.task === 'renumbering' ||
          OWN_CONTROL[state.task] === control) {
        shown[control] = '';
      } else {
        shown[control] = waiting !== '' && HELD[state.task].includes(control) ? waiting : reason;
      }
    }
    if (!state.coreReady) for (const control of Object.keys(shown)) shown[control] = '';
    return shown;
  }

  /// The one holder of the page's state; `onChange(state)` runs after every change.
  class PageState {
    constructor(onChange = () => {}) {
      this.state = initialState();
      this.onChange = onChange;
    }

    get() {
      return this.state;
    }

    set(changes) {
      this.state = { ...this.state, ...changes };
      this.onChange(this.state);
    }

    /// Starts `task` when no task is under way; false when one is.
    begin(task) {
      if (!(task in HELD)) throw new Error('no such task: ' + task);
      if (this.state.task !== null) return false;
      this.set({ task });
      return true;
    }

    end(task) {
      if (this.state.task === task) this.set({ task: null });
    }

    enabled() {
      return controls(this.state);
    }
  }

  return { CONTROLS, HELD, controls, reasons, initialState, PageState };
});
