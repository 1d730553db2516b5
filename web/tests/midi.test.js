// The page and the instrument over Web MIDI, with a double of the browser's MIDI access
// (midi_double.js): connecting, sending a renumbered file at its pace, recording what the
// instrument sends and requesting a bank; what the page makes of the received bytes is
// compared with the native binary's listing of the same bytes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const {
  caseFolder, fixture, listingRows, openFile, openPage, renumberNatively,
  renumberOnPage, runNative, shareBrowserAndFolder, tableRows,
} = require('./helpers');

const BLOCK = 4690;
const PORT = 'Prophet X In';

const shared = shareBrowserAndFolder();

function messagesOf(bytes, length = BLOCK) {
  const messages = [];
  for (let start = 0; start < bytes.length; start += length) {
    messages.push(Array.from(bytes.subarray(start, start + length)));
  }
  return messages;
}

async function connect(page) {
  await page.click('#midi-connect');
  await page.waitForFunction(() => document.getElementById('midi-status').textContent !== '');
  return page.$eval('#midi-status', (element) => element.textContent);
}

const text = (page, id) => page.$eval('#' + id, (element) => element.textContent);

// A file of `count` programs referring to U8, renumbered on the page; the native output.
async function renumberedBank(page, count, name = 'bank.syx') {
  const input = fixture(shared.folder, name, '--repeat', String(count), 'a34=8,b99=3');
  const choice = { from: 'U8', to: 'U12' };
  const native = renumberNatively(input, choice);
  await openFile(page, input);
  const result = await renumberOnPage(page, choice);
  assert.equal(result.status, 0);
  return messagesOf(native.bytes);
}

// Clicks #send, answers the question, and returns the question asked. These cases send as
// to an instrument whose answers cannot reach the page: no backup, no read-back.
async function startSending(page) {
  await page.check('#no-read-back');
  let question = null;
  page.once('dialog', (dialog) => {
    question = dialog.message();
    dialog.accept();
  });
  await page.click('#send');
  await page.waitForFunction(() => document.getElementById('send-status').textContent !== '');
  return question;
}

function gaps(sent) {
  return sent.slice(1).map((entry, index) => entry.sendTime - sent[index].sendTime);
}

describe('connecting', () => {
  const cases = [
    { access: 'absent', want: 'This browser offers no MIDI access: save the file and send it with a SysEx librarian, as the README describes.' },
    { access: 'refused', want: "MIDI access was refused. Allow MIDI with SysEx for this page in the browser's site settings, then connect again." },
    { access: 'granted', want: 'Connected: 1 input, 2 outputs.' },
  ];
  for (const { access, want } of cases) {
    test('access ' + access + ': ' + want, async () => {
      const page = await openPage(shared.browser, undefined, { access });
      assert.equal(await page.evaluate(() => window.midiDouble.requested), undefined, 'asked on load');
      assert.equal(await connect(page), want);
      if (access === 'granted') {
        assert.deepEqual(await page.evaluate(() => window.midiDouble.requested), { sysex: true });
        const options = await page.$$eval('#midi-in option, #midi-out option',
          (list) => list.map((option) => [option.value, option.textContent]));
        assert.deepEqual(options, [['input-1', 'Prophet X Out'], ['output-1', 'Prophet X In'], ['output-2', 'Other Synth']]);
        await page.evaluate(() => window.midiDouble.remove(window.midiDouble.outputs[1]));
        assert.equal(await text(page, 'midi-status'), 'Connected: 1 input, 1 output.');
        assert.equal(await page.$$eval('#midi-out option', (list) => list.length), 1);
      }
      await page.context().close();
    });
  }
});

describe('sending', () => {
  test('a bank in order, one whole message a call, every gap at least the pause', async () => {
    const page = await openPage(shared.browser, undefined, {});
    const want = await renumberedBank(page, 12);
    assert.equal(await page.$eval('#send', (button) => button.disabled), true, 'enabled before connecting');
    await connect(page);
    assert.equal(await startSending(page), 'Send 12 messages to ' + PORT + '? Each program replaces the one stored at its place on the instrument.');
    assert.equal(await page.$eval('#send', (button) => button.disabled), true, 'enabled while sending');
    await page.waitForFunction(() => /^Sent [1-9]\d* of 12 messages\.$/.test(document.getElementById('send-status').textContent));
    await page.waitForFunction((port) => document.getElementById('send-status').textContent === 'Sent 12 messages to ' + port + '.', PORT, { timeout: 10000 });
    const sent = await page.evaluate(() => window.midiDouble.sent);
    assert.deepEqual(sent.map((entry) => entry.bytes), want);
    for (const gap of gaps(sent)) assert.ok(gap >= 100, 'a gap of ' + gap + ' ms');
    const progress = await page.$eval('#send-progress', (bar) => [bar.value, bar.max]);
    assert.deepEqual(progress, [12, 12]);
    await page.context().close();
  });

  test('a page held up while it hands a message over still keeps every gap', async () => {
    // While the page is held up, the core hands over the messages after it on time; each
    // goes out no sooner than the pause after the one before went out.
    const page = await openPage(shared.browser, undefined, { stallAt: 3, stallMs: 350 });
    const want = await renumberedBank(page, 12);
    await connect(page);
    await startSending(page);
    await page.waitForFunction((port) => document.getElementById('send-status').textContent === 'Sent 12 messages to ' + port + '.', PORT, { timeout: 10000 });
    const sent = await page.evaluate(() => window.midiDouble.sent);
    assert.deepEqual(sent.map((entry) => entry.bytes), want);
    for (const gap of gaps(sent)) assert.ok(gap >= 100, 'a gap of ' + gap + ' ms');
    await page.context().close();
  });

  test('with the cable pace: every gap at least the pause and the last message on the cable', async () => {
    const page = await openPage(shared.browser, undefined, {});
    await renumberedBank(page, 3, 'three.syx');
    await connect(page);
    await page.fill('#pause-ms', '50');
    await page.check('#cable-pace');
    await startSending(page);
    await page.waitForFunction(() => document.getElementById('send-status').textContent.startsWith('Sent 3 messages'), null, { timeout: 10000 });
    const sent = await page.evaluate(() => window.midiDouble.sent);
    for (const gap of gaps(sent)) assert.ok(gap >= 50 + BLOCK * 0.32, 'a gap of ' + gap + ' ms');
    await page.context().close();
  });

  const stops = [
    {
      name: 'a cancel in the middle: nothing handed over after it',
      options: {},
      stop: (page) => page.click('#cancel-send'),
      want: (sent) => 'Stopped after ' + sent + ' of 12 messages.',
    },
    {
      name: 'the port removed in the middle',
      options: {},
      stop: (page) => page.evaluate(() => window.midiDouble.remove(window.midiDouble.outputs[0])),
      want: (sent) => 'Sending stopped after ' + sent + ' of 12 messages: ' + PORT + ' was disconnected.',
    },
    {
      name: 'a send() that throws',
      options: { throwAt: 3 },
      stop: () => {},
      want: (sent) => 'Sending stopped after ' + sent + ' of 12 messages: The MIDI device refused the message',
    },
  ];
  for (const { name, options, stop, want } of stops) {
    test(name, async () => {
      const page = await openPage(shared.browser, undefined, options);
      await renumberedBank(page, 12);
      await connect(page);
      await page.fill('#pause-ms', '250');
      await startSending(page);
      await page.waitForFunction(() => window.midiDouble.sent.length >= 3);
      await stop(page);
      await page.waitForFunction(() => /stopped|Stopped/.test(document.getElementById('send-status').textContent));
      const sent = await page.evaluate(() => window.midiDouble.sent.length);
      assert.ok(sent >= 3 && sent < 12, sent + ' sent');
      assert.equal(await text(page, 'send-status'), want(sent));
      await page.waitForTimeout(600);
      assert.equal(await page.evaluate(() => window.midiDouble.sent.length), sent, 'sent after the stop');
      assert.equal(await page.$eval('#send-progress', (bar) => bar.value), sent);
      await page.context().close();
    });
  }
});

describe('receiving', () => {
  test('messages in pieces, with real-time bytes, notes, clock and a broken message: listed as -l lists them', async () => {
    const file = fixture(shared.folder, 'sent.syx', 'bank=2,prgm=5,a34=8,namea=Piece One', 'other:5c:325',
      'edit:a34=41,namea=Edited', 'bank=0,prgm=0,a34=70');
    const bytes = fs.readFileSync(file);
    const whole = [bytes.subarray(0, BLOCK), bytes.subarray(BLOCK, BLOCK + 325),
      bytes.subarray(BLOCK + 325, BLOCK + 325 + 4688), bytes.subarray(BLOCK + 325 + 4688)];
    // What the port delivers: clock inside the messages, a note and a controller between
    // them, and a message broken by the start of the next.
    const stream = [0x90, 0x3c, 0x64];
    const withClock = (message) => {
      const out = [];
      message.forEach((byte, index) => {
        out.push(byte);
        if (index % 700 === 3) out.push(0xf8);
      });
      return out;
    };
    stream.push(...withClock(whole[0]), 0xb0, 0x07, 0x7f, 0xf8);
    stream.push(...whole[1].subarray(0, 40));
    stream.push(...withClock(whole[1]), 0xfe, ...withClock(whole[2]), 0x80, 0x3c, 0x00, ...whole[3]);
    const pieces = [1, 7, 1024, 3000, 5];
    const events = [];
    for (let start = 0, turn = 0; start < stream.length; ++turn) {
      const size = pieces[turn % pieces.length];
      events.push(stream.slice(start, start + size));
      start += size;
    }

    const page = await openPage(shared.browser, undefined, {});
    await connect(page);
    await page.click('#receive');
    await page.evaluate((list) => {
      for (const event of list) window.midiDouble.input.deliver(event);
    }, events);
    const kept = Buffer.concat(whole);
    assert.equal(await text(page, 'received'), 'Received 4 messages (' + kept.length + ' bytes). Dropped 1 broken message.');
    await page.click('#stop-receive');
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'received.syx');

    const receivedFolder = caseFolder();
    fs.writeFileSync(path.join(receivedFolder, 'received.syx'), kept);
    const native = runNative(receivedFolder, ['-l', 'received.syx']);
    assert.deepEqual(await tableRows(page), listingRows(native.out));
    assert.equal(await text(page, 'messages'), native.err);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-received')]);
    assert.equal(download.suggestedFilename(), 'received.syx');
    assert.ok(fs.readFileSync(await download.path()).equals(kept), 'saved bytes differ from those received');
    fs.rmSync(receivedFolder, { recursive: true, force: true });
    await page.context().close();
  });
});

describe('recording at the limit', () => {
  test('64 MiB: the recording stops by itself and says so', async () => {
    const page = await openPage(shared.browser, undefined, {});
    await connect(page);
    await page.click('#receive');
    // Messages of the instrument of 1 MiB each, made in the page: 64 fill the limit, the
    // 65th is not kept.
    await page.evaluate(() => {
      const message = new Uint8Array(1024 * 1024).fill(0x11);
      message.set([0xf0, 0x01, 0x30, 0x11]);
      message[message.length - 1] = 0xf7;
      for (let count = 0; count < 66; ++count) window.midiDouble.input.deliver(message);
    });
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'received.syx');
    assert.equal(await text(page, 'received'),
      'Received 64 messages (67108864 bytes). Recording stopped by itself at 64 MiB.');
    assert.equal(await page.$eval('#stop-receive', (button) => button.disabled), true);
    await page.context().close();
  });
});

describe('requesting', () => {
  function bankPrograms(bankId, skip) {
    const file = fixture(shared.folder, 'bank' + bankId + '.syx', '--repeat', '128', 'bank=' + bankId + ',a34=8');
    const programs = {};
    messagesOf(fs.readFileSync(file)).forEach((message, index) => {
      if (index !== skip) programs[bankId + ':' + index] = message;
    });
    return { file, programs };
  }

  test('a bank from an instrument that answers, one program missing', async () => {
    const { programs } = bankPrograms(1, 6);
    const page = await openPage(shared.browser, undefined, { programs });
    await connect(page);
    await page.selectOption('#request-bank', 'U2');
    const started = Date.now();
    await page.click('#request');
    await page.waitForFunction(() => document.getElementById('request-status').textContent !== '', null, { timeout: 15000 });
    const seconds = (Date.now() - started) / 1000;
    assert.equal(await text(page, 'request-status'), 'Received 127 of 128 programs. Missing: U2 P7');
    // The place that did not answer is asked for twice more, after the bank's last.
    assert.deepEqual(await page.$eval('#request-progress', (bar) => [bar.value, bar.max]), [130, 130]);
    const requests = await page.evaluate(() => window.midiDouble.sent.map((entry) => entry.bytes));
    assert.equal(requests.length, 130);
    for (const index of [6, 128, 129]) assert.deepEqual(requests[index], [0xf0, 0x01, 0x30, 0x05, 1, 6, 0xf7]);
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'received.syx');
    const receivedFolder = caseFolder();
    const answered = Object.values(programs).map((message) => Buffer.from(message));
    fs.writeFileSync(path.join(receivedFolder, 'received.syx'), Buffer.concat(answered));
    const native = runNative(receivedFolder, ['-l', 'received.syx']);
    assert.deepEqual(await tableRows(page), listingRows(native.out));
    fs.rmSync(receivedFolder, { recursive: true, force: true });
    // The fetch's last line and its link stand beside Request, in the first section: the
    // recording's line stays empty, and its progress line is gone.
    assert.equal(await page.$eval('#save-fetched', (link) => [link.parentElement.id, link.textContent].join(': ')),
      'save-fetched-place: Save received.syx');
    assert.equal(await page.$eval('#save-fetched-place', (place) => place.closest('section').id ||
      place.closest('section').getAttribute('aria-labelledby')), 'open-heading');
    assert.equal(await text(page, 'received'), '');
    assert.equal(await text(page, 'request-line'), '');
    assert.equal(await page.$('#save-received'), null);
    console.log('# a bank of 128 requested in ' + seconds.toFixed(2) + ' s (one unanswered, asked three times)');
    await page.context().close();
  });

  // The places a fetch missed are offered as the tool names them; one click asks for those
  // alone, and a fetch that gets them all offers nothing more. Meanwhile another job holds
  // the offer as it holds Request.
  test('a fetch that missed places offers to request them, and that request gets them', async () => {
    const { programs } = bankPrograms(1, -1);
    const held = { ...programs };
    const missing = {};
    for (const index of [19, 20, 40]) {
      missing['1:' + index] = programs['1:' + index];
      delete held['1:' + index];
    }
    const page = await openPage(shared.browser, undefined, { programs: held });
    await connect(page);
    assert.equal(await page.$('#request-missing'), null, 'offered before any fetch');
    await page.selectOption('#request-bank', 'U2');
    await page.click('#request');
    await page.waitForFunction(() => document.getElementById('request-status').textContent !== '', null, { timeout: 15000 });
    assert.equal(await text(page, 'request-status'), 'Received 125 of 128 programs. Missing: U2 P20-P21, U2 P41');
    assert.equal(await text(page, 'request-missing'), 'Request what is missing: U2 P20-P21, U2 P41');
    const disabled = () => page.$eval('#request-missing', (button) => button.disabled);
    assert.equal(await disabled(), false);
    await page.click('#receive');
    assert.equal(await disabled(), true, 'enabled while recording');
    await page.click('#stop-receive');
    await page.waitForFunction(() => !document.getElementById('request-missing').disabled);

    await page.evaluate((places) => Object.assign(window.midiDouble.programs, places), missing);
    const asked = await page.evaluate(() => window.midiDouble.sent.length);
    await page.click('#request-missing');
    assert.equal(await page.$('#request-missing'), null, 'offered while it is requested');
    await page.waitForFunction(() => document.getElementById('request-status').textContent !== '', null, { timeout: 15000 });
    assert.equal(await text(page, 'request-status'), 'Received 3 of 3 programs.');
    const requests = await page.evaluate((from) => window.midiDouble.sent.slice(from).map((entry) => entry.bytes), asked);
    assert.deepEqual(requests, [19, 20, 40].map((program) => [0xf0, 0x01, 0x30, 0x05, 1, program, 0xf7]));
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'received.syx');
    assert.deepEqual((await tableRows(page)).map((row) => row[0]), ['U2 P20', 'U2 P21', 'U2 P41']);
    assert.equal(await page.$('#request-missing'), null, 'offered after a fetch that missed nothing');
    await page.context().close();
  });

  test('an instrument that never answers: three requests, then the text', async () => {
    const page = await openPage(shared.browser, undefined, { silent: true });
    await connect(page);
    await page.selectOption('#request-bank', 'A4');
    await page.click('#request');
    await page.waitForFunction(() => document.getElementById('request-status').textContent !== '', null, { timeout: 15000 });
    assert.equal(await text(page, 'request-status'), 'The instrument does not answer: check the MIDI connection and that the instrument receives SysEx. Nothing arrived from the instrument.');
    assert.equal(await page.evaluate(() => window.midiDouble.sent.length), 3);
    assert.equal(await page.$eval('#request-progress', (bar) => bar.value), 3);
    await page.context().close();
  });

  test('stopping a request: what came so far is open, and the line says how much', async () => {
    const { programs } = bankPrograms(2, -1);
    const page = await openPage(shared.browser, undefined, { programs, answerMs: 200 });
    await connect(page);
    assert.equal(await page.$eval('#stop-request', (button) => button.disabled), true, 'enabled before requesting');
    await page.selectOption('#request-bank', 'U3');
    await page.click('#request');
    assert.equal(await page.$eval('#stop-request', (button) => button.disabled), false);
    await page.waitForFunction(() => window.midiDouble.sent.length >= 3);
    await page.click('#stop-request');
    await page.waitForFunction(() => document.getElementById('request-status').textContent !== '');
    const status = await text(page, 'request-status');
    const came = Number(/^Stopped: received (\d+) of 128 programs\.$/.exec(status)?.[1]);
    assert.ok(came >= 2 && came < 128, status);
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'received.syx');
    assert.equal((await tableRows(page)).length, came);
    const asked = await page.evaluate(() => window.midiDouble.sent.length);
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.midiDouble.sent.length), asked, 'asked after the stop');
    assert.equal(await page.$eval('#stop-request', (button) => button.disabled), true);
    assert.equal(await page.$eval('#request', (button) => button.disabled), false);
    await page.context().close();
  });

  test('every bank: the whole instrument in one job, its progress over 1,536, stopped', async () => {
    const { programs } = bankPrograms(0, -1);
    const page = await openPage(shared.browser, undefined, { programs, answerMs: 100 });
    await connect(page);
    const banks = await page.$$eval('#request-bank option', (options) => options.map((option) => option.value));
    assert.deepEqual(banks.slice(-2), ['Every bank', 'Edit buffer']);
    await page.selectOption('#request-bank', 'Every bank');
    await page.click('#request');
    await page.waitForFunction(() => window.midiDouble.sent.length >= 3);
    assert.equal(await page.$eval('#request-progress', (bar) => bar.max), 1536);
    await page.click('#stop-request');
    await page.waitForFunction(() => document.getElementById('request-status').textContent !== '');
    const status = await text(page, 'request-status');
    const came = Number(/^Stopped: received (\d+) of 1536 programs\.$/.exec(status)?.[1]);
    assert.ok(came >= 2 && came < 128, status);
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'received.syx');
    assert.equal((await tableRows(page)).length, came);
    await page.context().close();
  });

  test('the edit buffer', async () => {
    const file = fixture(shared.folder, 'edit.syx', 'edit:a34=8,namea=Now Playing');
    const page = await openPage(shared.browser, undefined, { editBuffer: Array.from(fs.readFileSync(file)) });
    await connect(page);
    await page.selectOption('#request-bank', 'Edit buffer');
    await page.click('#request');
    await page.waitForFunction(() => document.getElementById('request-status').textContent !== '');
    assert.equal(await text(page, 'request-status'), 'Received the edit buffer.');
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'received.syx');
    assert.equal((await tableRows(page))[0][0], 'Edit buffer');
    await page.context().close();
  });
});
