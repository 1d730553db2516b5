// The worker's side of the page's core: it starts the core (createSgrenumCore, just above
// in sgrenum.js) and answers the page's calls, one at a time and in the order they came,
// each with {id, result} or {id, error}, after any {id, part} that the call hands over as
// it goes. The page's script (page.js) makes the calls; the work, and the memory of the
// open file, stay here, off the page's thread.
//
// What crosses to the page is what it keeps: a run's output as a Blob (made here, so that
// the page's thread never copies it), and the core's other bytes copied out of its memory,
// whose views last only until its next call.

// Started, and its code compiled by a first use, before it answers the first call.
const core = createSgrenumCore().then((module) => {
  module.warmUp();
  return module;
});

const copied = (view) => (view === null ? null : view.slice());

// Each call takes the core and a way to hand over a part of its result, then the page's
// arguments.
const CALLS = {
  facts: (module) => module.facts(),
  emptyListing: (module) => module.emptyListing(),
  sizeProblem: (module, part, name, size) => module.sizeProblem(name, size),
  // The chosen file itself crosses to the worker, which reads it and keeps its bytes for
  // the core. The listing's presets go to the page in parts as they are listed, and the
  // listing itself as JSON text, for the page to parse.
  async openFile(module, part, file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    return module.openFile(file.name, bytes, part);
  },
  prepareRun: (module) => module.prepareRun(),
  runTool(module, part, options) {
    const result = module.runTool(options);
    if (result.output !== null) {
      result.output = new Blob([result.output], { type: 'application/octet-stream' });
    }
    return result;
  },
  sendPlan(module, part, all) {
    const plan = module.sendPlan(all);
    plan.bytes = copied(plan.bytes);
    return plan;
  },
  restorePlan(module) {
    const plan = module.restorePlan();
    plan.bytes = copied(plan.bytes);
    return plan;
  },
  keepBackup: (module) => copied(module.keepBackup()),
  verified: (module, part, index) => module.verified(index),
  startGathering: (module) => module.startGathering(),
  awaitAnswer: (module, part, index) => module.awaitAnswer(index),
  receive: (module, part, bytes) => module.receive(bytes),
  finishGathering(module) {
    const result = module.finishGathering();
    result.received = copied(result.received);
    return result;
  },
  requestsFor: (module, part, bankName) => module.requestsFor(bankName),
};

// The typed arrays of a result, whose memory moves to the page instead of being copied.
function transferables(result) {
  if (ArrayBuffer.isView(result)) return [result.buffer];
  if (result === null || typeof result !== 'object') return [];
  return Object.values(result).filter((value) => ArrayBuffer.isView(value)).map((view) => view.buffer);
}

let queue = Promise.resolve();
self.onmessage = (event) => {
  const { id, name, args } = event.data;
  queue = queue.then(async () => {
    try {
      const part = (value) => self.postMessage({ id, part: value });
      const result = await CALLS[name](await core, part, ...args);
      self.postMessage({ id, result: result === undefined ? null : result }, transferables(result));
    } catch (error) {
      self.postMessage({ id, error: String(error) });
    }
  });
};
