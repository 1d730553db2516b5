// The owner's round trip on one page, with a double that acts as the instrument (it stores
// what it receives and answers requests from what it holds): fetch or record, renumber,
// send back; and the page's faults on the way, each from the state a user reaches it in.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const {
  chooseInTable, fixture, openFile, openPage, renumberNatively, renumberOnPage, shareBrowserAndFolder, tableRows,
} = require('./helpers');

const BLOCK = 4690;
const PORT = 'Prophet X In';
const shared = shareBrowserAndFolder();

const text = (page, id) => page.$eval('#' + id, (element) => element.textContent);
const isDisabled = (page, id) => page.$eval('#' + id, (element) => element.disabled);

function messagesOf(bytes) {
  const messages = [];
  for (let start = 0; start < bytes.length; start += BLOCK) {
    messages.push(Array.from(bytes.subarray(start, start + BLOCK)));
  }
  return messages;
}

// Bank U1 on the instrument: 128 programs, those of even number referring to U8.
function instrumentBank() {
  const file = fixture(shared.folder, 'u1.syx', '--repeat', '128', 'a34=8,b99=3', 'a34=2');
  const programs = {};
  messagesOf(fs.readFileSync(file)).forEach((message, index) => { programs['0:' + index] = message; });
  return { file, programs };
}

async function connect(page) {
  await page.click('#midi-connect');
  await page.waitForFunction(() => document.getElementById('midi-status').textContent.startsWith('Connected'));
}

async function requestBank(page, bank) {
  await page.selectOption('#request-bank', bank);
  await page.evaluate(() => { document.getElementById('request-status').textContent = ''; });
  await page.click('#request');
  await page.waitForFunction(() => document.getElementById('request-status').textContent !== '', null, { timeout: 20000 });
}

async function sendAll(page) {
  page.once('dialog', (dialog) => dialog.accept());
  await page.fill('#pause-ms', '0');
  await page.click('#send');
  await page.waitForFunction(() => /^(Verified|Nothing was sent|Sent \d+ messages? to|Sending stopped|Stopped|Message)/.test(
    document.getElementById('send-status').textContent), null, { timeout: 30000 });
  return text(page, 'send-status');
}

// The places of the double's memory, as {place: bytes}.
function memory(page) {
  return page.evaluate(() => window.midiDouble.programs);
}

// The instrument's memory after sending `native` (the native output of a renumbering of
// bank U1): every place holds the renumbered program.
function expectStored(stored, nativeBytes) {
  messagesOf(nativeBytes).forEach((message, index) => {
    assert.deepEqual(stored['0:' + index], message, 'U1 P' + (index + 1) + ' not as sent');
  });
}

describe('the round trip', () => {
  const starts = [
    {
      name: 'a fresh page: fetch U1',
      gather: async (page) => {
        await requestBank(page, 'U1');
        assert.equal(await text(page, 'request-status'), 'Received 128 of 128 programs.');
      },
      note: '',
    },
    {
      name: 'a fresh page: record a dump',
      gather: async (page, bytes) => {
        await page.click('#receive');
        await page.evaluate((all) => {
          for (let start = 0; start < all.length; start += 3000) window.midiDouble.input.deliver(all.slice(start, start + 3000));
        }, Array.from(bytes));
        await page.click('#stop-receive');
      },
      note: '',
    },
    {
      name: 'a file opened first, then fetch U1',
      gather: async (page) => {
        await openFile(page, fixture(shared.folder, 'first.syx', 'a34=5'));
        await requestBank(page, 'U1');
      },
      note: 'Closed first.syx; received.syx is open now.\n',
    },
  ];
  for (const { name, gather, note } of starts) {
    test(name + ', renumber U8 to U12, send back: the instrument holds the renumbered bank', async () => {
      const { file, programs } = instrumentBank();
      const page = await openPage(shared.browser, undefined, { programs });
      await connect(page);
      await gather(page, fs.readFileSync(file));
      await page.waitForFunction(() => document.getElementById('file-name').textContent === 'received.syx');
      assert.equal((await tableRows(page)).length, 128);
      assert.ok((await text(page, 'messages')).startsWith(note), await text(page, 'messages'));
      assert.equal(await isDisabled(page, 'renumber'), false, 'Renumber disabled for a received file');

      const receivedFile = path.join(shared.folder, 'received.syx');
      fs.copyFileSync(file, receivedFile);
      const native = renumberNatively(receivedFile, { from: 'U8', to: 'U12' });
      const result = await renumberOnPage(page, { from: 'U8', to: 'U12' });
      assert.equal(result.out, native.out);
      assert.ok(result.bytes.equals(native.bytes));
      // Only the 64 programs that the run changed go out, each backed up and read back.
      assert.equal(await sendAll(page), 'Verified 64 of 64 programs.');
      expectStored(await memory(page), native.bytes);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});

describe('a gathering that keeps nothing', () => {
  const cases = [
    {
      name: 'a recording of nothing',
      options: {},
      gather: async (page) => {
        await page.click('#receive');
        await page.click('#stop-receive');
      },
    },
    {
      name: 'a recording of another device only',
      options: {},
      gather: async (page) => {
        await page.click('#receive');
        await page.evaluate(() => window.midiDouble.input.deliver([0xf0, 0x7e, 0x00, 0x06, 0x02, 0x01, 0x30, 0x01, 0xf7]));
        await page.click('#stop-receive');
      },
      received: 'Received 0 messages (0 bytes). Left out 1 message of another device.',
    },
    {
      name: 'a request that is never answered',
      options: { silent: true },
      gather: (page) => requestBank(page, 'U3'),
      // A fetch's lines stand beside its Request button.
      line: 'request-status',
      received: 'The instrument does not answer: check the MIDI connection and that the instrument receives SysEx.',
    },
  ];
  for (const { name, options, gather, received, line = 'received' } of cases) {
    test(name + ' leaves the open file, its report and its link, and says nothing arrived', async () => {
      const page = await openPage(shared.browser, undefined, options);
      const input = fixture(shared.folder, 'kept.syx', 'a34=8', 'a34=8');
      await openFile(page, input);
      const before = await renumberOnPage(page, { from: 'U8', to: 'U12' });
      await connect(page);
      await gather(page);
      await page.waitForFunction((id) => document.getElementById(id).textContent.includes('Nothing arrived'), line);
      const want = (received ?? 'Received 0 messages (0 bytes).') +
        ' Nothing arrived from the instrument; kept.syx is still open.';
      assert.equal(await text(page, line), want);
      assert.equal(await text(page, 'file-name'), 'kept.syx');
      assert.equal(await text(page, 'report'), before.out);
      assert.equal(await page.$eval('#download', (link) => link.download), 'kept-renumbered.syx');
      assert.equal(await isDisabled(page, 'send'), false);
      assert.equal(await page.$('#save-received'), null);
      await page.context().close();
    });
  }
});

describe('what arrives', () => {
  test('answers of 7 bytes are no answers, but cut ones: only a whole program counts', async () => {
    const answerWith = {};
    for (let program = 0; program < 128; ++program) answerWith['0:' + program] = [0xf0, 0x01, 0x30, 0x02, 0, program, 0xf7];
    const page = await openPage(shared.browser, undefined, { answerWith });
    await connect(page);
    await requestBank(page, 'U1');
    assert.match(await text(page, 'request-status'), /^The instrument answered, but every answer came cut short: /);
    assert.equal(await page.$eval('#request-progress', (bar) => bar.value), 3);
    await page.context().close();
  });

  test('a message of another device between two programs is left out of received.syx', async () => {
    const file = fixture(shared.folder, 'two.syx', 'a34=8', 'a34=2');
    const bytes = fs.readFileSync(file);
    const page = await openPage(shared.browser, undefined, {});
    await connect(page);
    await page.click('#receive');
    await page.evaluate(([first, second]) => {
      window.midiDouble.input.deliver(first);
      window.midiDouble.input.deliver([0xf0, 0x7e, 0x00, 0x06, 0x02, 0x01, 0x30, 0x01, 0xf7]);
      window.midiDouble.input.deliver(second);
    }, [Array.from(bytes.subarray(0, BLOCK)), Array.from(bytes.subarray(BLOCK))]);
    await page.click('#stop-receive');
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'received.syx');
    assert.equal(await text(page, 'received'), 'Received 2 messages (9380 bytes). Left out 1 message of another device.');
    assert.equal((await tableRows(page)).length, 2);
    assert.equal(await text(page, 'messages'), '');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-received')]);
    assert.ok(fs.readFileSync(await download.path()).equals(bytes));
    await page.context().close();
  });
});

describe('sending', () => {
  // Header bytes of 0x80 and above read, renumber and save, but cannot go over MIDI; a
  // bank id of 12 or more is no bank of the instrument.
  const HIGH = ' holds a byte of 0x80 or above, which MIDI cannot carry inside a SysEx message: nothing was sent.';
  const cases = [
    { name: 'bank 0x85, program 0xF8 in the first', changes: [[4, 0x85], [5, 0xf8]], want: 'Message 1 of 2 (A2 P249)' + HIGH },
    { name: 'program 0xFE in the second', changes: [[BLOCK + 5, 0xfe]], want: 'Message 2 of 2 (U1 P255)' + HIGH },
    { name: 'bank id 12 in the second', changes: [[BLOCK + 4, 12]], want: 'Message 2 of 2 is for bank id 12, which the instrument does not have: nothing was sent.' },
  ];
  for (const { name, changes, want } of cases) {
    test('a file that cannot go to the instrument (' + name + '): nothing is sent, and the page says why', async () => {
      const bytes = Buffer.from(fs.readFileSync(fixture(shared.folder, 'plain.syx', 'a34=8', 'a34=8')));
      for (const [offset, value] of changes) bytes[offset] = value;
      const input = path.join(shared.folder, 'high.syx');
      fs.writeFileSync(input, bytes);
      const page = await openPage(shared.browser, undefined, {});
      await openFile(page, input);
      const result = await renumberOnPage(page, { from: 'U8', to: 'U12' });
      assert.equal(result.bytes.length, 9380);
      await connect(page);
      let asked = false;
      page.once('dialog', (dialog) => { asked = true; dialog.dismiss(); });
      await page.click('#send');
      await page.waitForFunction(() => document.getElementById('send-status').textContent !== '');
      assert.equal(await text(page, 'send-status'), want);
      assert.equal(asked, false, 'asked to send what cannot be sent');
      assert.deepEqual(await page.evaluate(() => window.midiDouble.sent), []);
      await page.context().close();
    });
  }
});

describe('the controls', () => {
  test('a change of From, To, Swap or a table row clears the result and disables Send', async () => {
    const page = await openPage(shared.browser, undefined, {});
    await connect(page);
    await openFile(page, path.resolve(__dirname, '..', '..', 'examples', 'demo.syx'));
    const changes = [
      (p) => p.selectOption('#from', 'U2'),
      (p) => p.selectOption('#to', 'U20'),
      (p) => p.check('#swap'),
      (p) => chooseInTable(p, 'U5', 'U6'),
    ];
    for (const change of changes) {
      await page.setChecked('#swap', false);
      await renumberOnPage(page, { from: 'U8', to: 'U12' });
      assert.equal(await isDisabled(page, 'send'), false);
      await change(page);
      assert.equal(await page.$('#download'), null);
      assert.equal(await text(page, 'report'), '');
      assert.equal(await text(page, 'messages'), '');
      assert.equal(await page.$('#report[data-status]'), null);
      assert.equal(await isDisabled(page, 'send'), true);
      await chooseInTable(page, 'U5', 'U5');
    }
    await page.context().close();
  });

  test('a chosen port that goes away is no choice until it comes back', async () => {
    const page = await openPage(shared.browser, undefined, {});
    await openFile(page, fixture(shared.folder, 'port.syx', 'a34=8'));
    await renumberOnPage(page, { from: 'U8', to: 'U12' });
    await connect(page);
    assert.equal(await page.$eval('#midi-out', (select) => select.value), 'output-1');
    await page.evaluate(() => window.midiDouble.remove(window.midiDouble.outputs[0]));
    assert.deepEqual(await page.$eval('#midi-out', (select) => [select.value, select.selectedOptions[0].textContent]),
      ['', '(none chosen)']);
    assert.equal(await isDisabled(page, 'send'), true);
    await page.evaluate(() => window.midiDouble.add(window.midiDouble.outputs[0]));
    assert.equal(await page.$eval('#midi-out', (select) => select.value), 'output-1');
    assert.equal(await isDisabled(page, 'send'), false);
    await page.context().close();
  });

  test('the same file name chosen again opens the file again', async () => {
    const page = await openPage(shared.browser);
    const input = fixture(shared.folder, 'again.syx', 'a34=8');
    await openFile(page, input);
    assert.equal((await tableRows(page))[0][2], 'U8, Factory');
    fixture(shared.folder, 'again.syx', 'a34=3', 'a34=4');
    await page.setInputFiles('#file', input);
    await page.waitForFunction(() => document.querySelectorAll('#presets tbody tr').length === 2);
    assert.equal((await tableRows(page))[0][2], 'U3, Factory');
    await page.context().close();
  });

  test('no pause but the instrument\'s at first; one above the largest is shown as the largest; the outcome is a live region', async () => {
    const page = await openPage(shared.browser);
    assert.deepEqual(await page.$eval('#pause-ms', (field) => [field.value, field.min, field.max, field.placeholder]),
      ['', '0', '2000', 'none']);
    await page.fill('#pause-ms', '5000');
    await page.$eval('#pause-ms', (field) => field.dispatchEvent(new Event('change')));
    assert.equal(await page.$eval('#pause-ms', (field) => field.value), '2000');
    assert.deepEqual(await page.$$eval('#report, #messages', (list) => list.map((element) => element.getAttribute('aria-live'))),
      ['polite', 'polite']);
    assert.deepEqual(await page.$$eval('#request-bank option', (list) => list.map((option) => option.value)),
      ['U1', 'U2', 'U3', 'U4', 'F1', 'F2', 'F3', 'F4', 'A1', 'A2', 'A3', 'A4', 'Every bank', 'Edit buffer']);
    await page.context().close();
  });

  test('a file too large for the page is refused before it is read, the open file stays', async () => {
    const page = await openPage(shared.browser);
    const small = fixture(shared.folder, 'small.syx', 'a34=8');
    await openFile(page, small);
    const large = path.join(shared.folder, 'huge.syx');
    fs.writeFileSync(large, '');
    fs.truncateSync(large, 1200 * 1000 * 1000); // sparse: nothing written
    await page.setInputFiles('#file', large);
    await page.waitForFunction(() => document.getElementById('messages').textContent !== '');
    assert.equal(await text(page, 'messages'), 'huge.syx is too large for this page: 1200000000 bytes, where the page holds files of up to 512 MiB (536870912 bytes). The command-line tool, sgrenum, renumbers files of any size.\n');
    assert.equal(await text(page, 'file-name'), 'small.syx');
    assert.equal((await tableRows(page)).length, 1);
    fs.rmSync(large);
    await page.context().close();
  });
});

describe('one task at a time', () => {
  // Each task held under way, and the controls of the others then disabled.
  const tasks = [
    {
      task: 'recording',
      start: (page) => page.click('#receive'),
      end: (page) => page.click('#stop-receive'),
      disabled: ['file', 'renumber', 'renumber-map', 'receive', 'request', 'send', 'cancel-send'],
      enabled: ['from', 'to', 'swap', 'map-U8', 'stop-receive'],
    },
    {
      task: 'requesting',
      options: { silent: true },
      start: (page) => page.click('#request'),
      end: (page) => page.waitForFunction(() => document.getElementById('request-status').textContent !== '', null, { timeout: 15000 }),
      disabled: ['file', 'renumber', 'renumber-map', 'receive', 'stop-receive', 'request', 'send', 'cancel-send'],
      enabled: ['from', 'to', 'swap', 'map-U8'],
    },
    {
      task: 'sending',
      start: async (page) => {
        page.once('dialog', (dialog) => dialog.accept());
        await page.fill('#pause-ms', '2000');
        await page.click('#send');
        // The send begins once the core has made its plan and the question is answered.
        await page.waitForFunction(() => !document.getElementById('cancel-send').disabled);
      },
      end: (page) => page.click('#cancel-send'),
      disabled: ['file', 'from', 'to', 'swap', 'map-U8', 'renumber', 'renumber-map', 'receive', 'stop-receive', 'request', 'send'],
      enabled: ['cancel-send'],
    },
  ];
  for (const { task, options, start, end, disabled, enabled } of tasks) {
    test('while ' + task + ': the others\' controls disabled, and enabled again after', async () => {
      const page = await openPage(shared.browser, undefined, options ?? {});
      await openFile(page, fixture(shared.folder, 'tasks.syx', 'a34=8', 'a34=8', 'a34=8'));
      await chooseInTable(page, 'U8', 'U9'); // before the run, which a change would clear
      await renumberOnPage(page, { from: 'U8', to: 'U12' });
      await connect(page);
      await start(page);
      const states = (ids) => page.evaluate((list) => list.map((id) => [id, document.getElementById(id).disabled]), ids);
      assert.deepEqual(await states(disabled), disabled.map((id) => [id, true]));
      assert.deepEqual(await states(enabled), enabled.map((id) => [id, false]));
      await end(page);
      await page.waitForFunction(() => !document.getElementById('file').disabled);
      assert.equal(await isDisabled(page, 'request'), false);
      assert.equal(await isDisabled(page, 'receive'), false);
      await page.context().close();
    });
  }
});
