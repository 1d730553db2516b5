// The group table: every group the open file's presets use, each with the group it
// becomes, run as `sgrenum -map` and compared with the native binary on the same bytes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const {
  chooseInTable, fixture, openFile, openPage, outputNameFor, runNative, runResult, shareBrowserAndFolder,
} = require('./helpers');

const shared = shareBrowserAndFolder();

const DEMO = path.resolve(__dirname, '..', '..', 'examples', 'demo.syx');

// The rows as [group, presets, chosen value, label], and the button's state.
function groupTable(page) {
  return page.evaluate(() => ({
    rows: Array.from(document.querySelectorAll('#group-map tbody tr'), (row) => {
      const select = row.querySelector('select');
      return [row.cells[0].textContent, row.cells[1].textContent, select.id, select.value,
        select.labels[0].textContent];
    }),
    disabled: document.getElementById('renumber-map').disabled,
  }));
}

// Sets each row of `choices` ({U8: 'U12'}), clicks the table's button and waits for the
// run's end.
async function renumberByTable(page, choices) {
  for (const [group, becomes] of Object.entries(choices)) {
    await chooseInTable(page, group, becomes);
  }
  await page.click('#renumber-map');
  return runResult(page);
}

function mapNatively(file, map) {
  const folder = path.dirname(file);
  const name = path.basename(file);
  const output = path.join(folder, outputNameFor(name));
  fs.rmSync(output, { force: true });
  const run = runNative(folder, ['-map', map, '-o', outputNameFor(name), '--', name]);
  run.bytes = fs.existsSync(output) ? fs.readFileSync(output) : null;
  fs.rmSync(output, { force: true });
  return run;
}

describe('the group table', () => {
  test('one row for each group in use, in the order of the groups line, on its own group', async () => {
    const page = await openPage(shared.browser);
    assert.deepEqual(await groupTable(page), { rows: [], disabled: true });
    assert.equal(await page.$eval('#group-map-place', (element) => element.hidden), true);

    const file = fixture(shared.folder, 'groups.syx', 'a34=41,a99=8,b34=9,b99=70', 'a34=8,b34=1',
      'edit:a34=0,a99=64', 'other:5c:325');
    await openFile(page, file);
    const table = await groupTable(page);
    assert.deepEqual(table, {
      rows: [
        ['Factory', '2', 'map-Factory', 'Factory', 'Factory becomes'],
        ['U1', '1', 'map-U1', 'U1', 'U1 becomes'],
        ['U8', '2', 'map-U8', 'U8', 'U8 becomes'],
        ['U9', '1', 'map-U9', 'U9', 'U9 becomes'],
        ['U32', '1', 'map-U32', 'U32', 'U32 becomes'],
        ['A1', '1', 'map-A1', 'A1', 'A1 becomes'],
      ],
      disabled: true,
    });
    // The same groups, in the same order, as the groups line names them (codes above 64 are
    // no group a run can name, so they have no row).
    const line = await page.$eval('#groups', (element) => element.textContent);
    assert.equal(line, 'Sample groups referenced: Factory in 2 presets, U1 in 1 presets, U8 in 2 presets, ' +
      'U9 in 1 presets, U32 in 1 presets, A1 in 1 presets, code 70 in 1 presets.');
    const values = await page.$eval('#map-U8', (select) => Array.from(select.options, (option) => option.value));
    const fromValues = await page.$eval('#from', (select) => Array.from(select.options, (option) => option.value));
    assert.deepEqual(values, fromValues);

    // The button follows the rows: on once one is changed, off again when it is set back.
    await chooseInTable(page, 'U9', 'U10');
    assert.equal((await groupTable(page)).disabled, false);
    await chooseInTable(page, 'U9', 'U9');
    assert.equal((await groupTable(page)).disabled, true);

    // A new file brings its own rows.
    await openFile(page, fixture(shared.folder, 'other.syx', 'a34=3,a99=3,b34=3,b99=3'));
    assert.deepEqual((await groupTable(page)).rows, [['U3', '1', 'map-U3', 'U3', 'U3 becomes']]);
    await page.context().close();
  });

  test('a group the file does not use is added by the last row, and runs like the others', async () => {
    const page = await openPage(shared.browser);
    await openFile(page, DEMO);
    const before = (await groupTable(page)).rows;
    assert.equal(await page.$eval('#group-map-count', (element) => element.textContent),
      ' (' + before.length + ' groups)');
    // Folded away until opened: none of its choices is a stop of the keyboard before then.
    assert.equal(await page.$eval('#group-map-place', (details) => details.open), false);
    await page.$eval('#group-map-place', (details) => { details.open = true; });
    const addable = await page.$eval('#map-add', (select) => Array.from(select.options, (option) => option.value));
    assert.equal(addable[0], '');
    assert.equal(addable.length, 1 + 65 - before.length);
    assert.ok(!before.some(([group]) => addable.includes(group)), 'a group in use offered again');

    await page.selectOption('#map-add', 'U20');
    const after = await groupTable(page);
    assert.deepEqual(after.rows, [...before, ['U20', '0', 'map-U20', 'U20', 'U20 becomes']]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'map-U20');
    assert.equal(await page.$eval('#map-add', (select) => select.value), '');
    assert.equal(await page.$eval('#map-add', (select) => Array.from(select.options).some((option) => option.value === 'U20')), false);
    assert.equal(await page.$eval('#group-map-count', (element) => element.textContent),
      ' (' + (before.length + 1) + ' groups)');

    // U8 and the unused U20 exchanged: the page's run is the command line's.
    const native = mapNatively(DEMO, 'U8=U20,U20=U8');
    assert.equal(native.status, 0, native.err);
    const result = await renumberByTable(page, { U8: 'U20', U20: 'U8' });
    assert.equal(result.out, native.out);
    assert.equal(result.err, native.err);
    assert.ok(result.bytes.equals(native.bytes), 'the saved file differs from the native output');
    await page.context().close();
  });

  const runs = [
    { name: 'two moves, the second into the first one\'s old group', file: () => DEMO, choices: { U8: 'U12', U2: 'U8' }, map: 'U2=U8,U8=U12' },
    { name: 'a swap', file: () => DEMO, choices: { U2: 'U8', U8: 'U2' }, map: 'U2=U8,U8=U2' },
    { name: 'a rotation with a merge', file: () => DEMO, choices: { U1: 'U2', U2: 'U8', U8: 'U1', U3: 'U9' }, map: null },
    {
      name: 'every message kind',
      file: () => fixture(shared.folder, 'mixed.syx', 'other:0f:40', 'a34=8,a99=2,b34=8,b99=8,namea=Tape',
        'edit:a34=8,a99=8,b34=41,b99=9,namea=Edited', 'other:1d:300', 'a34=2', 'other:5c:325'),
      choices: { A1: 'U8', U8: 'A1', U9: 'Factory' },
      map: null,
    },
  ];
  for (const { name, file, choices, map } of runs) {
    test(name + ': report, messages, status and bytes as `sgrenum -map`', async () => {
      const input = file();
      const page = await openPage(shared.browser);
      await openFile(page, input);
      // The page lists the changed rows in table order; the table's order is the groups line's.
      const rows = (await groupTable(page)).rows.map((row) => row[0]).filter((group) => group in choices);
      const words = map ?? rows.map((group) => group + '=' + choices[group]).join(',');
      const native = mapNatively(input, words);
      assert.equal(native.status, 0, native.err);
      const result = await renumberByTable(page, choices);
      assert.equal(result.out, native.out);
      assert.equal(result.err, native.err);
      assert.equal(result.status, native.status);
      assert.equal(result.downloadName, outputNameFor(path.basename(input)));
      assert.ok(result.bytes.equals(native.bytes), 'the saved file differs from the native output');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});
