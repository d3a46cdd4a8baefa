// An HTTP proxy in front of a web server with the manners of object stores
// and CDNs: a request for several ranges is answered with the whole file
// (MODE "whole") or with its first range only (MODE "first"), and .json
// documents come gzip-encoded, asked for or not.
//   node object-store-proxy.mjs TARGET_PORT PORT_FILE MODE LOG_FILE
// Writes its own port to PORT_FILE once it listens, and a line to LOG_FILE
// for every answer it changed ("ranges PATH", "gzip PATH").
import http from 'node:http';
import fs from 'node:fs';
import zlib from 'node:zlib';

const [targetPort, portFile, mode, logFile] = process.argv.slice(2);
if (mode !== 'whole' && mode !== 'first') {
  console.error(`object-store-proxy: unknown mode ${mode}`);
  process.exit(2);
}
const agent = new http.Agent({ keepAlive: true });
fs.writeFileSync(logFile, '');
const note = (what, path) => fs.appendFileSync(logFile, `${what} ${path}\n`);

const server = http.createServer((req, res) => {
  const headers = { ...req.headers };
  const range = headers.range;
  const path = new URL(req.url, 'http://x').pathname;
  if (range && range.includes(',')) {
    note('ranges', path);
    if (mode === 'whole') delete headers.range;
    else headers.range = range.slice(0, range.indexOf(','));
  }
  const json = req.method === 'GET' && path.endsWith('.json');
  if (json) delete headers['accept-encoding'];
  const up = http.request(
    { host: '127.0.0.1', port: Number(targetPort), method: req.method, path: req.url, headers, agent },
    (answer) => {
      const out = { ...answer.headers };
      if (json && answer.statusCode === 200) {
        note('gzip', path);
        delete out['content-length'];
        out['content-encoding'] = 'gzip';
        res.writeHead(200, out);
        answer.pipe(zlib.createGzip()).pipe(res);
      } else {
        res.writeHead(answer.statusCode, out);
        answer.pipe(res);
      }
    },
  );
  up.on('error', () => res.destroy());
  res.on('close', () => {
    if (!res.writableFinished) up.destroy();
  });
  req.pipe(up);
});
server.keepAliveTimeout = 30000;
server.listen(0, '127.0.0.1', () => fs.writeFileSync(portFile, `${server.address().port}\n`));
process.on('SIGTERM', () => process.exit(0));
