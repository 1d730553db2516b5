// The page against its floor and against the native binary, on the same machine and the
// same files: the factory bank's shape (512 programs and a playlist, 2.4 MB) and 20,000
// programs (94 MB). For each, ROUNDS rounds, interleaved (floor, page, native in each
// round, one fresh page each), and the medians of:
//   open   from the file input's change event to the end of the first frame drawn with
//          the table in place;
//   click  from the click on Renumber to the end of the first frame drawn with the
//          download link in place;
//   longest task  the longest task of the page's main thread (a long-task observer, which
//          sees tasks of 50 ms and more) from the frame that shows the busy state to the
//          end of the click: its median and the most of any round;
// beside them the native `-l` and renumbering run, the ratios page/floor and page/native,
// and the size of the page's files. The ratio to the floor is also taken pair by pair (each
// round's page over that round's floor: the median, the least and the most), which holds
// when the machine's speed drifts between rounds. With SGRENUM_PAGE_BEFORE naming another
// page's folder (an older build), that page runs in each round too, after the page, and its
// lines follow, marked "before". The floor (floor.html and floor.js beside this script)
// reads the file, copies it into WebAssembly memory and lays out the same rows in the
// page's style sheet; its click makes a Blob and an object URL of an output-sized array.
//
//   bench/web/run [ROUNDS]      (builds what it needs; see there)
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { printPageFiles } = require('./page_files');

const [sgrenum, makeFixture, pageFolder] = ['SGRENUM', 'MAKE_FIXTURE', 'SGRENUM_PAGE'].map(
  (name) => path.resolve(process.env[name] || ''));
// The floor's style sheet: the page's own unless another is named (to measure an older
// page against today's floor).
const floorStyle = path.resolve(process.env.SGRENUM_FLOOR_STYLE || path.join(pageFolder, 'style.css'));
const rounds = Math.max(5, Number(process.argv[2] || 5));
const beforeFolder = process.env.SGRENUM_PAGE_BEFORE ? path.resolve(process.env.SGRENUM_PAGE_BEFORE) : null;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function make(file, ...words) {
  const made = spawnSync(makeFixture, [file, ...words]);
  if (made.status !== 0) throw new Error('make_fixture failed: ' + made.stderr);
}

function native(args, folder) {
  const start = process.hrtime.bigint();
  const run = spawnSync(sgrenum, args, { cwd: folder, encoding: 'utf8', maxBuffer: 1 << 30 });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.status !== 0) throw new Error('sgrenum ' + args.join(' ') + ': status ' + run.status);
  return { seconds, out: run.stdout };
}

// The rows of `-l` as the page shows them: five cells, a name's trailing spaces removed.
function listedRows(out) {
  const line = /^ {4}(.+?): LayerA: (.{20}) \((.+?)\)  LayerB: (.{20}) \((.+?)\)$/;
  return out.split('\n').filter((text) => text.startsWith('    ')).map((text) => {
    const parts = line.exec(text);
    return [parts[1], parts[2].trimEnd(), parts[3], parts[4].trimEnd(), parts[5]];
  });
}

// In the page: frameDrawn() resolves with the time at the end of the next frame drawn,
// frameStarted() with the time its drawing starts.
const FRAME_DRAWN = `window.frameDrawn = () => new Promise((resolve) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(null);
}));
window.frameStarted = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));`;

// Opens `file` on `page`, then (after `prepare`, when given) clicks #renumber: {open,
// click, longest} in seconds, the time from the change event to the end of the first
// frame drawn with the file open (the floor's body marked opened, or the page's file name
// shown and the page no longer busy), and from the click to the end of the first frame
// drawn with #download in place; `longest`, the longest task after the busy state is
// painted.
async function openAndClick(page, file, prepare) {
  await page.evaluate(FRAME_DRAWN);
  await page.evaluate((name) => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries()))
      .observe({ type: 'longtask' });
    document.getElementById('file').addEventListener('change', () => {
      window.changedAt = performance.now();
    }, { capture: true });
    const opened = () => document.body.dataset.opened === 'true' ||
      (document.getElementById('file-name')?.textContent === name && !document.body.classList.contains('busy'));
    // Looked at before each frame is drawn; once open, the end of that frame.
    window.openedDrawn = new Promise((resolve) => {
      const look = () => {
        if (!opened()) return requestAnimationFrame(look);
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(null);
        return undefined;
      };
      requestAnimationFrame(look);
    });
  }, path.basename(file));
  await page.setInputFiles('#file', file);
  const openedAt = await page.evaluate(() => window.openedDrawn);
  if (prepare) await prepare(page);
  const times = await page.evaluate(() => new Promise((resolve) => {
    const place = document.getElementById('download-place');
    const observer = new MutationObserver(() => {
      if (!document.getElementById('download')) return;
      observer.disconnect();
      window.frameDrawn().then((end) => resolve({ start, busyPainted, end }));
    });
    observer.observe(place, { childList: true });
    const start = performance.now();
    let busyPainted = Infinity;
    document.getElementById('renumber').click();
    window.frameStarted().then((time) => { busyPainted = time; });
  }));
  // Long tasks are reported a little after they end.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
  const longest = await page.evaluate(({ from, to }) => Math.max(0, ...window.longTasks
    .filter((task) => task.startTime >= from && task.startTime < to).map((task) => task.duration)),
  { from: times.busyPainted, to: times.end });
  return {
    open: (openedAt - await page.evaluate(() => window.changedAt)) / 1000,
    click: (times.end - times.start) / 1000,
    longest: longest / 1000,
  };
}

async function floorRound(browser, folder, file, rows) {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(folder, 'floor.html')).href);
  await page.evaluate((given) => { window.floorRows = given; }, rows);
  const times = await openAndClick(page, file);
  await page.close();
  return times;
}

async function pageRound(browser, file, folder = pageFolder) {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(folder, 'index.html')).href);
  await page.waitForFunction(() => document.getElementById('from').options.length === 65 &&
    !document.body.classList.contains('busy'));
  const times = await openAndClick(page, file, async (opened) => {
    await opened.selectOption('#from', 'U8');
    await opened.selectOption('#to', 'U12');
  });
  const status = await page.$eval('#report', (element) => element.dataset.status);
  const rows = await page.$$eval('#presets tbody tr', (all) => all.length);
  await page.close();
  if (status !== '0') throw new Error('the page ended with status ' + status);
  return { ...times, rows };
}

function nativeRound(work, name) {
  const list = native(['-l', name], work).seconds;
  const run = native(['-f', 'U8', '-t', 'U12', '-o', 'out.syx', name], work).seconds;
  fs.rmSync(path.join(work, 'out.syx'));
  return { list, run };
}

const ms = (seconds) => (seconds * 1000).toFixed(0).padStart(6);
const ratio = (a, b) => (a / b).toFixed(2).padStart(5) + '×';
// Each round's `key` of `of` over that round's of `to`: "median (least-most)".
function pairwise(of, to, key) {
  const ratios = of.map((time, round) => time[key] / to[round][key]).sort((a, b) => a - b);
  return median(ratios).toFixed(2) + ' (' + ratios[0].toFixed(2) + '-' + ratios[ratios.length - 1].toFixed(2) + ')';
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sgrenum-page-bench-'));
  for (const name of ['floor.html', 'floor.js']) fs.copyFileSync(path.join(__dirname, name), path.join(work, name));
  fs.copyFileSync(floorStyle, path.join(work, 'style.css'));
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
  console.log('medians of ' + rounds + ' interleaved rounds, milliseconds');
  console.log('file                  step    floor   page  native  page/floor  page/native  longest task (median, most)  page/floor pair by pair');
  for (const file of [factory, large]) {
    const name = path.basename(file);
    const rows = listedRows(native(['-l', name], work).out);
    const times = { floor: [], page: [], before: [], native: [] };
    const pages = [['page', pageFolder], ...(beforeFolder ? [['before', beforeFolder]] : [])];
    for (let round = 0; round < rounds; ++round) {
      times.floor.push(await floorRound(browser, work, file, rows));
      for (const [who, folder] of pages) {
        const onPage = await pageRound(browser, file, folder);
        if (onPage.rows !== rows.length) throw new Error('the page shows ' + onPage.rows + ' rows of ' + rows.length);
        times[who].push(onPage);
      }
      times.native.push(nativeRound(work, name));
    }
    const of = (who, key) => median(times[who].map((time) => time[key]));
    const label = (name + ' (' + (fs.statSync(file).size / 1e6).toFixed(1) + ' MB)').padEnd(22);
    const steps = [['open', 'open', 'list'], ['click', 'click', 'run']];
    for (const [who] of pages) {
      for (const [index, [step, key, nativeKey]] of steps.entries()) {
        const [floor, page, nat] = [of('floor', key), of(who, key), of('native', nativeKey)];
        const longest = ms(of(who, 'longest')) + ',' + ms(Math.max(...times[who].map((time) => time.longest)));
        console.log([
          index === 0 ? (who === 'page' ? label : 'before'.padEnd(22)) : ' '.repeat(22), step.padEnd(5),
          ms(floor), ms(page), ms(nat).padStart(7),
          ratio(page, floor).padStart(11), ratio(page, nat).padStart(12),
          (index === 1 ? longest : '').padStart(15), ' '.repeat(12) + pairwise(times[who], times.floor, key),
        ].join(' '));
      }
    }
  }
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });

  printPageFiles(pageFolder);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
