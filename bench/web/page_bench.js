// The page against the native binary on the same machine and the same files: for the
// factory bank's shape (512 programs and a playlist, 2.4 MB) and for 20,000 programs
// (94 MB), the time from opening a file to its table shown, and from the click on
// Renumber to the download ready; beside them the native `-l` and renumbering run, and
// the size of the page's files. Medians of ROUNDS rounds; one fresh page per round.
//
//   bench/web/run [ROUNDS]      (builds what it needs; see there)
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const [sgrenum, makeFixture, pageFolder] = ['SGRENUM', 'MAKE_FIXTURE', 'SGRENUM_PAGE'].map(
  (name) => path.resolve(process.env[name] || ''));
const rounds = Number(process.argv[2] || 5);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function make(file, ...words) {
  const made = spawnSync(makeFixture, [file, ...words]);
  if (made.status !== 0) throw new Error('make_fixture failed: ' + made.stderr);
}

function nativeSeconds(args, folder) {
  const start = process.hrtime.bigint();
  const run = spawnSync(sgrenum, args, { cwd: folder, stdio: 'ignore' });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.status !== 0) throw new Error('sgrenum ' + args.join(' ') + ': status ' + run.status);
  return seconds;
}

async function pageSeconds(browser, file) {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(pageFolder, 'index.html')).href);
  await page.waitForFunction(() => document.getElementById('from').options.length === 65 &&
    !document.body.classList.contains('busy'));
  // From the file input's change event to the first frame after the table is in place.
  await page.evaluate(() => {
    document.getElementById('file').addEventListener('change', () => {
      window.openedAt = performance.now();
    }, { capture: true });
  });
  await page.setInputFiles('#file', file);
  await page.waitForFunction((name) => document.getElementById('file-name').textContent === name &&
    !document.body.classList.contains('busy'), path.basename(file));
  const open = await page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => resolve((performance.now() - window.openedAt) / 1000))));
  await page.selectOption('#from', 'U8');
  await page.selectOption('#to', 'U12');
  // From the click to the download link in place, its bytes in a blob.
  const run = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    const observer = new MutationObserver(() => {
      if (document.getElementById('download')) {
        observer.disconnect();
        resolve((performance.now() - start) / 1000);
      }
    });
    observer.observe(document.getElementById('download-place'), { childList: true });
    document.getElementById('renumber').click();
  }));
  const status = await page.$eval('#report', (element) => element.dataset.status);
  await page.close();
  if (status !== '0') throw new Error('the page ended with status ' + status);
  return { open, run };
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sgrenum-page-bench-'));
  const factory = path.join(work, 'factory.syx');
  make(path.join(work, 'bank.syx'), '--repeat', '512', 'a34=8,b99=8', 'a34=3,b34=41');
  make(path.join(work, 'playlist.syx'), 'other:5c:325');
  fs.writeFileSync(factory, Buffer.concat(['bank.syx', 'playlist.syx'].map(
    (name) => fs.readFileSync(path.join(work, name)))));
  const large = path.join(work, 'large.syx');
  make(large, '--repeat', '20000', 'a34=8,b99=8', 'a34=3,b34=41');

  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  console.log('medians of ' + rounds + ' rounds, seconds');
  console.log('file                          native -l  page: open to table   native renumber  page: click to download');
  for (const file of [factory, large]) {
    const name = path.basename(file);
    const nativeList = [];
    const nativeRun = [];
    const open = [];
    const run = [];
    for (let round = 0; round < rounds; ++round) {
      nativeList.push(nativeSeconds(['-l', name], work));
      nativeRun.push(nativeSeconds(['-f', 'U8', '-t', 'U12', '-o', 'out.syx', name], work));
      fs.rmSync(path.join(work, 'out.syx'));
      const times = await pageSeconds(browser, file);
      open.push(times.open);
      run.push(times.run);
    }
    const size = (fs.statSync(file).size / 1e6).toFixed(1) + ' MB';
    console.log([
      (name + ' (' + size + ')').padEnd(30),
      median(nativeList).toFixed(3).padStart(9),
      median(open).toFixed(3).padStart(20) + ' (' + (median(open) / median(nativeList)).toFixed(1) + '×)',
      median(nativeRun).toFixed(3).padStart(16),
      median(run).toFixed(3).padStart(24) + ' (' + (median(run) / median(nativeRun)).toFixed(1) + '×)',
    ].join(' '));
  }
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });

  let total = 0;
  for (const name of fs.readdirSync(pageFolder).sort()) {
    const bytes = fs.statSync(path.join(pageFolder, name)).size;
    total += bytes;
    console.log('  ' + name.padEnd(12) + String(bytes).padStart(8) + ' bytes');
  }
  console.log('  the page     ' + String(total).padStart(7) + ' bytes (' + (total / 1024).toFixed(1) + ' KiB)');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
