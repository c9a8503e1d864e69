// A static server for build-web/ on this machine only (127.0.0.1), for trying the page and the
// element over HTTP: `node web/serve.js DIR [PORT]` prints the address. Tests use serve() with
// extra folders mounted under their own paths.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.css': 'text/css', '.png': 'image/png', '.json': 'application/json', '.zmx': 'video/x-zmx',
  '.webm': 'video/webm', '.wav': 'audio/wav', '.txt': 'text/plain; charset=utf-8',
};

// mounts: {'/': dir, '/samples/': otherDir}; resolves to {server, url}
function serve(mounts, port = 0) {
  const roots = Object.entries(mounts).sort((a, b) => b[0].length - a[0].length);
  const server = http.createServer((req, res) => {
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch (e) {
      res.writeHead(400).end();
      return;
    }
    const mount = roots.find(([prefix]) => pathname.startsWith(prefix));
    if (!mount) return res.writeHead(404).end('not found');
    const root = path.resolve(mount[1]);
    let file = path.resolve(root, '.' + path.sep + pathname.slice(mount[0].length));
    if (file !== root && !file.startsWith(root + path.sep)) return res.writeHead(403).end('outside the folder');
    fs.stat(file, (err, st) => {
      if (!err && st.isDirectory()) {
        file = path.join(file, 'index.html');
        st = fs.existsSync(file) ? fs.statSync(file) : null;
      }
      if (err || !st) return res.writeHead(404).end('not found');
      res.writeHead(200, {'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
                          'Content-Length': st.size, 'Cache-Control': 'no-store'});
      if (req.method === 'HEAD') return res.end();
      fs.createReadStream(file).pipe(res);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({server, url: `http://127.0.0.1:${server.address().port}/`}));
  });
}

module.exports = {serve};

if (require.main === module) {
  const dir = process.argv[2] || '.';
  const port = Number(process.argv[3] || 8080);
  serve({'/': dir}, port).then(({url}) => console.log(`Serving ${path.resolve(dir)} at ${url} (Ctrl+C stops)`),
    (e) => { console.error(`web/serve.js: ${e.message}`); process.exit(1); });
}
