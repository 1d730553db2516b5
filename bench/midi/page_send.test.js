// The time of a verified send of 128 changed programs on the page, to its MIDI double that
// stores each in 150 ms, with the pause at 100 ms: the same send as
// bench/midi/send_128.sh makes from the command line over JACK. Run from the repository:
//   SGRENUM=build/debug/sgrenum MAKE_FIXTURE=build/debug/tests/make_fixture \
//   MAKE_LIBRARY=build/debug/tests/make_library SGRENUM_PAGE=build/web \
//   node --test bench/midi/page_send.test.js
'use strict';

const fs = require('node:fs');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const {
  fixture, openFile, openPage, renumberOnPage, shareBrowserAndFolder,
} = require('../../web/tests/helpers');

const shared = shareBrowserAndFolder();
const ROUNDS = Number(process.env.ROUNDS || 3);

test('a verified send of 128 changed programs, storing 150 ms, pause 100', { timeout: 600000 }, async () => {
  const file = fixture(shared.folder, 'bank.syx', '--repeat', '128', 'a34=8');
  const bytes = fs.readFileSync(file);
  const programs = {};
  for (let index = 0; index < 128; index += 1) {
    programs['0:' + index] = Array.from(bytes.subarray(index * 4690, (index + 1) * 4690));
  }
  const times = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const page = await openPage(shared.browser, undefined, { programs, storeMs: 150 });
    await openFile(page, file);
    await renumberOnPage(page, { from: 'U8', to: 'U12' });
    await page.click('#midi-connect');
    await page.waitForFunction(() => document.getElementById('midi-status').textContent.startsWith('Connected'));
    await page.fill('#pause-ms', '100');
    page.once('dialog', (dialog) => dialog.accept());
    const started = Date.now();
    await page.click('#send');
    await page.waitForFunction(() => /^(Verified|Nothing|Stopped|Sending)/.test(
      document.getElementById('send-status').textContent), null, { timeout: 300000 });
    const seconds = (Date.now() - started) / 1000;
    const status = await page.$eval('#send-status', (element) => element.textContent);
    const sent = await page.evaluate(() => window.midiDouble.sent.filter((entry) => entry.bytes.length === 4690).length);
    assert.equal(status, 'Verified 128 of 128 programs.');
    times.push(seconds);
    console.log(`page: ${seconds.toFixed(2)} s, ${sent} programs sent, "${status}"`);
    await page.close();
  }
  times.sort((a, b) => a - b);
  console.log(`page: median ${times[Math.floor(times.length / 2)].toFixed(2)} s of ${ROUNDS}`);
});
