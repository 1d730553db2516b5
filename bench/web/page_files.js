// The size of each of the page's files, as `make package` ships them in its zip, and of
// them all; then the page in one file, sgrenum.html, a download of its own.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

function printPageFiles(pageFolder) {
  let total = 0;
  for (const name of fs.readdirSync(pageFolder).sort()) {
    if (name === 'sgrenum.html') continue;
    const bytes = fs.statSync(path.join(pageFolder, name)).size;
    total += bytes;
    console.log('  ' + name.padEnd(14) + String(bytes).padStart(8) + ' bytes');
  }
  console.log('  the page       ' + String(total).padStart(7) + ' bytes (' + (total / 1024).toFixed(1) + ' KiB)');
  const single = path.join(pageFolder, 'sgrenum.html');
  if (fs.existsSync(single)) {
    const bytes = fs.statSync(single).size;
    console.log('  sgrenum.html   ' + String(bytes).padStart(7) + ' bytes (' + (bytes / 1024).toFixed(1) + ' KiB), the page in one file');
  }
}

module.exports = { printPageFiles };
