// What the page's tests share: the browser, the page opened from its folder, fixtures made
// by the project's fixture maker, and the native sgrenum of the same build to compare with.
//
// Environment: SGRENUM (the native binary), MAKE_FIXTURE and MAKE_LIBRARY (the fixture and
// library makers), SGRENUM_PAGE (the folder of the built page, build/web); relative paths
// are from the project's root. With SGRENUM_PAGE_FILE=sgrenum.html, the tests run on the
// page in one file instead, copied alone into a folder of its own, as a musician keeps it.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { installMidiDouble } = require('./midi_double');

const root = path.resolve(__dirname, '..', '..');
function fromEnvironment(name) {
  const value = process.env[name];
  if (!value) throw new Error(name + ' is not set: run the tests through make test');
  return path.resolve(root, value);
}
const sgrenum = fromEnvironment('SGRENUM');
const makeFixture = fromEnvironment('MAKE_FIXTURE');
const makeLibrary = fromEnvironment('MAKE_LIBRARY');
const builtPage = fromEnvironment('SGRENUM_PAGE');
const pageFile = process.env.SGRENUM_PAGE_FILE || 'index.html';
/// True when the tests run on the page in one file.
const onePage = pageFile !== 'index.html';
const pageFolder = onePage ? fs.mkdtempSync(path.join(os.tmpdir(), 'sgrenum-one-page-')) : builtPage;
if (onePage) {
  fs.copyFileSync(path.join(builtPage, pageFile), path.join(pageFolder, pageFile));
  process.on('exit', () => fs.rmSync(pageFolder, { recursive: true, force: true }));
}
const pageUrl = pathToFileURL(path.join(pageFolder, pageFile)).href;

// Chromium as root in a closed network: no sandbox, and none of its own connections.
const CHROMIUM_ARGUMENTS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function launchBrowser(options = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: CHROMIUM_ARGUMENTS,
    ...options,
  });
}

/// A fresh folder for one case's files.
function caseFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'sgrenum-page-'));
}

/// One browser and one folder for a test file, from its first case to its last:
/// `shared.browser` and `shared.folder`.
function shareBrowserAndFolder() {
  const { after, before } = require('node:test');
  const shared = {};
  before(async () => {
    shared.browser = await launchBrowser();
    shared.folder = caseFolder();
  });
  after(async () => {
    await shared.browser.close();
    fs.rmSync(shared.folder, { recursive: true, force: true });
  });
  return shared;
}

/// Writes `name` in `folder` with the fixture maker's MESSAGE words; returns its path.
function fixture(folder, name, ...messages) {
  const file = path.join(folder, name);
  const made = spawnSync(makeFixture, [file, ...messages], { encoding: 'utf8' });
  assert.equal(made.status, 0, 'make_fixture failed: ' + made.stderr);
  return file;
}

/// Makes the instrument library `name` in `folder` with the library maker's WORDs
/// ("u07/14=Cello,Viola"); returns its path.
function library(folder, name, ...words) {
  const made = spawnSync(makeLibrary, [path.join(folder, name), ...words], { encoding: 'utf8' });
  assert.equal(made.status, 0, 'make_library failed: ' + made.stderr);
  return path.join(folder, name);
}

/// Runs the native sgrenum in `folder` with `args`: its status and both texts.
function runNative(folder, args) {
  const run = spawnSync(sgrenum, args, { cwd: folder, encoding: 'utf8' });
  assert.equal(run.error, undefined);
  return { status: run.status, out: run.stdout, err: run.stderr };
}

/// The page's own file name for a run's output, as the page makes it.
function outputNameFor(inputName) {
  return inputName.replace(/\.syx$/i, '') + '-renumbered.syx';
}

/// A page opened from its folder, with every request it makes recorded, ready for a file;
/// with `midi`, the Web MIDI double installed with those options (midi_double.js).
async function openPage(browser, viewport = { width: 1280, height: 900 }, midi = null) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  const page = await context.newPage();
  if (midi) {
    await page.addInitScript({ content: '(' + installMidiDouble.toString() + ')(' + JSON.stringify(midi) + ');' });
  }
  page.requests = [];
  page.errors = [];
  page.on('request', (request) => page.requests.push(request.url()));
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(pageUrl);
  await page.waitForFunction(() =>
    document.getElementById('from').options.length === 65 &&
    !document.body.classList.contains('busy'));
  return page;
}

/// Opens `file` through the file input and waits for its listing.
async function openFile(page, file) {
  await page.setInputFiles('#file', file);
  await page.waitForFunction(
    (name) => document.getElementById('file-name').textContent === name &&
      !document.body.classList.contains('busy'),
    path.basename(file));
}

/// Sets the group table's row for `group` to `becomes`, the table shown first: it is
/// folded away until the owner opens it.
async function chooseInTable(page, group, becomes) {
  await page.$eval('#group-map-place', (details) => { details.open = true; });
  await page.selectOption('#map-' + group, becomes);
}

/// The rows of #presets as arrays of their five cell texts.
function tableRows(page) {
  return page.$$eval('#presets tbody tr',
    (rows) => rows.map((row) => Array.from(row.cells, (cell) => cell.textContent)));
}

/// The rows that the native `-l` prints, as the page's five cells: a name's trailing spaces
/// removed, the two references joined as -l joins them.
function listingRows(out) {
  const line = /^ {4}(.+?): LayerA: (.{20}) \((.+?)\)  LayerB: (.{20}) \((.+?)\)$/;
  return out.split('\n').filter((text) => text.startsWith('    ')).map((text) => {
    const parts = line.exec(text);
    assert.ok(parts, 'not a preset line: ' + JSON.stringify(text));
    return [parts[1], parts[2].trimEnd(), parts[3], parts[4].trimEnd(), parts[5]];
  });
}

/// Chooses the groups and the swap, clicks #renumber and waits for the run's end: the
/// status, both texts, and the downloaded bytes (null when there is no #download).
async function renumberOnPage(page, { from, to, swap = false }) {
  await page.selectOption('#from', from);
  await page.selectOption('#to', to);
  await page.setChecked('#swap', swap);
  await page.click('#renumber');
  return runResult(page);
}

/// Waits for the end of the run that a click started: its status, both texts, and the
/// downloaded bytes (null when there is no #download).
async function runResult(page) {
  await page.waitForSelector('#report[data-status]', { state: 'attached' });
  const result = await page.evaluate(() => ({
    status: Number(document.getElementById('report').dataset.status),
    out: document.getElementById('report').textContent,
    err: document.getElementById('messages').textContent,
    downloadName: document.getElementById('download')?.getAttribute('download') ?? null,
    downloadHref: document.getElementById('download')?.getAttribute('href') ?? null,
  }));
  result.bytes = null;
  if (result.downloadName !== null) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    result.bytes = fs.readFileSync(await download.path());
    result.suggestedName = download.suggestedFilename();
  }
  return result;
}

/// The same run with the native binary: `-f FROM -t TO [-swap] -o OUTPUT -- INPUT` in the
/// input's folder, with the output's bytes (null when it made none).
function renumberNatively(file, { from, to, swap = false }) {
  const folder = path.dirname(file);
  const name = path.basename(file);
  const output = path.join(folder, outputNameFor(name));
  fs.rmSync(output, { force: true });
  const args = ['-f', from, '-t', to, ...(swap ? ['-swap'] : []), '-o', outputNameFor(name), '--', name];
  const run = runNative(folder, args);
  run.bytes = fs.existsSync(output) ? fs.readFileSync(output) : null;
  fs.rmSync(output, { force: true });
  return run;
}

/// True when `url` is one of the page's own files, or data the page holds itself.
function isOwnFile(url) {
  return url.startsWith(pathToFileURL(pageFolder).href + '/') || url.startsWith('blob:') ||
    url.startsWith('data:');
}

module.exports = {
  caseFolder,
  chooseInTable,
  fixture,
  isOwnFile,
  launchBrowser,
  library,
  listingRows,
  openFile,
  openPage,
  outputNameFor,
  onePage,
  pageFolder,
  pageUrl,
  renumberNatively,
  renumberOnPage,
  runNative,
  runResult,
  shareBrowserAndFolder,
  tableRows,
};
