// The sending keeps its pace in a hidden tab. Playwright keeps every page it drives visible
// (it emulates focus on each), so this case starts Chromium itself and drives the page over
// the DevTools protocol: the page under test is a tab in the background of another, its
// document.visibilityState is "hidden" and its own timers are throttled, and yet every
// message goes out at the pause, not at the throttled timers' once a second.
//
// Needs a WebSocket client: Node 22 has one, Node 20 with --experimental-websocket.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { installMidiDouble } = require('./midi_double');
const { caseFolder, fixture, pageUrl } = require('./helpers');

// The bank's size and the instrument's storing time; 128 and 150 give the figures of a slow
// instrument that drops a program sent while it stores the one before.
const PROGRAMS = Number(process.env.SGRENUM_HIDDEN_BANK || 24);
const STORE_MS = Number(process.env.SGRENUM_HIDDEN_STORE_MS || 0);
const PAUSE_MS = 100;

let chromium;
let port;
let folder;
let profile;
before(async () => {
  folder = caseFolder();
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sgrenum-chromium-'));
  chromium = spawn(process.env.CHROMIUM || '/usr/bin/chromium', [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--remote-debugging-port=0', '--user-data-dir=' + profile, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  port = await new Promise((resolve, reject) => {
    let said = '';
    chromium.stderr.on('data', (data) => {
      said += data;
      const match = /DevTools listening on ws:\/\/[^:]+:(\d+)\//.exec(said);
      if (match) resolve(match[1]);
    });
    chromium.on('exit', () => reject(new Error('Chromium ended: ' + said)));
  });
});
after(async () => {
  const ended = new Promise((resolve) => chromium.once('exit', resolve));
  // The whole process group: Chromium's helper processes write to the profile too.
  process.kill(-chromium.pid);
  await ended;
  fs.rmSync(folder, { recursive: true, force: true });
  // Chromium's helper processes may still be writing to the profile for a moment.
  fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

// The DevTools HTTP interface: its answer, as JSON where it is JSON.
const devtools = (route, method = 'GET') =>
  fetch('http://127.0.0.1:' + port + '/json/' + route, { method }).then((reply) => reply.text())
    .then((text) => (text.startsWith('{') || text.startsWith('[') ? JSON.parse(text) : text));

// One tab's DevTools connection: call(method, params), evaluate(expression).
async function attach(target) {
  const socket = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((resolve, reject) => {
    socket.onopen = resolve;
    socket.onerror = reject;
  });
  const pending = new Map();
  let nextId = 0;
  socket.onmessage = (message) => {
    const reply = JSON.parse(message.data);
    if (pending.has(reply.id)) pending.get(reply.id)(reply);
  };
  const call = (method, params = {}) => new Promise((resolve, reject) => {
    const id = ++nextId;
    pending.set(id, (reply) => (reply.error ? reject(new Error(method + ': ' + reply.error.message)) : resolve(reply.result)));
    socket.send(JSON.stringify({ id, method, params }));
  });
  const evaluate = async (expression) => {
    const reply = await call('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (reply.exceptionDetails) throw new Error(expression + ': ' + reply.exceptionDetails.text);
    return reply.result.value;
  };
  const until = async (expression, seconds = 20) => {
    const end = Date.now() + seconds * 1000;
    while (!(await evaluate(expression))) {
      if (Date.now() > end) throw new Error('timed out waiting for ' + expression);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  return { call, evaluate, until, close: () => socket.close() };
}

// How many turns a chain of setTimeout(0) makes in a second: hundreds when visible.
const TIMER_TURNS = 'new Promise((resolve) => { let turns = 0; const end = performance.now() + 1000;' +
  ' const turn = () => { turns++; if (performance.now() < end) setTimeout(turn, 0); else resolve(turns); };' +
  ' turn(); })';

// Sends the renumbered file (the question answered yes): backed up, sent, read back; returns
// the send times of the programs.
async function sendAll(page) {
  // Each send starts from the instrument's own programs, so that every program must be stored.
  // The status of the send before stays until this one has its plan: it is cleared here.
  await page.evaluate("window.midiDouble.programs = { ...window.midiDouble.original };" +
    " window.midiDouble.sent = []; window.midiDouble.dropped = []; window.confirm = () => true;" +
    " document.getElementById('send-status').textContent = '';" +
    " window.sendStarted = performance.now(); document.getElementById('send').click()");
  await page.until("document.getElementById('send-status').textContent === 'Verified " + PROGRAMS + ' of ' +
    PROGRAMS + " programs.'", PROGRAMS * 2);
  const whole = await page.evaluate('(performance.now() - window.sendStarted) / 1000');
  const programs = await page.evaluate('window.midiDouble.sent.filter((entry) => entry.bytes.length === 4690)' +
    '.map((entry) => [entry.bytes[5], entry.sendTime])');
  const lost = await page.evaluate('window.midiDouble.dropped.length');
  // Each program in turn, read back before the next, at the pause at least; a resend of one
  // that was lost right after it.
  const sent = programs.filter(([id], index) => index === 0 || programs[index - 1][0] !== id).map(([, time]) => time);
  assert.equal(sent.length, PROGRAMS);
  assert.equal(programs.length, PROGRAMS + lost);
  console.log('# ' + PROGRAMS + ' programs, storing ' + STORE_MS + ' ms: ' + lost + ' dropped and resent, ' +
    (programs.length - PROGRAMS) + ' resends; confirm to the verified text ' + whole.toFixed(2) + ' s');
  const gaps = sent.slice(1).map((time, index) => time - sent[index]);
  assert.ok(Math.min(...gaps) >= PAUSE_MS, 'a gap of ' + Math.min(...gaps) + ' ms');
  return { first: sent[0], last: sent[sent.length - 1], smallestGap: Math.min(...gaps) };
}

function schedule(name, times) {
  return name + ': ' + PROGRAMS + ' messages, the first sent at ' + times.first.toFixed(1) +
    ' ms, the last at ' + times.last.toFixed(1) + ' ms (' + ((times.last - times.first) / 1000).toFixed(2) +
    ' s later), smallest gap ' + times.smallestGap.toFixed(2) + ' ms';
}

test('a hidden tab: its timers throttled, every message still at the pause', async () => {
  const input = fixture(folder, 'bank.syx', '--repeat', String(PROGRAMS), 'a34=8');
  // The instrument holds the file's programs as they are before the renumbering.
  const bytes = fs.readFileSync(input);
  const programs = {};
  for (let index = 0; index < PROGRAMS; ++index) {
    programs['0:' + index] = Array.from(bytes.subarray(index * 4690, (index + 1) * 4690));
  }
  const tab = (await devtools('list')).find((target) => target.type === 'page');
  const page = await attach(tab);
  await page.call('Page.enable');
  await page.call('Page.addScriptToEvaluateOnNewDocument',
    { source: '(' + installMidiDouble.toString() + ')(' + JSON.stringify({ programs, storeMs: STORE_MS }) + ');' });
  await page.call('Page.navigate', { url: pageUrl });
  await page.until("document.getElementById('from')?.options.length === 65 && !document.body.classList.contains('busy')");

  const { result } = await page.call('Runtime.evaluate', { expression: "document.getElementById('file')" });
  await page.call('DOM.setFileInputFiles', { files: [input], objectId: result.objectId });
  await page.until("document.getElementById('file-name').textContent === 'bank.syx' && !document.body.classList.contains('busy')");
  await page.evaluate("document.getElementById('from').value = 'U8'; document.getElementById('to').value = 'U12'; document.getElementById('renumber').click()");
  await page.until("document.getElementById('report').dataset.status === '0'");
  await page.evaluate("document.getElementById('midi-connect').click()");
  await page.until("document.getElementById('midi-status').textContent.startsWith('Connected')");
  // A least pause of the owner's: what the throttled timers would stretch.
  await page.evaluate("document.getElementById('pause-ms').value = '" + PAUSE_MS + "'");
  const visibleTurns = await page.evaluate(TIMER_TURNS);

  // Another tab in front: this one is hidden, and its timers slow down.
  const other = await devtools('new?about:blank', 'PUT');
  await devtools('activate/' + other.id);
  await page.until("document.visibilityState === 'hidden'");
  const hiddenTurns = await page.evaluate(TIMER_TURNS);
  assert.ok(hiddenTurns <= 20 && visibleTurns >= 100,
    'timers not throttled: ' + hiddenTurns + ' turns a second hidden, ' + visibleTurns + ' visible');

  const hidden = await sendAll(page);
  assert.equal(await page.evaluate('document.visibilityState'), 'hidden');
  // At the pace: (PROGRAMS - 1) pauses, or storing times when longer, and a little; throttled
  // timers would take a second each.
  const seconds = (hidden.last - hidden.first) / 1000;
  const pace = Math.max(PAUSE_MS, 1.1 * STORE_MS);
  assert.ok(seconds < (PROGRAMS - 1) * pace / 1000 + 1, 'the sending took ' + seconds + ' s');
  console.log('# ' + schedule('hidden', hidden) + '; timers ' + hiddenTurns + ' turns a second hidden, ' +
    visibleTurns + ' visible');

  await devtools('activate/' + tab.id);
  await page.until("document.visibilityState === 'visible'");
  console.log('# ' + schedule('visible', await sendAll(page)));
  page.close();
});
