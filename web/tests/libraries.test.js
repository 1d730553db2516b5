// The instrument libraries on the page: the folders chosen, the table's instrument names and
// "Follow instruments by name", each compared with the native binary on the same files and
// libraries (-l -lib, -lib-was -lib).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const {
  caseFolder, fixture, library, listingRows, openFile, openPage, outputNameFor, runNative,
  runResult, tableRows, shareBrowserAndFolder,
} = require('./helpers');

const shared = shareBrowserAndFolder();

// Programs whose references are in both libraries, in one of them, and in neither.
function programs(folder) {
  return fixture(folder, 'lib.syx',
    'a34=8,a35=0,a36=13,a99=41,a100=1,a101=13,b34=0,b35=0,b36=1,b99=8,b100=7,b101=13,namea=Quartet',
    'edit:a34=41,a35=0,a36=13,a99=3,a100=2,a101=20,b34=0,b35=0,b36=1,b99=0,b100=0,b101=1,namea=Edit',
    'other:5c:325',
    'a34=3,a35=7,a36=1,a99=0,a100=0,a101=1,b34=0,b35=0,b36=1,b99=0,b100=0,b101=1,namea=Elsewhere');
}

// U9's strings merged into U8's, where Tuba is gone.
function libraries(folder) {
  library(folder, 'old', 'u07/14=Cello,Viola', 'u08/14=Arco,Tuba', 'f00/02=Sub|Bass');
  library(folder, 'new', 'u07/14=Arco,Cello,Viola', '--drive', 'f00/02=Sub|Bass');
}

// The table's rows as -l -lib lists them: each reference's group, then its instrument's
// name or, where the library has none, its category and number, as the command line says.
function namedRows(out) {
  const rows = listingRows(out.split('\n').filter((line) => !line.startsWith('        ')).join('\n'));
  const references = out.split('\n').filter((line) => line.startsWith('        Layer'))
    .map((line) => {
      const [, place, name] = /^ {8}Layer[AB] [12]: (.+?)(?:: (.+)| \(not in the library\))$/.exec(line);
      const [group, ...categoryAndNumber] = place.split(' ');
      return group + ' ' + (name ?? categoryAndNumber.join(' ') + ' (not in the library)');
    });
  return rows.map((row, index) => {
    const four = references.slice(index * 4, index * 4 + 4);
    return [row[0], row[1], four.slice(0, 2).join(', '), row[3], four.slice(2).join(', ')];
  });
}

async function chooseLibrary(page, id, folder) {
  await page.setInputFiles('#' + id, folder);
  await page.waitForFunction((statusId) => document.getElementById(statusId).textContent !== '' &&
    !document.body.classList.contains('busy'), id + '-status');
  return page.$eval('#' + id + '-status', (element) => element.textContent);
}

function enabled(page, id) {
  return page.$eval('#' + id, (element) => !element.disabled);
}

function followNatively(folder, file) {
  const name = path.basename(file);
  const output = path.join(folder, outputNameFor(name));
  fs.rmSync(output, { force: true });
  const run = runNative(folder, ['-lib-was', 'old', '-lib', 'new', '-o', outputNameFor(name), '--', name]);
  run.bytes = fs.existsSync(output) ? fs.readFileSync(output) : null;
  fs.rmSync(output, { force: true });
  return run;
}

describe('instrument libraries', () => {
  test('the table names the instruments as -l -lib does, chosen before or after the file', async () => {
    const folder = caseFolder();
    libraries(folder);
    const file = programs(folder);
    const native = runNative(folder, ['-l', '-lib', 'new', 'lib.syx']);
    assert.equal(native.status, 0);
    const want = namedRows(native.out);
    assert.deepEqual(want[0], ['U1 P1', 'Quartet', 'U8 Arco, U9 Strings 1 (not in the library)', 'Layer B 1', 'Factory Sub|Bass, U8 Strings 7 (not in the library)']);

    // The library first, then the file.
    let page = await openPage(shared.browser);
    assert.equal(await chooseLibrary(page, 'library', path.join(folder, 'new')), 'new: 4 instruments');
    await openFile(page, file);
    assert.deepEqual(await tableRows(page), want);
    await page.context().close();

    // The file first: choosing the library lists it again, with the names.
    page = await openPage(shared.browser);
    await openFile(page, file);
    assert.deepEqual(await tableRows(page), listingRows(runNative(folder, ['-l', 'lib.syx']).out));
    await chooseLibrary(page, 'library', path.join(folder, 'new'));
    assert.deepEqual(await tableRows(page), want);
    // The names widen the table; a cell whose text is longer still is cut at its end, never
    // painted over the next, and its title holds the whole text.
    const overflowing = await page.$$eval('#presets tbody td',
      (cells) => cells.filter((cell) => cell.scrollWidth > cell.clientWidth)
        .map((cell) => [cell.textContent, cell.title, getComputedStyle(cell).textOverflow]));
    for (const [content, title, overflow] of overflowing) {
      assert.equal(title, content);
      assert.equal(overflow, 'ellipsis');
    }
    assert.equal(await page.$eval('#groups', (element) => element.textContent),
      native.out.split('\n').find((line) => line.startsWith('Sample groups referenced:')));
    assert.deepEqual(page.errors, []);
    await page.context().close();
    fs.rmSync(folder, { recursive: true, force: true });
  });

  test('follows the instruments by name as -lib-was -lib does, once both libraries and a file are open', async () => {
    const folder = caseFolder();
    libraries(folder);
    const file = programs(folder);
    const page = await openPage(shared.browser);
    assert.equal(await enabled(page, 'renumber-library'), false);
    await chooseLibrary(page, 'library-was', path.join(folder, 'old'));
    assert.equal(await enabled(page, 'renumber-library'), false);
    await openFile(page, file);
    assert.equal(await enabled(page, 'renumber-library'), false);
    await chooseLibrary(page, 'library', path.join(folder, 'new'));
    assert.equal(await enabled(page, 'renumber-library'), true);

    await page.click('#renumber-library');
    const onPage = await runResult(page);
    const native = followNatively(folder, file);
    assert.equal(native.status, 0);
    assert.match(native.out, /MOVED: U9 Strings 0 to U8 Strings 0: Arco/);
    assert.match(native.err, /NOTE: Tuba/);
    assert.deepEqual([onPage.status, onPage.out, onPage.err], [native.status, native.out, native.err]);
    assert.deepEqual(onPage.bytes, native.bytes);
    assert.equal(onPage.suggestedName, 'lib-renumbered.syx');
    // The renumbered file can be sent like any run's.
    assert.deepEqual(page.errors, []);
    await page.context().close();
    fs.rmSync(folder, { recursive: true, force: true });
  });

  test('a library as a stick holds it: names of any case read, what is no part of it named beside its line', async () => {
    const folder = caseFolder();
    library(folder, 'stick', 'u07/14=Arco', '--raw', 'U07/14 STRINGS/Cello.ZIP',
      '--raw', 'u07/14 Strings/VIOLA/VIOLA.GRP', '--raw', 'F00/02 bass/Sub_Bass.zip',
      '--raw', 'u07/03 Bells/Bell.zip', '--raw', 'u07/02 Bass /Low.zip', '--raw', 'u07/14 Strings/notes.txt',
      '--raw', 'u07/14 Strings/.DS_Store');
    const file = programs(folder);
    const native = runNative(folder, ['-l', '-lib', 'stick', 'lib.syx']);
    assert.equal(native.status, 0);
    const notes = native.err.split('\n').filter((line) => line.startsWith('NOTE: Library'));
    assert.deepEqual(notes, [
      'NOTE: Library stick: u07/02 Bass  is not part of a library: passed over.',
      'NOTE: Library stick: u07/03 Bells is not part of a library: passed over.',
      'NOTE: Library stick: u07/14 Strings/notes.txt is not part of a library: passed over.',
    ]);
    const page = await openPage(shared.browser);
    await openFile(page, file);
    assert.equal(await chooseLibrary(page, 'library', path.join(folder, 'stick')),
      ['stick: 4 instruments', ...notes].join('\n'));
    assert.deepEqual(await tableRows(page), namedRows(native.out));
    assert.deepEqual(namedRows(native.out)[0][4], 'Factory Sub|Bass, U8 Strings 7 (not in the library)');
    assert.deepEqual(page.errors, []);
    await page.context().close();
    fs.rmSync(folder, { recursive: true, force: true });
  });

  test('a library that cannot be read says why, holds none, and a good one chosen again works', async () => {
    const folder = caseFolder();
    libraries(folder);
    library(folder, 'bad', 'u07/14=Cello', '--raw', 'u32/14 Strings/Viola.zip');
    const file = programs(folder);
    const page = await openPage(shared.browser);
    await openFile(page, file);
    await chooseLibrary(page, 'library-was', path.join(folder, 'old'));
    await chooseLibrary(page, 'library', path.join(folder, 'new'));
    assert.equal(await enabled(page, 'renumber-library'), true);

    const native = runNative(folder, ['-l', '-lib', 'bad', 'lib.syx']);
    assert.equal(native.status, 1);
    assert.equal(await chooseLibrary(page, 'library', path.join(folder, 'bad')), native.err.trimEnd());
    assert.equal(await enabled(page, 'renumber-library'), false);
    assert.deepEqual(await tableRows(page), listingRows(runNative(folder, ['-l', 'lib.syx']).out));

    // A run's result goes with the library it was made with.
    await chooseLibrary(page, 'library', path.join(folder, 'new'));
    await page.click('#renumber-library');
    assert.equal((await runResult(page)).status, 0);
    assert.equal(await chooseLibrary(page, 'library-was', path.join(folder, 'new')), 'new: 4 instruments');
    assert.equal(await page.$('#download'), null);
    assert.equal(await page.$eval('#report', (element) => element.textContent), '');

    // Nothing moves from a library to itself: status 2, and the file is still offered.
    await page.click('#renumber-library');
    const same = await runResult(page);
    const nativeSame = runNative(folder, ['-lib-was', 'new', '-lib', 'new', '-o', 'lib-renumbered.syx', '--', 'lib.syx']);
    assert.deepEqual([same.status, same.out, same.err], [nativeSame.status, nativeSame.out, nativeSame.err]);
    assert.deepEqual(same.bytes, fs.readFileSync(file));
    assert.deepEqual(page.errors, []);
    await page.context().close();
    fs.rmSync(folder, { recursive: true, force: true });
  });
});
