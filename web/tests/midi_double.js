// A Web MIDI double, installed in the page before its scripts run (page.addInitScript):
// navigator.requestMIDIAccess hands out fake ports. The fake outputs record every
// send(data, timestamp) with its send time (the later of the timestamp and the moment of
// the call); the fake input delivers midimessage events to both onmidimessage and
// addEventListener listeners; a fake instrument behind the output answers Program Dump and
// Edit Buffer Dump Requests from the programs it was given, in pieces of 1,024 bytes.
//
// installMidiDouble(options) runs in the page. options:
//   access: 'granted' (the default), 'refused', or 'absent' (no requestMIDIAccess at all)
//   programs: {"BANK:PROGRAM": [bytes...]} the instrument's Program Data messages
//   editBuffer: [bytes...] its Edit Buffer Data message
//   silent: true when the instrument never answers
//   throwAt: the number of the send() call (from 0) that throws
// window.midiDouble then holds: sent (the recorded sends), input (the fake input, with
// deliver(bytes)), outputs, and remove(port) to take a port away.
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

  const double = { sent: [], calls: 0 };

  class FakeOutput extends FakePort {
    constructor(id, name, instrument) {
      super(id, name, 'output');
      this.instrument = instrument;
    }
    send(data, timestamp) {
      const call = double.calls++;
      if (this.state === 'disconnected') throw new DOMException('Port is disconnected', 'InvalidStateError');
      if (options.throwAt === call) throw new DOMException('The MIDI device refused the message', 'InvalidAccessError');
      const now = performance.now();
      const bytes = Array.from(data);
      double.sent.push({ bytes, timestamp, calledAt: now, sendTime: Math.max(timestamp ?? now, now) });
      if (this.instrument) answer(bytes);
    }
  }

  // The instrument answers a request after the request has gone out, in pieces.
  function answer(request) {
    if (options.silent || request[0] !== 0xf0 || request[1] !== 0x01 || request[2] !== 0x30) return;
    let reply = null;
    if (request[3] === 0x05) reply = (options.programs || {})[request[4] + ':' + request[5]];
    if (request[3] === 0x06) reply = options.editBuffer;
    if (!reply) return;
    Promise.resolve().then(() => {
      for (let start = 0; start < reply.length; start += PIECE) {
        double.input.deliver(reply.slice(start, start + PIECE));
      }
    });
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
