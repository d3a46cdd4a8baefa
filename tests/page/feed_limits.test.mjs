// The page's own fetch of a feed (when the host had no document) keeps to the host's
// bounds, against a real server on loopback that allows any origin: a body is read
// only up to 2 MiB and the transfer is cancelled past that, and the whole request ends
// after 8 s; either way the panel shows the feed's failure state.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launchBrowser, openPage, bootData, done } from './harness.mjs';

const LIMIT = 2 * 1024 * 1024;

let browser;
let server;
let base;
// Per path: bytes the server has handed to the socket, and whether the client has gone.
const served = new Map();

// A news document of exactly `size` bytes (size >= 64).
function newsOfSize(size) {
  const head = '{"news":{"en":[{"title":"Sized","text":"';
  const tail = '"}]}}';
  return head + 'x'.repeat(size - head.length - tail.length) + tail;
}

// Writes `next()` chunks (null: end) with back-pressure, counting what is written.
function stream(req, res, record, next) {
  res.on('close', () => { record.closed = true; });
  const pump = () => {
    for (;;) {
      if (record.closed) return;
      const chunk = next();
      if (chunk === null) { res.end(); return; }
      record.bytes += chunk.length;
      if (!res.write(chunk)) { res.once('drain', pump); return; }
    }
  };
  pump();
}

before(async () => {
  browser = await launchBrowser({ loopback: true });
  const filler = Buffer.alloc(64 * 1024, 0x20);
  server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const record = { bytes: 0, closed: false };
    served.set(path, record);
    const headers = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' };
    if (path === '/endless.json') {
      // "[" and then blanks for ever: never a whole document.
      res.writeHead(200, headers);
      let first = true;
      stream(req, res, record, () => (first ? ((first = false), Buffer.from('[')) : filler));
    } else if (path === '/declared-too-large.json' || path === '/one-byte-over.json' || path === '/fits.json') {
      const size = path === '/fits.json' ? LIMIT : LIMIT + 1;
      const body = Buffer.from(newsOfSize(size));
      // Only the first announces its length; the others arrive in chunks of unknown total.
      res.writeHead(200, path === '/declared-too-large.json' ? { ...headers, 'Content-Length': String(body.length) } : headers);
      let at = 0;
      stream(req, res, record, () => {
        if (at >= body.length) return null;
        const chunk = body.subarray(at, at + 64 * 1024);
        at += chunk.length;
        return chunk;
      });
    } else if (path === '/trickle.json') {
      // A blank every 100 ms, for ever: small, but never done.
      res.writeHead(200, headers);
      res.write('[');
      const timer = setInterval(() => { if (!record.closed) { record.bytes += 1; res.write(' '); } }, 100);
      res.on('close', () => { record.closed = true; clearInterval(timer); });
    } else {
      res.writeHead(404, headers);
      res.end('{}');
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  base = `http://127.0.0.1:${server.address().port}`;
});

after(async () => {
  await browser.close();
  server.closeAllConnections();
  await new Promise((ok) => server.close(ok));
});

const newsHeader = (ui) => ui.page.evaluate(() => document.querySelector('#news-container .news-header')?.textContent);

async function waitFor(what, cond, ms) {
  for (let waited = 0; waited < ms; waited += 50) {
    if (await cond()) return;
    await new Promise((ok) => setTimeout(ok, 50));
  }
  assert.fail(`not within ${ms} ms: ${what}`);
}

test('a feed body past 2 MiB is cancelled and shows the failure state', async (t) => {
  const cases = [
    { path: '/endless.json', name: 'an endless body' },
    { path: '/declared-too-large.json', name: 'a body that announces more than 2 MiB' },
    { path: '/one-byte-over.json', name: 'a valid document one byte over 2 MiB, length not announced' }
  ];
  for (const { path, name } of cases) {
    const ui = await openPage(browser, { network: [base] });
    await ui.boot(bootData({ newsFeedUrl: base + path }));
    await waitFor(`${name}: the failure state`, async () => (await newsHeader(ui)) === 'News unavailable', 20000);
    assert.equal(await ui.text('#news-container .news-text'), 'Could not load the news.', name);
    await waitFor(`${name}: the server sees the client go`, async () => served.get(path)?.closed, 10000);
    // What the server could hand over: the limit plus what loopback and the
    // browser's network layer buffer, far from the endless amount.
    const { bytes } = served.get(path);
    t.diagnostic(`${name}: ${bytes} bytes sent`);
    assert.ok(bytes < 32 * 1024 * 1024, `${name}: ${bytes} bytes sent`);
    await done(ui);
  }
});

test('a feed of exactly 2 MiB is shown', async () => {
  const ui = await openPage(browser, { network: [base] });
  await ui.boot(bootData({ newsFeedUrl: base + '/fits.json' }));
  await waitFor('the fetched item', async () => (await newsHeader(ui)) === 'Sized', 20000);
  assert.equal(served.get('/fits.json').bytes, LIMIT);
  await done(ui);
});

test('a feed that never ends its body is given up after 8 s', async () => {
  // The page's clock is paused: the time-out fires only when the test moves it on.
  const ui = await openPage(browser, { network: [base], clock: new Date('2026-05-01T12:00:00Z') });
  await ui.boot(bootData({ newsFeedUrl: base + '/trickle.json' }));
  await waitFor('the first bytes', async () => served.get('/trickle.json')?.bytes > 3, 10000);
  await ui.page.clock.runFor(7900);
  await new Promise((ok) => setTimeout(ok, 300));
  assert.equal(await ui.text('#news-container .news-text'), 'Loading news…');
  assert.equal(served.get('/trickle.json').closed, false);
  await ui.page.clock.runFor(200);
  await waitFor('the failure state', async () => (await newsHeader(ui)) === 'News unavailable', 10000);
  await waitFor('the server sees the client go', async () => served.get('/trickle.json').closed, 10000);
  await done(ui);
});
