// Writes a .wasm file's bytes as a script that sets self.zmxPlayerWasm to them in base64, so that
// a page opened from file:// (which can fetch nothing beside it) still has the element's core.
// Usage: node wasm-to-js.js IN.wasm OUT.js
'use strict';
const fs = require('fs');
const [input, output] = process.argv.slice(2);
const text = `// the bytes of ${require('path').basename(input)}, for pages opened from file://\n` +
             `self.zmxPlayerWasm = '${fs.readFileSync(input).toString('base64')}';\n`;
fs.writeFileSync(output, text);
