// An HTTPS server on a loopback port for the Windows test stage: every
// request is answered with "trusted\n" (with its length, on a connection that
// stays open).
//   node tls-server.mjs CERT_PEM KEY_PEM PORT
import fs from 'node:fs';
import https from 'node:https';

const [cert, key, port] = process.argv.slice(2);
https
  .createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': 8 });
    res.end('trusted\n');
  })
  .listen(Number(port), '127.0.0.1');
process.on('SIGTERM', () => process.exit(0));
