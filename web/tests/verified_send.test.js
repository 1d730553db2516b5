// Sending that loses nothing, against an instrument double that drops a program arriving
// while it still stores the one before: the backup first, only the changed programs, the
// read-back and the resending, a cancel in each phase, and putting the backup back.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { describe, test } = require('node:test');
const {
  fixture, openFile, openPage, renumberNatively, renumberOnPage, shareBrowserAndFolder,
} = require('./helpers');

const BLOCK = 4690;
const PORT = 'Prophet X In';
const shared = shareBrowserAndFolder();

const text = (page, id) => page.$eval('#' + id, (element) => element.textContent);

function messagesOf(bytes, length = BLOCK) {
  const messages = [];
  for (let start = 0; start < bytes.length; start += length) messages.push(Array.from(bytes.subarray(start, start + length)));
  return messages;
}

// A bank of `count` programs of U1, every third referring to U8; what the instrument holds.
function bank(count, name = 'bank.syx') {
  const file = fixture(shared.folder, name, '--repeat', String(count), 'a34=8', 'a34=2', 'b99=3');
  const programs = {};
  messagesOf(fs.readFileSync(file)).forEach((message, index) => { programs['0:' + index] = message; });
  return { file, programs };
}

async function renumberedPage(options, count = 12, extra = {}) {
  const { file, programs } = bank(count);
  const page = await openPage(shared.browser, undefined, { programs, ...options });
  await openFile(page, file);
  const native = renumberNatively(file, { from: 'U8', to: 'U12' });
  await renumberOnPage(page, { from: 'U8', to: 'U12' });
  await page.click('#midi-connect');
  await page.waitForFunction(() => document.getElementById('midi-status').textContent.startsWith('Connected'));
  if (extra.pause !== undefined) await page.fill('#pause-ms', String(extra.pause));
  return { page, programs, native, file };
}

const END = /^(Verified|Nothing was sent|Stopped|Sending stopped|Sent \d+ messages? to)/;

async function send(page, button = '#send') {
  // The question comes once the core has made the plan; until then the status is the last
  // send's.
  const asked = new Promise((resolve) => page.once('dialog', (dialog) => {
    resolve(dialog.message());
    dialog.accept();
  }));
  await page.click(button);
  const question = await asked;
  await page.waitForFunction((end) => new RegExp(end).test(document.getElementById('send-status').textContent),
    END.source, { timeout: 60000 });
  return { question, status: await text(page, 'send-status') };
}

const programsSent = (page) => page.evaluate(() => window.midiDouble.sent
  .filter((entry) => entry.bytes.length === 4690).map((entry) => entry.bytes));
const memory = (page) => page.evaluate(() => window.midiDouble.programs);

describe('a verified send', () => {
  test('a slow instrument: backup first, the changed programs only, the lost ones resent', async () => {
    const { page, programs, native } = await renumberedPage({ storeMs: 150 }, 12, { pause: 100 });
    const { question, status } = await send(page);
    assert.equal(question, 'Send 4 messages to ' + PORT + '? Each program replaces the one stored at its place on the instrument; the page first saves what is there now.');
    assert.equal(status, 'Verified 4 of 4 programs.');
    const renumbered = messagesOf(native.bytes);
    const changed = [0, 3, 6, 9];
    // Every place holds the file's program: the sent ones renumbered, the others as before.
    const held = await memory(page);
    renumbered.forEach((message, index) => assert.deepEqual(held['0:' + index], message, 'U1 P' + (index + 1)));
    // The backup holds what the instrument held before at the places sent, in their order.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-backup')]);
    assert.match(download.suggestedFilename(), /^backup-\d{4}-\d\d-\d\d-\d{6}\.syx$/);
    const backup = fs.readFileSync(await download.path());
    assert.deepEqual(messagesOf(backup), changed.map((index) => programs['0:' + index]));
    // The changed programs go in file order, each read back before the next; a resend is
    // only of what the instrument dropped, right after it.
    const sent = await programsSent(page);
    const distinct = sent.filter((message, index) => index === 0 || JSON.stringify(message) !== JSON.stringify(sent[index - 1]));
    assert.deepEqual(distinct, changed.map((index) => renumbered[index]));
    const dropped = await page.evaluate(() => window.midiDouble.dropped.length);
    assert.ok(dropped > 0, 'the instrument dropped nothing: not the case this test is for');
    assert.equal(sent.length, 4 + dropped, 'resent ' + (sent.length - 4) + ' for ' + dropped + ' dropped');
    const progress = await page.$eval('#send-progress', (bar) => [bar.value, bar.max]);
    assert.equal(progress[0], progress[1]);
    await page.context().close();
  });

  test('#send-all: every message of the file, other messages too, only presets read back', async () => {
    const { file, programs } = bank(3, 'all.syx');
    const playlist = fixture(shared.folder, 'playlist.syx', 'other:5c:325');
    const withPlaylist = file.replace('all.syx', 'all-playlist.syx');
    fs.writeFileSync(withPlaylist, Buffer.concat([fs.readFileSync(file), fs.readFileSync(playlist)]));
    const page = await openPage(shared.browser, undefined, { programs });
    await openFile(page, withPlaylist);
    await renumberOnPage(page, { from: 'U8', to: 'U12' });
    await page.click('#midi-connect');
    await page.waitForFunction(() => document.getElementById('midi-status').textContent.startsWith('Connected'));
    await page.check('#send-all');
    const { question, status } = await send(page);
    assert.match(question, /^Send 4 messages to /);
    assert.equal(status, 'Verified 3 of 3 programs.');
    const sent = await page.evaluate(() => window.midiDouble.sent.map((entry) => entry.bytes.length));
    assert.equal(sent.filter((length) => length === 325).length, 1);
    assert.equal(sent.filter((length) => length === 4690).length, 3);
    await page.context().close();
  });

  test('a place the file holds twice: sent once, its last program, and the page says so', async () => {
    const file = fixture(shared.folder, 'twice.syx', 'prgm=0,a34=8,namea=First', 'prgm=1,a34=8', 'prgm=0,a34=8,namea=Second');
    const { programs } = bank(2, 'held.syx');
    const page = await openPage(shared.browser, undefined, { programs });
    await openFile(page, file);
    const native = renumberNatively(file, { from: 'U8', to: 'U12' });
    await renumberOnPage(page, { from: 'U8', to: 'U12' });
    await page.click('#midi-connect');
    await page.waitForFunction(() => document.getElementById('midi-status').textContent.startsWith('Connected'));
    const { question, status } = await send(page);
    assert.match(question, /^Send 2 messages to /);
    assert.equal(status, 'Verified 2 of 2 programs.');
    const renumbered = messagesOf(native.bytes);
    assert.deepEqual(await programsSent(page), [renumbered[1], renumbered[2]]);
    assert.deepEqual((await memory(page))['0:0'], renumbered[2]);
    assert.ok((await text(page, 'messages')).endsWith('U1 P1 is in the file 2 times: the last one is sent.\n'));
    await page.context().close();
  });

  test('a second click before the first one\'s question: one question, one send', async () => {
    const { page } = await renumberedPage({}, 6, { pause: 10 });
    let questions = 0;
    page.on('dialog', (dialog) => {
      questions += 1;
      dialog.accept();
    });
    await page.evaluate(() => {
      const send = document.getElementById('send');
      send.click();
      send.click();
    });
    await page.waitForFunction((end) => new RegExp(end).test(document.getElementById('send-status').textContent),
      END.source, { timeout: 60000 });
    assert.equal(await text(page, 'send-status'), 'Verified 2 of 2 programs.');
    assert.equal(questions, 1);
    assert.equal((await programsSent(page)).length, 2);
    await page.context().close();
  });

  test('a place that never keeps what it receives: the resends end, and the text names it', async () => {
    const { page } = await renumberedPage({ neverStore: ['0:3'] }, 6, { pause: 10 });
    const { status } = await send(page);
    assert.equal(status, 'Verified 1 of 2 programs. Not stored: U1 P4.');
    const sent = await programsSent(page);
    assert.equal(sent.length, 2 + 3, 'each program once and three resends of U1 P4');
    await page.context().close();
  });

  test('a backup in hand stays when the next send\'s backup fails', async () => {
    const { page } = await renumberedPage({}, 6, { pause: 10 });
    assert.equal((await send(page)).status, 'Verified 2 of 2 programs.');
    const first = await page.$eval('#save-backup', (link) => link.download);
    // The instrument stops answering; the next send stops at its backup.
    await page.evaluate(() => { window.midiDouble.input.deliver = () => {}; });
    assert.match((await send(page)).status, /^Nothing was sent: the instrument did not answer the backup request for U1 P1\.$/);
    assert.equal(await page.$eval('#save-backup', (link) => link.download), first);
    assert.equal(await page.$eval('#restore', (button) => button.disabled), false);
    await page.context().close();
  });

  test('an instrument that never answers: nothing of the file is sent, no backup offered', async () => {
    const { page } = await renumberedPage({ silent: true }, 3);
    const { status } = await send(page);
    assert.equal(status, 'Nothing was sent: the instrument did not answer the backup request for U1 P1.');
    assert.deepEqual(await programsSent(page), []);
    assert.equal(await page.evaluate(() => window.midiDouble.sent.length), 3, 'three tries of the first place');
    assert.equal(await page.$('#save-backup'), null);
    assert.equal(await page.$eval('#restore', (button) => button.disabled), true);
    await page.context().close();
  });

  const cancels = [
    { phase: 'the backup', options: { answerMs: 400 }, when: { length: 0, count: 1 }, want: /^Stopped before sending: nothing was sent\.$/, noBackup: true },
    { phase: 'sending', options: {}, pause: 500, when: { length: 4690, count: 1 }, want: /^Stopped after [1-3] of 4 messages\.$/ },
    // The four programs are each read back before the next: the last read-back request
    // is the eighth, after the backup's four.
    { phase: 'reading back', options: { answerMs: 300 }, pause: 10, when: { length: 7, count: 8 }, want: /^Stopped while reading back: [0-3] of 4 programs verified\.$/ },
  ];
  for (const { phase, options, pause, when, want, noBackup } of cancels) {
    test('a cancel during ' + phase + ': nothing handed to send() after it', async () => {
      const { page } = await renumberedPage(options, 12, { pause });
      page.once('dialog', (dialog) => dialog.accept());
      await page.click('#send');
      // Until `count` messages of `length` bytes (any, for 0) were handed over.
      await page.waitForFunction(({ length, count }) => window.midiDouble.sent
        .filter((entry) => length === 0 || entry.bytes.length === length).length >= count, when, { timeout: 30000 });
      await page.click('#cancel-send');
      await page.waitForFunction(() => /^Stopped/.test(document.getElementById('send-status').textContent));
      assert.match(await text(page, 'send-status'), want);
      const count = await page.evaluate(() => window.midiDouble.sent.length);
      await page.waitForTimeout(700);
      assert.equal(await page.evaluate(() => window.midiDouble.sent.length), count, 'sent after the stop');
      if (noBackup) assert.equal(await page.$('#save-backup'), null);
      assert.equal(await page.$eval('#send', (button) => button.disabled), false);
      await page.context().close();
    });
  }

  test('putting the backup back: the instrument holds what it held before', async () => {
    const { page, programs } = await renumberedPage({}, 6, { pause: 10 });
    assert.equal(await page.$eval('#restore', (button) => button.disabled), true);
    assert.equal((await send(page)).status, 'Verified 2 of 2 programs.');
    assert.notDeepEqual(await memory(page), programs);
    assert.equal(await page.$eval('#restore', (button) => button.disabled), false);
    const sentBefore = await page.evaluate(() => window.midiDouble.sent.length);
    const { question, status } = await send(page, '#restore');
    assert.match(question, /^Put back on Prophet X In the 2 programs that these places held before \d\d:\d\d:\d\d, when this page first sent to them\?$/);
    assert.equal(status, 'Verified 2 of 2 programs.');
    assert.deepEqual(await memory(page), programs);
    // No new backup: no request goes before the first program put back, and each program
    // is read back after it (a late answer may have its request asked again).
    const lengths = await page.evaluate((from) => window.midiDouble.sent.slice(from)
      .map((entry) => entry.bytes.length), sentBefore);
    const firstProgram = lengths.indexOf(4690);
    assert.ok(firstProgram >= 0, 'a program was put back');
    assert.equal(lengths.slice(0, firstProgram).filter((length) => length === 7).length, 0, 'a request before the first program');
    assert.ok(lengths.slice(firstProgram).filter((length) => length === 7).length >= 2, 'each program read back');
    await page.context().close();
  });

  test('putting the backup back without read-back: paced only, and the instrument holds it again', async () => {
    const { page, programs } = await renumberedPage({}, 6, { pause: 10 });
    assert.equal((await send(page)).status, 'Verified 2 of 2 programs.');
    await page.check('#no-read-back');
    const sentBefore = await page.evaluate(() => window.midiDouble.sent.length);
    const { question, status } = await send(page, '#restore');
    assert.match(question, /^Put back on Prophet X In the 2 programs that these places held before \d\d:\d\d:\d\d, when this page first sent to them\?$/);
    assert.equal(status, 'Sent 2 messages to ' + PORT + '.');
    assert.deepEqual(await memory(page), programs);
    assert.equal(await page.evaluate((from) => window.midiDouble.sent.length - from, sentBefore), 2, 'no request, no backup');
    await page.context().close();
  });

  test('a send without read-back after the originals are saved: no link again to them, and leaving asks nothing', async () => {
    const { page } = await renumberedPage({}, 30, { pause: 300 });
    const asked = [];
    page.on('dialog', (dialog) => {
      if (dialog.type() === 'beforeunload') asked.push(dialog.type());
    });
    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#send');
    await page.waitForFunction(() => window.midiDouble.sent.filter((entry) => entry.bytes.length === 4690).length >= 3,
      undefined, { timeout: 30000 });
    await page.click('#cancel-send');
    await page.waitForFunction(() => /^Stopped/.test(document.getElementById('send-status').textContent));
    await page.fill('#pause-ms', '10');
    assert.equal((await send(page)).status, 'Verified 10 of 10 programs.');
    // Both files saved: the second backup, and what the places held before the first send.
    await Promise.all([page.waitForEvent('download'), page.click('#save-backup')]);
    await Promise.all([page.waitForEvent('download'), page.click('#save-originals')]);
    const offered = await page.$eval('#save-originals', (link) => link.href);
    await page.check('#no-read-back');
    assert.equal((await send(page)).status, 'Sent 10 messages to ' + PORT + '.');
    // The same bytes are not offered again as if no file held them.
    assert.equal(await page.$eval('#save-originals', (link) => link.href), offered);
    await page.evaluate(() => { window.location.href = 'about:blank'; }).catch(() => {});
    await page.waitForTimeout(300);
    assert.deepEqual(asked, []);
    assert.equal(page.url(), 'about:blank');
    await page.context().close();
  });

  test('send, stop half-way, send again, put back: every place as before the first send', async () => {
    const { page, programs, native } = await renumberedPage({}, 30, { pause: 300 });
    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#send');
    await page.waitForFunction(() => window.midiDouble.sent.filter((entry) => entry.bytes.length === 4690).length >= 3,
      undefined, { timeout: 30000 });
    await page.click('#cancel-send');
    await page.waitForFunction(() => /^Stopped/.test(document.getElementById('send-status').textContent));
    assert.match(await text(page, 'send-status'), /^Stopped after \d+ of 10 messages\.$/);
    await page.fill('#pause-ms', '10');
    assert.equal((await send(page)).status, 'Verified 10 of 10 programs.');
    const renumbered = messagesOf(native.bytes);
    assert.deepEqual(await memory(page), Object.fromEntries(renumbered.map((message, index) => ['0:' + index, message])));
    // The second backup holds the half-written places; what is put back is what they held
    // before the first send, offered as a file of its own.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-originals')]);
    assert.match(download.suggestedFilename(), /^originals-\d{4}-\d\d-\d\d-\d{6}\.syx$/);
    const changed = [0, 3, 6, 9, 12, 15, 18, 21, 24, 27];
    assert.deepEqual(messagesOf(fs.readFileSync(await download.path())), changed.map((index) => programs['0:' + index]));
    const { question, status } = await send(page, '#restore');
    assert.match(question, /^Put back on Prophet X In the 10 programs that these places held before \d\d:\d\d:\d\d, when this page first sent to them\?$/);
    assert.equal(status, 'Verified 10 of 10 programs.');
    assert.deepEqual(await memory(page), programs);
    await page.context().close();
  });

  test('leaving the page mid-send, or with a backup no file holds, is asked first', async () => {
    const { page } = await renumberedPage({}, 12, { pause: 400 });
    const asked = [];
    page.on('dialog', (dialog) => {
      asked.push(dialog.type());
      dialog.type() === 'beforeunload' ? dialog.dismiss() : dialog.accept();
    });
    // What the page said beside the job's line as it was about to go, and that line.
    await page.evaluate(() => {
      window.leaveTexts = [];
      window.lineTexts = [];
      window.addEventListener('beforeunload', () => {
        window.leaveTexts.push(document.getElementById('leave-note')?.textContent);
        window.lineTexts.push(document.getElementById('send-status').textContent);
      });
    });
    const leave = async () => {
      await page.evaluate(() => { window.location.href = 'about:blank'; }).catch(() => {});
      await page.waitForTimeout(300);
    };
    const lastLeaveText = () => page.evaluate(() => window.leaveTexts.at(-1));
    await page.click('#send');
    await page.waitForFunction(() => window.midiDouble.sent.some((entry) => entry.bytes.length === 4690),
      undefined, { timeout: 30000 });
    await leave();
    assert.deepEqual(asked.filter((type) => type === 'beforeunload'), ['beforeunload']);
    assert.equal(await lastLeaveText(),
      'Leaving this page now stops the send half-way and loses the backup, which no file holds yet.');
    // The job's own line stays beside it.
    assert.match(await page.evaluate(() => window.lineTexts.at(-1)), /^Sent \d+ of 4 messages\.$/);
    await page.waitForFunction(() => /^Verified/.test(document.getElementById('send-status').textContent),
      undefined, { timeout: 60000 });
    // The send is over: the text beside its line says what leaving loses now.
    assert.equal(await text(page, 'leave-note'), 'Leaving this page now loses the backup, which no file holds yet.');
    // The backup is still only here.
    await leave();
    assert.equal(asked.filter((type) => type === 'beforeunload').length, 2);
    assert.equal(await lastLeaveText(), 'Leaving this page now loses the backup, which no file holds yet.');
    // Beside the job's last line, which stays as it was.
    assert.match(await text(page, 'send-status'), /^Verified/);
    assert.equal(await text(page, 'leave-note'), 'Leaving this page now loses the backup, which no file holds yet.');
    assert.equal(await page.$eval('#send-status', (line) => line.nextElementSibling.id), 'leave-note');
    // Saved: nothing is lost by leaving, the leave text goes, and nothing is asked.
    await Promise.all([page.waitForEvent('download'), page.click('#save-backup')]);
    assert.equal(await page.$('#leave-note'), null);
    await leave();
    assert.equal(asked.filter((type) => type === 'beforeunload').length, 2);
    assert.equal(page.url(), 'about:blank');
    await page.context().close();
  });

  test('the edit buffer: backed up, sent and read back as a place of its own', async () => {
    const file = fixture(shared.folder, 'edit.syx', 'edit:a34=8,namea=Now Playing');
    const before = fixture(shared.folder, 'edit-before.syx', 'edit:a34=1,namea=Was There');
    const page = await openPage(shared.browser, undefined, { editBuffer: Array.from(fs.readFileSync(before)) });
    await openFile(page, file);
    const native = renumberNatively(file, { from: 'U8', to: 'U12' });
    await renumberOnPage(page, { from: 'U8', to: 'U12' });
    await page.click('#midi-connect');
    await page.waitForFunction(() => document.getElementById('midi-status').textContent.startsWith('Connected'));
    assert.equal((await send(page)).status, 'Verified 1 of 1 programs.');
    assert.deepEqual(await page.evaluate(() => window.midiDouble.editBuffer), Array.from(native.bytes));
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-backup')]);
    assert.ok(fs.readFileSync(await download.path()).equals(fs.readFileSync(before)));
    await page.context().close();
  });

  test('without an input, only a send without backup or read-back', async () => {
    const { page } = await renumberedPage({}, 3);
    await page.evaluate(() => window.midiDouble.remove(window.midiDouble.input));
    assert.equal(await page.$eval('#send', (button) => button.disabled), true);
    await page.check('#no-read-back');
    assert.equal(await page.$eval('#send', (button) => button.disabled), false);
    const { question, status } = await send(page);
    assert.equal(question, 'Send 1 message to ' + PORT + '? Each program replaces the one stored at its place on the instrument.');
    assert.equal(status, 'Sent 1 message to ' + PORT + '.');
    assert.equal(await page.evaluate(() => window.midiDouble.sent.length), 1);
    await page.context().close();
  });
});
