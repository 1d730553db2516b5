// What the page shows an owner at 375 and 1280 px: every column of the table reachable
// and said to scroll, the report within the screen, the last column whole with a library's
// names, the open file's name beside the file input, what the table shows after a run, and
// the instrument's lines: a lost input by its own name, and no port at all. Screenshots of
// each view go to SGRENUM_SHOTS (build/page-shots by default) to be looked at.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const { openFile, openPage, shareBrowserAndFolder } = require('./helpers');

const shared = shareBrowserAndFolder();
const ROOT = path.join(__dirname, '..', '..');
const DEMO = path.join(ROOT, 'examples', 'demo.syx');
const LIBRARY = path.join(ROOT, 'examples', 'library', 'px');
const MERGED = path.join(ROOT, 'examples', 'library', 'px-merged');
const SHOTS = process.env.SGRENUM_SHOTS || path.join(ROOT, 'build', 'page-shots');

// The whole page, and each part named by `parts` ({name: selector}) on its own.
async function shot(page, name, parts = {}) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png'), fullPage: true });
  for (const [part, selector] of Object.entries(parts)) {
    await page.locator(selector).screenshot({ path: path.join(SHOTS, name + '-' + part + '.png') });
  }
}

const text = (page, id) => page.$eval('#' + id, (element) => element.textContent);

async function chooseLibrary(page, id, folder) {
  await page.setInputFiles('#' + id, folder);
  await page.waitForFunction((statusId) => document.getElementById(statusId).textContent !== '' &&
    !document.body.classList.contains('busy'), id + '-status');
}

async function renumber(page) {
  await page.selectOption('#from', 'U8');
  await page.selectOption('#to', 'U12');
  await page.click('#renumber');
  await page.waitForFunction(() => document.getElementById('report').dataset.status !== undefined &&
    !document.body.classList.contains('busy'));
}

// Each last cell of the table's rows: its text whole (not cut by its width) and inside
// the frame's visible width.
function lastColumn(page) {
  return page.$eval('#presets', (table) => {
    const frame = table.parentElement.getBoundingClientRect();
    return Array.from(table.querySelectorAll('tbody tr')).map((row) => {
      const cell = row.lastElementChild;
      const box = cell.getBoundingClientRect();
      const lines = cell.children.length > 0 ? Array.from(cell.children) : [cell];
      return {
        text: cell.textContent,
        whole: lines.every((line) => line.scrollWidth <= line.clientWidth) &&
          cell.scrollHeight <= cell.clientHeight,
        inside: box.right <= frame.right + 1,
      };
    });
  });
}

describe('what the page shows', () => {
  test('375 px: the table says it scrolls and reaches every column; the report stays on the screen', async () => {
    const page = await openPage(shared.browser, { width: 375, height: 800 });
    assert.equal(await text(page, 'open-file-name'), 'no file open');
    await openFile(page, DEMO);
    assert.equal(await text(page, 'open-file-name'), 'Open now: demo.syx');
    // The browser's own words beside its button are not shown.
    assert.equal(await page.$eval('#file', (input) => getComputedStyle(input).color), 'rgba(0, 0, 0, 0)');
    assert.equal(await page.isVisible('#table-scrolls'), true);
    // The frame scrolls to Layer B's groups.
    const reach = await page.$eval('.table-frame', (frame) => {
      frame.scrollLeft = frame.scrollWidth;
      const last = frame.querySelector('thead th:last-child').getBoundingClientRect();
      return last.right <= frame.getBoundingClientRect().right + 1 && frame.scrollLeft > 0;
    });
    assert.equal(reach, true);
    await page.$eval('.table-frame', (frame) => { frame.scrollLeft = 0; });
    await renumber(page);
    const report = await page.$eval('#report', (element) => ({
      wide: element.scrollWidth, shown: element.clientWidth, text: element.textContent,
    }));
    assert.match(report.text, /CHANGED: U1 P5: LayerA: Tape Strings/);
    assert.ok(report.wide <= report.shown, report.wide + ' px of report in ' + report.shown);
    await shot(page, 'narrow-375', {
      open: '.start:first-child', table: 'section[aria-labelledby="presets-heading"]',
      report: '#report',
    });
    await page.context().close();
  });

  test('1280 px: the table fits, its last column whole with a library\'s names', async () => {
    const page = await openPage(shared.browser, { width: 1280, height: 900 });
    await chooseLibrary(page, 'library', LIBRARY);
    await openFile(page, DEMO);
    await shot(page, 'wide-1280-library', { table: 'section[aria-labelledby="presets-heading"]' });
    assert.equal(await page.isVisible('#table-scrolls'), false);
    const cells = await lastColumn(page);
    assert.equal(cells.length, 7);
    assert.match(cells[0].text, /^U3 /);
    for (const cell of cells) {
      assert.ok(cell.whole && cell.inside, JSON.stringify(cell));
    }
    // The README's picture: renumbered U8 to U12.
    await renumber(page);
    await shot(page, 'page-1280');
    await page.context().close();
  });

  test('after following by name, the table says it shows the file as opened; a new file clears that', async () => {
    const page = await openPage(shared.browser);
    await chooseLibrary(page, 'library-was', LIBRARY);
    await chooseLibrary(page, 'library', MERGED);
    await openFile(page, DEMO);
    assert.equal(await text(page, 'table-shows'), '');
    await page.click('#renumber-library');
    await page.waitForFunction(() => document.getElementById('report').dataset.status === '0' &&
      !document.body.classList.contains('busy'));
    assert.equal(await text(page, 'table-shows'),
      'The table shows demo.syx as it was opened, its instruments named by px-merged, not the ' +
      'result of this run: the report below says what changed.');
    await shot(page, 'followed-by-name', { table: 'section[aria-labelledby="presets-heading"]' });
    // Opened again, the table is the file and says nothing more.
    await openFile(page, DEMO);
    assert.equal(await text(page, 'table-shows'), '');
    await page.context().close();
  });

  test('no MIDI port at all: the controls say to connect the instrument, then to choose once one is there', async () => {
    const page = await openPage(shared.browser, undefined, {});
    await page.evaluate(() => {
      window.midiDouble.remove(window.midiDouble.input);
      for (const output of window.midiDouble.outputs) window.midiDouble.remove(output);
    });
    await page.click('#midi-connect');
    await page.waitForFunction(() => document.getElementById('midi-status').textContent !== '');
    assert.equal(await text(page, 'request-why'), 'Connect the instrument: there is no MIDI output');
    assert.equal(await text(page, 'receive-why'), 'Connect the instrument: there is no MIDI input');
    await shot(page, 'no-ports', { instrument: '.start:nth-child(2)' });
    await page.evaluate(() => window.midiDouble.add(window.midiDouble.outputs[0]));
    await page.waitForFunction(() => /input/.test(document.getElementById('request-why').textContent));
    assert.equal(await text(page, 'request-why'), 'Connect the instrument: there is no MIDI input');
    await page.evaluate(() => window.midiDouble.add(window.midiDouble.input));
    await page.waitForFunction(() => document.getElementById('request-why').textContent === '');
    assert.equal(await text(page, 'receive-why'), '');
    await page.context().close();
  });

  test('an input unplugged during a request is named by its own name', async () => {
    const page = await openPage(shared.browser, undefined, { answerMs: 400 });
    await page.click('#midi-connect');
    await page.waitForFunction(() => document.getElementById('request-why').textContent === '' &&
      !document.getElementById('request').disabled);
    await page.click('#request');
    await page.waitForFunction(() => window.midiDouble.sent.length >= 1);
    await page.evaluate(() => window.midiDouble.remove(window.midiDouble.input));
    await page.waitForFunction(() => /disconnected/.test(document.getElementById('request-status').textContent +
      document.getElementById('request-line').textContent), undefined, { timeout: 10000 });
    const said = await page.evaluate(() => document.getElementById('request-status').textContent +
      document.getElementById('request-line').textContent);
    assert.match(said, /: Prophet X Out was disconnected\./);
    await page.context().close();
  });
});
