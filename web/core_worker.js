// The worker's side of the page's core: it starts the core (createSgrenumCore, just above
// in sgrenum.js) and answers the page's calls, one at a time and in the order they came,
// each with {id, result} or {id, error}, after any {id, part} that the call hands over as
// it goes. The page's script (page.js) makes the calls; the work, and the memory of the
// open file, stay here, off the page's thread.
//
// The conversation with the instrument runs here too, through the core's one driver:
// what it does, the worker hands to the page as {midi: actions} (the sends to hand to the
// port, each confirmed with handed or refused, the texts and progress to show), and the
// worker's own timer, which a hidden tab does not slow down, wakes it when it asks, once
// the page has passed on the MIDI events it heard before. Times cross between the page's
// clock and this one in one place, `clock`.
//
// What crosses to the page is what it keeps: a run's output as a Blob (made here, so that
// the page's thread never copies it), and the core's other bytes as copies it made.

// The core's calls in JavaScript's values. Each of the core's exports (core_NAME) takes
// numbers and texts written into the core's memory for the call, and answers JSON text;
// the bytes it hands over stay in its memory, each named in the text by its slot.
function callsOf(module) {
  const text = (pointer) => module.UTF8ToString(pointer);
  const json = (pointer) => JSON.parse(text(pointer));
  // The memory is looked up at each use: it moves when it grows.
  const slot = (index) => {
    const start = module._core_slot_data(index);
    return module.HEAPU8.subarray(start, start + module._core_slot_size(index));
  };
  // Each text written into the core's memory for the call, and let go after it.
  function withTexts(texts, call) {
    const pointers = texts.map((each) => {
      const size = module.lengthBytesUTF8(each) + 1;
      const pointer = module._malloc(size);
      module.stringToUTF8(each, pointer, size);
      return pointer;
    });
    try {
      return call(...pointers);
    } finally {
      for (const pointer of pointers) module._free(pointer);
    }
  }
  const textOf = (value) => (typeof value === 'string' ? value : '');
  // What the conversation did: each action's bytes copied for the page to keep.
  function happened(pointer) {
    const answer = json(pointer);
    for (const action of answer.actions) {
      if ('bytes' in action) action.bytes = slot(action.bytes).slice();
    }
    return answer;
  }
  // A run's answer, with a view of its output when it made one.
  function runAnswer(pointer) {
    const { run, output } = json(pointer);
    run.output = output === null ? null : slot(output);
    return run;
  }
  return {
    facts: () => json(module._core_facts()),
    emptyListing: () => json(module._core_emptyListing()),
    sizeProblem: (name, size) => withTexts([name], (named) => json(module._core_sizeProblem(named, size))),
    // The file's bytes stay here, read by the core as it needs them, until the next file.
    openFile(name, bytes, onPresets) {
      module.readFile = (offset, pointer, size) =>
        module.HEAPU8.set(bytes.subarray(offset, offset + size), pointer);
      module.presetsPart = onPresets;
      return withTexts([name], (named) => text(module._core_openFile(named, bytes.length)));
    },
    prepareRun: () => module._core_prepareRun(),
    warmUp: () => module._core_warmUp(),
    runTool: (options) => withTexts([textOf(options.from), textOf(options.to), textOf(options.map)],
      (from, to, map) => runAnswer(module._core_runTool(from, to, options.swap === true, map))),
    // The paths one after another in one text, each ended by a zero byte.
    chooseLibrary: (role, paths) => withTexts([role, paths], (named, all) =>
      json(module._core_chooseLibrary(named, all, module.lengthBytesUTF8(paths)))),
    followByName: () => runAnswer(module._core_followByName()),
    pauseFrom: (pauseText) => withTexts([textOf(pauseText)], (given) => module._core_pauseFrom(given)),
    askToSend: (all, paced, portName) => withTexts([portName],
      (port) => json(module._core_askToSend(all, paced, port))),
    askToRestore: (portName) => withTexts([portName], (port) => json(module._core_askToRestore(port))),
    startJob: (options, now) => withTexts(
      [options.job, textOf(options.bank), textOf(options.pauseText), options.portName,
        textOf(options.inputName)],
      (job, bank, pauseText, port, input) => happened(module._core_startJob(job, bank, pauseText,
        options.cable === true, port, input, options.localMillis, now))),
    midiEvent(bytes, now, at) {
      const pointer = module._malloc(bytes.length);
      module.HEAPU8.set(bytes, pointer);
      try {
        return happened(module._core_midiEvent(pointer, bytes.length, now, at));
      } finally {
        module._free(pointer);
      }
    },
    wake: (now) => happened(module._core_wake(now)),
    stopJob: (now) => happened(module._core_stopJob(now)),
    handed: (now, id, at) => happened(module._core_handed(now, id, at)),
    refused: (now, id, reason) => withTexts([String(reason)],
      (given) => happened(module._core_refused(now, id, given))),
    portLost: (now, side) => withTexts([side], (given) => happened(module._core_portLost(now, given))),
  };
}

// The bytes of a text in base64. A plain loop: Uint8Array.from with a function for each
// of the core's 190,000 characters took 14-18 ms of the page's start, this one 2-5 ms
// (atob with it).
function fromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; ++index) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

// The core's WebAssembly, from sgrenumCoreWasm (gzip in base64, just above in sgrenum.js),
// compiled with the imports the core's glue gives; a failure ends the core's start.
let coreFailed = null;
const compileFailure = new Promise((resolve, reject) => { coreFailed = reject; });
function instantiateCore(imports, ready) {
  const zipped = fromBase64(sgrenumCoreWasm);
  const stream = new Blob([zipped]).stream().pipeThrough(new DecompressionStream('gzip'));
  new Response(stream).arrayBuffer()
    .then((wasm) => WebAssembly.instantiate(wasm, imports))
    .then((made) => ready(made.instance, made.module))
    .catch(coreFailed);
  return {};
}

// Started before it answers the first call.
const core = Promise.race([
  createSgrenumCore({ instantiateWasm: instantiateCore }),
  compileFailure,
]).then(callsOf);

// The page's performance.now() and this worker's start at different moments
// (performance.timeOrigin): the page tells its own with its first call.
const clock = {
  offset: 0, // the page's origin less this worker's, in milliseconds
  now: () => performance.now(),
  fromPage: (time) => time + clock.offset,
  toPage: (time) => time - clock.offset,
};

// The typed arrays of a value, whose memory moves to the page instead of being copied.
function transferables(value) {
  if (ArrayBuffer.isView(value)) return [value.buffer];
  if (value === null || typeof value !== 'object') return [];
  return Object.values(value).flatMap((inner) => (ArrayBuffer.isView(inner) ? [inner.buffer] : []));
}

let timer = null;

// Hands what the conversation did to the page, in page time, and sets the timer for when
// it wants to be woken.
function tell(happened) {
  clearTimeout(timer);
  timer = null;
  const actions = happened.actions;
  for (const action of actions) {
    if (action.type === 'send') action.at = clock.toPage(action.at);
  }
  if (actions.length > 0) self.postMessage({ midi: actions }, actions.flatMap(transferables));
  // The engine is woken only after every MIDI event the page heard before: the page is
  // asked, and answers with wake behind the events it has passed on already.
  if (happened.wakeAt !== null) {
    timer = setTimeout(() => self.postMessage({ midi: [{ type: 'wakeAsked' }] }),
      Math.max(0, happened.wakeAt - clock.now()));
  }
  return happened;
}

// A run's output, a view of the core's memory, as a Blob the page keeps. The report of a
// large one goes to the page first, as a part: the page lays it out while the Blob is made
// (some 40 ms for 94 MB), instead of after it. A small one's Blob takes less than the
// frame that a report of its own would be drawn in.
const EARLY_REPORT_BYTES = 8 * 1024 * 1024;
function withOutputBlob(result, part) {
  if (result.output !== null) {
    if (result.output.length >= EARLY_REPORT_BYTES) part({ out: result.out });
    result.output = new Blob([result.output], { type: 'application/octet-stream' });
  }
  return result;
}

// The calls with a way of their own; each takes the core and a way to hand over a part of
// its result, then the page's arguments. Any other call of the list is the core's own.
const CALLS = {
  facts(module, part, pageTimeOrigin) {
    clock.offset = pageTimeOrigin - performance.timeOrigin;
    return module.facts();
  },
  // The chosen file itself crosses to the worker, which reads it and keeps its bytes for
  // the core. The listing's presets go to the page in parts as they are listed, and the
  // listing itself as JSON text, for the page to parse.
  async openFile(module, part, file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    return module.openFile(file.name, bytes, part);
  },
  runTool(module, part, options) {
    return withOutputBlob(module.runTool(options), part);
  },
  followByName(module, part) {
    return withOutputBlob(module.followByName(), part);
  },
  startJob(module, part, options) {
    const { started, pause } = tell(module.startJob(options, clock.now()));
    return { started, pause };
  },
  midiEvent(module, part, bytes, pageTime) {
    tell(module.midiEvent(bytes, clock.now(), clock.fromPage(pageTime)));
  },
  // The page's answer to the timer's wakeAsked, behind the MIDI events it passed on.
  wake(module) {
    tell(module.wake(clock.now()));
  },
  stopJob(module) {
    tell(module.stopJob(clock.now()));
  },
  // The page handed a send to its port, to go out at `pageTime`, or the port refused it.
  handed(module, part, id, pageTime) {
    tell(module.handed(clock.now(), id, clock.fromPage(pageTime)));
  },
  refused(module, part, id, reason) {
    tell(module.refused(clock.now(), id, reason));
  },
  portLost(module, part, side) {
    tell(module.portLost(clock.now(), side));
  },
};

let queue = Promise.resolve();
function enqueue(work) {
  queue = queue.then(work).catch(() => {});
}

// The core's code is compiled by a first use (its warm-up, a run of its own), after the
// calls of the page's start (its facts, then the first listing) are answered: the page is
// ready meanwhile, and the first file, which comes after, waits for it in the queue.
let warmedUp = false;
function warmUpAfter(name) {
  if (warmedUp || name === 'facts') return;
  warmedUp = true;
  enqueue(async () => (await core).warmUp());
}

self.onmessage = (event) => {
  const { id, name, args } = event.data;
  enqueue(async () => {
    try {
      const part = (value) => self.postMessage({ id, part: value });
      const module = await core;
      const result = name in CALLS ? await CALLS[name](module, part, ...args) : module[name](...args);
      self.postMessage({ id, result: result === undefined ? null : result }, transferables(result));
    } catch (error) {
      self.postMessage({ id, error: String(error) });
    }
    warmUpAfter(name);
  });
};
