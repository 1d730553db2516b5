// The size of each of the page's files, as `make package` ships them, and of them all.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

function printPageFiles(pageFolder) {
  let total = 0;
  for (const name of fs.readdirSync(pageFolder).sort()) {
    const bytes = fs.statSync(path.join(pageFolder, name)).size;
    total += bytes;
    console.log('  ' + name.padEnd(14) + String(bytes).padStart(8) + ' bytes');
  }
  console.log('  the page       ' + String(total).padStart(7) + ' bytes (' + (total / 1024).toFixed(1) + ' KiB)');
}

module.exports = { printPageFiles };
