// An update address whose news and changelog documents never end: every
// request of /updater/news.json or /updater/changelog.json gets "[" and then
// blanks for ever, with back-pressure, and any origin may read them. All else
// is 404. Prints the port; appends "open PATH" for every request and
// "close PATH BYTES" for every endless answer to the log file named as the
// first argument.
import { createServer } from 'node:http';
import { appendFileSync } from 'node:fs';

const log = process.argv[2];
const filler = Buffer.alloc(64 * 1024, 0x20);
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  appendFileSync(log, `open ${path}\n`);
  if (path !== '/updater/news.json' && path !== '/updater/changelog.json') {
    res.writeHead(404, { 'Access-Control-Allow-Origin': '*' });
    res.end();
    return;
  }
  let bytes = 0;
  let closed = false;
  res.on('close', () => { closed = true; appendFileSync(log, `close ${path} ${bytes}\n`); });
  res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' });
  res.write('[');
  const pump = () => {
    while (!closed) {
      bytes += filler.length;
      if (!res.write(filler)) { res.once('drain', pump); return; }
    }
  };
  pump();
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
