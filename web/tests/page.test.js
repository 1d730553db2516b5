// The page against the native sgrenum of the same build, on the same bytes: the listing
// table against `-l`, each run's report, messages, status and saved file against the
// command line's, in Chromium with the page opened from its folder.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const {
  fixture, isOwnFile, listingRows, onePage, openFile, openPage, outputNameFor, pageUrl,
  renumberNatively, renumberOnPage, runNative, shareBrowserAndFolder, tableRows,
} = require('./helpers');

const shared = shareBrowserAndFolder();

const DEMO = path.resolve(__dirname, '..', '..', 'examples', 'demo.syx');

// A file as owners have them: settings first, programs, an edit buffer, an unprintable
// name, a code above 64, a sample-name dump and a playlist last.
function mixedFile(name) {
  return fixture(shared.folder, name,
    'other:0f:40',
    'bank=0,prgm=4,a34=8,a99=2,b34=8,b99=8,namea=Tape Strings,nameb=Tape Hiss',
    'bank=1,prgm=7,a34=5,a99=70,b34=2,b99=8,namea=Dusty\x01Keys\x7f,nameb=',
    'edit:a34=8,a99=8,b34=41,b99=9,namea=Edited Pad,nameb=Edited Air',
    'other:1d:300',
    'bank=3,prgm=127,a34=0,a99=0,b34=64,b99=40,namea=Factory Keys,nameb=Last Group',
    'other:5c:325');
}

// The bytes of `source` with some bytes replaced, into a new file of the case folder.
function changedCopy(source, name, changes, length) {
  const bytes = Buffer.from(fs.readFileSync(source));
  for (const [offset, value] of changes) bytes[offset] = value;
  const file = path.join(shared.folder, name);
  fs.writeFileSync(file, length === undefined ? bytes : bytes.subarray(0, length));
  return file;
}

// The example file with its second program cut to 4,365 bytes, its F7 kept, and the third
// right behind it: one message cut inside, never a program made up of the two.
function cutInside(name) {
  const bytes = fs.readFileSync(DEMO);
  const file = path.join(shared.folder, name);
  fs.writeFileSync(file, Buffer.concat([bytes.subarray(0, 4690 + 4364),
    bytes.subarray(4690 + 4689)]));
  return file;
}

async function expectListingAsNative(page, file) {
  const native = runNative(path.dirname(file), ['-l', '--', path.basename(file)]);
  const messages = await page.$eval('#messages', (element) => element.textContent);
  const groups = await page.$eval('#groups', (element) => element.textContent);
  const rows = await tableRows(page);
  if (native.status === 1) {
    // The presets before the error, as -l lists them, and no groups line.
    assert.deepEqual(rows, listingRows(native.out));
    assert.equal(groups, '');
    // The error line goes where the command line prints it; the page shows it either way.
    const stdoutError = native.out.split('\n').filter((line) => line.startsWith('ERROR')).join('\n');
    assert.equal(messages, native.err + (stdoutError ? stdoutError + '\n' : ''));
    // And its error beside the file input, where the file was opened.
    const errors = (native.err + stdoutError).split('\n').filter((line) => line.startsWith('ERROR'));
    assert.notDeepEqual(errors, []);
    assert.equal(await page.$eval('#open-status', (element) => element.textContent), errors.join('\n'));
    return native;
  }
  assert.deepEqual(rows, listingRows(native.out));
  const groupsLine = native.out.split('\n').find((line) => line.startsWith('Sample groups referenced: '));
  assert.equal(groups, groupsLine ?? '');
  assert.equal(messages, native.err);
  assert.equal(await page.$eval('#open-status', (element) => element.textContent), '');
  return native;
}

describe('the listing', () => {
  const cases = [
    { name: 'the example file', status: 0, file: () => DEMO },
    { name: 'programs, an edit buffer and other messages', status: 0, file: () => mixedFile('mixed.syx') },
    { name: 'other messages only: the note', status: 2, file: () => fixture(shared.folder, 'settings.syx', 'other:0f:40') },
    { name: 'a block cut short', status: 1, file: () => changedCopy(DEMO, 'cut.syx', [], 4690 + 1000) },
    { name: 'a program cut inside', status: 1, file: () => cutInside('cut-inside.syx') },
    { name: "another maker's message", status: 1, file: () => changedCopy(DEMO, 'foreign.syx', [[4690 + 1, 0x47]]) },
  ];
  for (const { name, status, file } of cases) {
    test(name + ': the table, the groups and the messages of -l', async () => {
      const page = await openPage(shared.browser);
      const input = file();
      await openFile(page, input);
      const native = await expectListingAsNative(page, input);
      assert.equal(native.status, status);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  test('the choices: 65 groups, from the first used, to the first user group not used', async () => {
    const page = await openPage(shared.browser);
    await openFile(page, DEMO);
    const choices = await page.evaluate(() => ['from', 'to'].map((id) => {
      const select = document.getElementById(id);
      return { values: Array.from(select.options, (option) => option.value), chosen: select.value };
    }));
    const groups = ['Factory'];
    for (let number = 1; number <= 32; ++number) groups.push('U' + number);
    for (let number = 1; number <= 32; ++number) groups.push('A' + number);
    assert.deepEqual(choices[0].values, groups);
    assert.deepEqual(choices[1].values, groups);
    assert.equal(choices[0].chosen, 'U1');
    // Not the factory group, which the example file does not use either: a run from a
    // user group into it is seldom meant.
    assert.equal(choices[1].chosen, 'U6');
    const afterAll = await page.$eval('#from', (select) => select.selectedOptions[0].textContent);
    assert.equal(afterAll, 'U1 (1 preset)');

    // A file with no preset: two different groups all the same, so a run says what the file is.
    await openFile(page, changedCopy(DEMO, 'cut-early.syx', [], 1000));
    assert.deepEqual(await page.evaluate(() => [document.getElementById('from').value,
      document.getElementById('to').value]), ['Factory', 'U1']);
    await page.context().close();
  });
});

describe('a run', () => {
  const runs = [
    { name: 'a renumber', status: 0, file: () => DEMO, choice: { from: 'U8', to: 'U12' } },
    { name: 'a swap', status: 0, file: () => DEMO, choice: { from: 'U8', to: 'U2', swap: true } },
    { name: 'a merge, with its note', status: 0, file: () => DEMO, choice: { from: 'U8', to: 'U2' } },
    { name: 'nothing to change', status: 2, file: () => DEMO, choice: { from: 'A7', to: 'U12' } },
    { name: 'equal groups', status: 1, file: () => DEMO, choice: { from: 'U8', to: 'U8' } },
    { name: 'a mixed file under a name with spaces and umlauts', status: 0, file: () => mixedFile('Bänke vom Juni.SYX'), choice: { from: 'U8', to: 'A3' } },
    { name: 'a name that starts with a dash', status: 0, file: () => mixedFile('-bank.syx'), choice: { from: 'U8', to: 'Factory', swap: true } },
    { name: 'a block cut short', status: 1, file: () => changedCopy(DEMO, 'cut.syx', [], 4690 * 2 + 3000), choice: { from: 'U8', to: 'U12' } },
    { name: 'a program cut inside', status: 1, file: () => cutInside('cut-inside.syx'), choice: { from: 'U8', to: 'U12' } },
    { name: "another maker's message", status: 1, file: () => changedCopy(DEMO, 'foreign.syx', [[4690 * 3 + 1, 0x47]]), choice: { from: 'U8', to: 'U12' } },
    { name: 'a type of 0x80 or above', status: 1, file: () => changedCopy(DEMO, 'type.syx', [[4690 * 4 + 3, 0x82]]), choice: { from: 'U8', to: 'U12' } },
  ];
  for (const { name, status, file, choice } of runs) {
    test(name + ': report, messages, status and bytes as the command line', async () => {
      const input = file();
      const native = renumberNatively(input, choice);
      assert.equal(native.status, status, 'the case is not what its name says: ' + native.err);
      const page = await openPage(shared.browser);
      await openFile(page, input);
      const result = await renumberOnPage(page, choice);
      assert.equal(result.out, native.out);
      assert.equal(result.err, native.err);
      assert.equal(result.status, native.status);
      // A run that changed nothing made its file all the same, as the command line does.
      if (native.status !== 1) {
        assert.equal(result.downloadName, outputNameFor(path.basename(input)));
        assert.equal(result.suggestedName, result.downloadName);
        assert.match(result.downloadHref, /^blob:/);
        assert.ok(result.bytes.equals(native.bytes), 'the saved file differs from the native output');
      } else {
        assert.equal(result.downloadName, null, 'a download after status ' + native.status);
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  test('a factory bank: 512 programs and a playlist, listed and renumbered as natively', async () => {
    const recipes = ['a34=8', 'a34=1', 'a34=2', 'a34=41', 'a34=8,b99=70', 'a34=5'];
    const programs = fixture(shared.folder, 'programs.syx', '--repeat', '512', ...recipes);
    const playlist = fixture(shared.folder, 'playlist.syx', 'other:5c:325');
    const input = path.join(shared.folder, 'factory.syx');
    fs.writeFileSync(input, Buffer.concat([fs.readFileSync(programs), fs.readFileSync(playlist)]));
    assert.equal(fs.statSync(input).size, 2401605);

    const page = await openPage(shared.browser);
    await openFile(page, input);
    await expectListingAsNative(page, input);
    assert.equal((await tableRows(page)).length, 512);
    const choice = { from: 'U8', to: 'U12' };
    const native = renumberNatively(input, choice);
    const result = await renumberOnPage(page, choice);
    assert.equal(result.out, native.out);
    assert.equal(result.err, native.err);
    assert.equal(result.status, 0);
    assert.ok(result.bytes.equals(native.bytes), 'the saved file differs from the native output');
    await page.context().close();
  });
});

describe('controls that are off', () => {
  test('say why beside them and in their accessible description, and stop once they are on', async () => {
    const page = await openPage(shared.browser);
    const why = () => page.$$eval('button[aria-describedby]', (buttons) => Object.fromEntries(buttons.map((button) =>
      [button.id, [button.disabled, document.getElementById(button.getAttribute('aria-describedby')).textContent]])));
    assert.deepEqual(await why(), {
      request: [true, 'Connect to the instrument first'],
      receive: [true, 'Connect to the instrument first'],
      renumber: [true, 'Open a file first'],
      'renumber-map': [true, 'Open a file first'],
      'renumber-library': [true, 'Open a file first'],
      send: [true, 'Open a file first'],
      restore: [true, 'No backup yet: a send makes one'],
    });
    await openFile(page, DEMO);
    await renumberOnPage(page, { from: 'U8', to: 'U12' });
    const after = await why();
    assert.deepEqual(after.renumber, [false, '']);
    assert.deepEqual(after['renumber-library'], [true, 'Choose both libraries first']);
    // This browser offers no MIDI until the page is connected.
    assert.deepEqual(after.send, [true, 'Connect to the instrument first']);
    await page.context().close();
  });
});

describe('the keyboard on a varied bank', () => {
  test('512 programs using all 65 groups: Renumber in a few steps, the page not much taller', async () => {
    const recipes = Array.from({ length: 65 }, (_, code) => 'a34=' + code);
    const input = fixture(shared.folder, 'varied.syx', '--repeat', '512', ...recipes);
    const page = await openPage(shared.browser);
    await openFile(page, input);
    assert.equal(await page.$$eval('#group-map tbody tr', (rows) => rows.length), 65);
    // From the file input, with Tab alone: the stops on the way, then Renumber.
    await page.focus('#file');
    const stops = [];
    for (let step = 0; step < 40; ++step) {
      await page.keyboard.press('Tab');
      const id = await page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
      stops.push(id);
      if (id === 'renumber') break;
    }
    assert.deepEqual(stops, ['midi-connect', 'midi-in', 'midi-out', 'request-bank', 'DIV', 'from', 'to',
      'swap', 'renumber']);
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    assert.ok(height < 3000, 'the page is ' + height + ' px tall');
    await page.context().close();
  });
});

describe('a file of thousands of presets', () => {
  // More presets than the core hands over at a time, and more report lines than the
  // report shows in one part: 2,345 programs, every second one renumbered.
  function manyPrograms(name, count = 2345) {
    return fixture(shared.folder, name, '--repeat', String(count), 'a34=8,namea=Changed', 'a34=3,namea=Kept');
  }

  test('listed, renumbered and saved as natively: every preset a row, in order', async () => {
    const input = manyPrograms('many.syx');
    const page = await openPage(shared.browser);
    await openFile(page, input);
    await expectListingAsNative(page, input);
    assert.equal((await tableRows(page)).length, 2345);
    const choice = { from: 'U8', to: 'U12' };
    const native = renumberNatively(input, choice);
    const result = await renumberOnPage(page, choice);
    assert.equal(result.out, native.out);
    assert.ok(result.out.split('\n').length > 1173, 'a report of ' + result.out.split('\n').length + ' lines');
    assert.equal(result.err, native.err);
    assert.ok(result.bytes.equals(native.bytes), 'the saved file differs from the native output');
    // Opened again after the run: the same rows, not twice as many.
    await openFile(page, manyPrograms('again.syx', 1001));
    assert.equal((await tableRows(page)).length, 1001);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('cut short after a thousand presets: the rows before the error, the messages of -l', async () => {
    const whole = manyPrograms('cut-later.syx', 1200);
    const input = changedCopy(whole, 'cut-later.syx', [], 4690 * 1100 + 1000);
    const page = await openPage(shared.browser);
    await openFile(page, manyPrograms('before.syx', 3));
    await openFile(page, input);
    const native = await expectListingAsNative(page, input);
    assert.equal(native.status, 1);
    await page.context().close();
  });

  test('the table frame scrolls to the last preset, and no row paints over the heading', async () => {
    const page = await openPage(shared.browser);
    await openFile(page, manyPrograms('scrolled.syx'));
    // What is drawn at the top and the bottom of the frame after scrolling it: "heading",
    // or the number of the row, counted from 0.
    const seen = (where) => page.evaluate((position) => new Promise((resolve) => {
      const frame = document.querySelector('.table-frame');
      frame.scrollIntoView({ block: 'start' }); // what is drawn is looked for in the window
      frame.scrollTop = position === 'end' ? frame.scrollHeight : frame.scrollHeight / 2;
      const look = () => {
        const box = frame.getBoundingClientRect();
        const at = (y) => {
          const element = document.elementFromPoint(box.left + 20, y);
          if (element.closest('thead')) return 'heading';
          return Array.from(document.querySelectorAll('#presets tbody tr')).indexOf(element.closest('tr'));
        };
        resolve({ top: at(box.top + 5), bottom: at(box.top + frame.clientHeight - 5) });
      };
      // Two frames: the rows come into sight, are laid out, and the frame settles.
      requestAnimationFrame(() => requestAnimationFrame(() => {
        if (position === 'end') frame.scrollTop = frame.scrollHeight;
        requestAnimationFrame(look);
      }));
    }), where);
    assert.deepEqual(await seen('end'), { top: 'heading', bottom: 2344 });
    assert.equal((await seen('middle')).top, 'heading');
    await page.context().close();
  });
});

describe('the page', () => {
  test('a file dropped while the page starts opens once the core is ready', async () => {
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    // The core's answers are held until the test lets them through: the page is starting.
    await page.addInitScript(() => {
      window.coreHeld = [];
      window.releaseCore = () => {
        const held = window.coreHeld;
        window.coreHeld = null;
        for (const answer of held) answer();
      };
      const RealWorker = window.Worker;
      window.Worker = class extends RealWorker {
        set onmessage(handler) {
          super.onmessage = (event) => (window.coreHeld ? window.coreHeld.push(() => handler(event)) : handler(event));
        }
      };
    });
    await page.goto(pageUrl);
    assert.equal(await page.$eval('#open-busy', (element) => element.textContent), 'Starting…');
    await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.syx'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, Array.from(fs.readFileSync(DEMO)));
    assert.equal(await page.$eval('#file-name', (element) => element.textContent), 'no file yet');
    await page.evaluate(() => window.releaseCore());
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'dropped.syx');
    const native = runNative(path.dirname(DEMO), ['-l', 'demo.syx']);
    assert.deepEqual(await tableRows(page), listingRows(native.out));
    await context.close();
  });

  test('the core\'s worker starts while the head is read, before the body and the page\'s scripts, once', async () => {
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    // Each worker started: whether the body and the page's own script were there yet.
    await page.addInitScript(() => {
      window.workersStarted = [];
      const RealWorker = window.Worker;
      window.Worker = class extends RealWorker {
        constructor(...args) {
          window.workersStarted.push({ body: document.body !== null, page: 'sgrenumPage' in window });
          super(...args);
        }
      };
    });
    await page.goto(pageUrl);
    await page.waitForFunction(() => !document.getElementById('file').disabled);
    assert.deepEqual(await page.evaluate(() => window.workersStarted), [{ body: false, page: false }]);
    await context.close();
  });

  test('opening a file or starting a run removes the last status and download; the busy state while it runs', async () => {
    const page = await openPage(shared.browser);
    await openFile(page, DEMO);
    await renumberOnPage(page, { from: 'U8', to: 'U12' });
    const other = fixture(shared.folder, 'other.syx', 'a34=3');
    await openFile(page, other);
    assert.equal(await page.$('#report[data-status]'), null);
    assert.equal(await page.$('#download'), null);
    assert.equal(await page.$eval('#report', (element) => element.textContent), '');

    // A run started: the status is gone until it ends.
    await page.selectOption('#from', 'U3');
    await page.selectOption('#to', 'U4');
    // The run starts at the click: the old status gone, the busy state shown until the end.
    const onClick = await page.evaluate(() => {
      const report = document.getElementById('report');
      report.dataset.status = 'stale';
      document.getElementById('renumber').click();
      return [report.getAttribute('data-status'), document.getElementById('busy').textContent,
        document.body.classList.contains('busy'), document.getElementById('renumber').disabled];
    });
    assert.deepEqual(onClick, [null, 'Renumbering other.syx…', true, true]);
    await page.waitForSelector('#report[data-status="0"]', { state: 'attached' });
    assert.equal(await page.$eval('#busy', (element) => element.textContent), '');
    await page.context().close();
  });

  test('no request leaves the page: only its own files are loaded', async () => {
    const page = await openPage(shared.browser);
    await openFile(page, DEMO);
    await renumberOnPage(page, { from: 'U8', to: 'U12' });
    // The folder's page loads its files; the page in one file, itself alone.
    if (onePage) assert.deepEqual(page.requests.filter((url) => !url.startsWith('blob:')), [pageUrl]);
    else assert.ok(page.requests.length >= 4, 'the page loaded ' + page.requests.join(', '));
    assert.deepEqual(page.requests.filter((url) => !isOwnFile(url)), []);
    await page.context().close();
  });

  test('at 360 px: every control labelled, nothing wider than the screen, usable by keyboard', async () => {
    const page = await openPage(shared.browser, { width: 360, height: 740 });
    await openFile(page, DEMO);
    const unlabelled = await page.$$eval('input, select, button',
      (controls) => controls.filter((control) => control.labels?.length === 0 && !control.textContent.trim())
        .map((control) => control.id));
    assert.deepEqual(unlabelled, []);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 360, 'the page is ' + width + ' px wide');

    // From the swap box on, with keys only: the button, Enter, then the download link.
    await page.focus('#from');
    await page.keyboard.press('End'); // A32: referred to by none, so status 2
    await page.focus('#swap');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'renumber');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#report[data-status]', { state: 'attached' });
    assert.equal(await page.$eval('#report', (element) => element.dataset.status), '2');
    assert.match(await page.$eval('#messages', (element) => element.textContent), /^NOTE: Sample group A32 /);
    await page.context().close();
  });
});
