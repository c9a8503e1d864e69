// Writes a .wasm file's bytes as a script that sets self.NAME (zmxPlayerWasm unless named) to them
// in base64, so that a page opened from file:// (which can fetch nothing beside it) still has the
// module. Usage: node wasm-to-js.js IN.wasm OUT.js [NAME]
'use strict';
const fs = require('fs');
const [input, output, name = 'zmxPlayerWasm'] = process.argv.slice(2);
const text = `// the bytes of ${require('path').basename(input)}, for pages opened from file://\n` +
             `self.${name} = '${fs.readFileSync(input).toString('base64')}';\n`;
fs.writeFileSync(output, text);
