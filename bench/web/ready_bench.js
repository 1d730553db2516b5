// The page's start against its floor: from the start of the page's load (its navigation,
// performance's time origin) to its file input enabled, the page's core started in its
// worker and its first answers in (the page's event sgrenum:ready), against a page that
// starts a worker from an empty function's text and hears it answer once
// (ready_floor.html). ROUNDS rounds, interleaved, each on a fresh page, of the page's
// folder and of the page in one file (sgrenum.html); their medians, the ratios, and the
// size of the page's files as `make package` ships them. The ratios are also taken pair by
// pair, each round's page over that round's floor (the median, the least and the most).
// With SGRENUM_PAGE_BEFORE naming another page's folder (an older build), its folder and
// its one file run in each round too.
//
//   bench/web/run_ready [ROUNDS]      (builds the page; see there)
'use strict';

const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { printPageFiles } = require('./page_files');

const pageFolder = path.resolve(process.env.SGRENUM_PAGE || 'build/web');
const rounds = Math.max(5, Number(process.argv[2] || 15));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Milliseconds from the page's time origin to its sgrenum:ready, with the file input
// enabled by then.
async function readyAfter(browser, url) {
  const page = await browser.newPage();
  await page.addInitScript(() => {
    window.readyAt = new Promise((resolve) => {
      document.addEventListener('sgrenum:ready', () => {
        resolve({ at: performance.now(), enabled: !document.getElementById('file').disabled });
      });
    });
  });
  await page.goto(url);
  const ready = await page.evaluate(() => window.readyAt);
  await page.close();
  if (!ready.enabled) throw new Error(url + ': ready with the file input disabled');
  return ready.at;
}

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const floorUrl = pathToFileURL(path.join(__dirname, 'ready_floor.html')).href;
  const urls = {
    floor: floorUrl,
    page: pathToFileURL(path.join(pageFolder, 'index.html')).href,
    'one file': pathToFileURL(path.join(pageFolder, 'sgrenum.html')).href,
  };
  const before = process.env.SGRENUM_PAGE_BEFORE ? path.resolve(process.env.SGRENUM_PAGE_BEFORE) : null;
  if (before) {
    urls['before'] = pathToFileURL(path.join(before, 'index.html')).href;
    urls['before, one file'] = pathToFileURL(path.join(before, 'sgrenum.html')).href;
  }
  const times = Object.fromEntries(Object.keys(urls).map((name) => [name, []]));
  // One round of each first, not counted: the browser's own start.
  for (const url of Object.values(urls)) await readyAfter(browser, url);
  for (let round = 0; round < rounds; ++round) {
    for (const [name, url] of Object.entries(urls)) times[name].push(await readyAfter(browser, url));
  }
  await browser.close();
  const floor = median(times.floor);
  console.log('medians of ' + rounds + ' interleaved rounds, milliseconds from the load to the file input enabled');
  console.log('  floor            ' + floor.toFixed(0).padStart(5));
  for (const name of Object.keys(urls).filter((each) => each !== 'floor')) {
    const ready = median(times[name]);
    const ratios = times[name].map((time, round) => time / times.floor[round]).sort((a, b) => a - b);
    console.log('  ' + name.padEnd(16) + ' ' + ready.toFixed(0).padStart(5) + '   /floor ' +
      (ready / floor).toFixed(2) + '×   (least, most) ' + Math.min(...times[name]).toFixed(0) + ', ' +
      Math.max(...times[name]).toFixed(0) + '   pair by pair ' + median(ratios).toFixed(2) + ' (' +
      ratios[0].toFixed(2) + '-' + ratios[ratios.length - 1].toFixed(2) + ')');
  }
  printPageFiles(pageFolder);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
