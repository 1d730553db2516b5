// A Web MIDI double, installed in the page before its scripts run (page.addInitScript):
// navigator.requestMIDIAccess hands out fake ports. The fake outputs record every
// send(data, timestamp) with its send time (the later of the timestamp and the moment of
// the call); the fake input delivers midimessage events to both onmidimessage and
// addEventListener listeners; a fake instrument behind the output stores the Program Data
// and Edit Buffer Data messages it receives (dropping one that comes while it is still
// storing the one before) and answers Program Dump and Edit Buffer Dump Requests from what
// it holds, in pieces of 1,024 bytes, once the request has gone out at its send time.
//
// installMidiDouble(options) runs in the page. options:
//   access: 'granted' (the default), 'refused', or 'absent' (no requestMIDIAccess at all)
//   programs: {"BANK:PROGRAM": [bytes...]} the instrument's Program Data messages
//   editBuffer: [bytes...] its Edit Buffer Data message
//   silent: true when the instrument never answers
//   answerWith: {"BANK:PROGRAM": [bytes...]} answers that stand in for a program's own
//   storeMs: how long storing a received message takes (0, the default: at once)
//   neverStore: ["BANK:PROGRAM", ...] places that never keep what they receive
//   answerMs: how long the instrument takes to start an answer (0, the default)
//   throwAt: the number of the send() call (from 0) that throws
//   stallAt, stallMs: the send() call (from 0) that holds the page up for stallMs first, as
//     a busy page does, while the core goes on handing over the messages after it
// window.midiDouble then holds: sent (the recorded sends), input (the fake input, with
// deliver(bytes)), outputs, programs and editBuffer (what the instrument holds), dropped
// (messages that came while it was storing), original (the programs it held at the start),
// remove(port) to take a port away and
// add(port) to bring it back.
'use strict';

function installMidiDouble(options) {
  const PIECE = 1024;

  class FakePort extends EventTarget {
    constructor(id, name, type) {
      super();
      Object.assign(this, { id, name, type, manufacturer: 'Test', version: '1' });
      this.state = 'connected';
      this.connection = 'closed';
      this.onstatechange = null;
    }
  }

  class FakeInput extends FakePort {
    constructor(id, name) {
      super(id, name, 'input');
      this.onmidimessage = null;
    }
    // One midimessage event with these bytes.
    deliver(bytes) {
      const event = new Event('midimessage');
      event.data = Uint8Array.from(bytes);
      event.receivedTime = performance.now();
      if (typeof this.onmidimessage === 'function') this.onmidimessage(event);
      this.dispatchEvent(event);
    }
  }

  const double = {
    sent: [],
    calls: 0,
    programs: { ...(options.programs || {}) },
    original: { ...(options.programs || {}) }, // what it held at the start
    editBuffer: options.editBuffer || null,
    dropped: [],
  };
  let storingUntil = 0;

  class FakeOutput extends FakePort {
    constructor(id, name, instrument) {
      super(id, name, 'output');
      this.instrument = instrument;
    }
    send(data, timestamp) {
      const call = double.calls++;
      if (this.state === 'disconnected') throw new DOMException('Port is disconnected', 'InvalidStateError');
      if (options.throwAt === call) throw new DOMException('The MIDI device refused the message', 'InvalidAccessError');
      if (options.stallAt === call) {
        const until = performance.now() + options.stallMs;
        while (performance.now() < until) { /* the page is held up */ }
      }
      const now = performance.now();
      const bytes = Array.from(data);
      const sendTime = Math.max(timestamp ?? now, now);
      double.sent.push({ bytes, timestamp, calledAt: now, sendTime });
      if (this.instrument) {
        store(bytes, sendTime);
        answer(bytes, sendTime);
      }
    }
  }

  // A whole Program Data or Edit Buffer Data message replaces what is held at its place,
  // unless the instrument is still storing the one before.
  function store(message, now) {
    if (message[0] !== 0xf0 || message[1] !== 0x01 || message[2] !== 0x30) return;
    const program = message[3] === 0x02 && message.length === 4690;
    const edit = message[3] === 0x03 && message.length === 4688;
    if (!program && !edit) return;
    if (now < storingUntil) {
      double.dropped.push(message);
      return;
    }
    storingUntil = now + (options.storeMs || 0);
    const place = message[4] + ':' + message[5];
    if (program && (options.neverStore || []).includes(place)) return;
    if (program) double.programs[place] = message;
    if (edit) double.editBuffer = message;
  }

  // The instrument answers a request after the request has gone out (at its send time, as
  // a port delivers it), from what it holds then, in pieces.
  function answer(request, sendTime) {
    if (options.silent || request[0] !== 0xf0 || request[1] !== 0x01 || request[2] !== 0x30) return;
    if (request[3] !== 0x05 && request[3] !== 0x06) return;
    const deliver = () => {
      let reply = double.editBuffer;
      if (request[3] === 0x05) {
        const place = request[4] + ':' + request[5];
        reply = (options.answerWith || {})[place] || double.programs[place];
      }
      if (!reply) return;
      for (let start = 0; start < reply.length; start += PIECE) {
        double.input.deliver(reply.slice(start, start + PIECE));
      }
    };
    const answerAt = sendTime + (options.answerMs || 0);
    if (options.answerMs) setTimeout(deliver, answerAt - performance.now());
    else whenDue(answerAt, deliver);
  }

  // Runs `work` once performance.now() reaches `time`, by messages to itself rather than a
  // timer, which a hidden tab would hold back for up to a second, as no MIDI port does.
  function whenDue(time, work) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      if (performance.now() < time) return channel.port2.postMessage(null);
      channel.port1.close();
      return work();
    };
    channel.port2.postMessage(null);
  }

  class FakeAccess extends EventTarget {
    constructor() {
      super();
      this.sysexEnabled = true;
      this.onstatechange = null;
      this.inputs = new Map();
      this.outputs = new Map();
    }
  }

  const access = new FakeAccess();
  double.input = new FakeInput('input-1', 'Prophet X Out');
  double.outputs = [new FakeOutput('output-1', 'Prophet X In', true), new FakeOutput('output-2', 'Other Synth', false)];
  access.inputs.set(double.input.id, double.input);
  for (const output of double.outputs) access.outputs.set(output.id, output);
  double.remove = (port) => {
    port.state = 'disconnected';
    (port.type === 'input' ? access.inputs : access.outputs).delete(port.id);
    const event = new Event('statechange');
    event.port = port;
    if (typeof access.onstatechange === 'function') access.onstatechange(event);
    access.dispatchEvent(event);
  };
  double.add = (port) => {
    port.state = 'connected';
    (port.type === 'input' ? access.inputs : access.outputs).set(port.id, port);
    const event = new Event('statechange');
    event.port = port;
    if (typeof access.onstatechange === 'function') access.onstatechange(event);
    access.dispatchEvent(event);
  };
  window.midiDouble = double;

  if (options.access === 'absent') {
    delete Navigator.prototype.requestMIDIAccess;
    delete navigator.requestMIDIAccess;
    return;
  }
  Object.defineProperty(navigator, 'requestMIDIAccess', {
    configurable: true,
    value: (request) => {
      double.requested = request;
      if (options.access === 'refused') return Promise.reject(new DOMException('denied', 'SecurityError'));
      return Promise.resolve(access);
    },
  });
}

module.exports = { installMidiDouble };
