// Shared set-up of the page tests: a headless Chromium with every request routed
// (the page itself and any feed address a test names are answered locally, all
// else is aborted) and a `window.ipc` that records the commands the page sends.
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const PAGE_FILE = process.env.LAUNCHER_PAGE_FILE
  || join(process.env.LAUNCHER_BINARY_DIR || join(ROOT, 'build'), 'frontend/user-index.html');
export const PAGE_URL = 'http://launcher.test/index.html';
// The font files beside the compiled page, served as the launcher serves them.
const FONTS_DIR = join(dirname(PAGE_FILE), 'fonts');
const FONTS_URL = 'http://launcher.test/fonts/';
export const LANG = JSON.parse(readFileSync(join(ROOT, 'tests/page/fixtures/lang.json'), 'utf8'));

const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--host-resolver-rules=MAP * ~NOTFOUND'];

export function launchBrowser() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

// A complete boot document as the host builds it.
export function bootData(overrides = {}) {
  return {
    projectTitle: 'Orvane',
    versionText: 'v1.4.2',
    serverPanel: true,
    langCode: 'en',
    langCatalog: LANG,
    newsFeedUrl: '',
    newsFeedData: null,
    changelogFeedUrl: '',
    changelogFeedData: null,
    backgroundImageUrl: '',
    backgroundDataUrl: 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==',
    logoDataUrl: 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==',
    updateMirrors: [{ name: 'Europe', url: 'https://eu.example.test/' }, { name: 'Asia', url: 'https://asia.example.test' }],
    showMirrorPicker: true,
    mirrorPreferredUrl: '',
    mirrorActiveUrl: '',
    feedSeen: { news: {}, changelog: {} },
    urls: {
      account: 'https://example.test/account', register: 'https://example.test/register', forum: 'https://forum.example.test',
      support: 'https://example.test/support', donate: 'https://example.test/donate', telegram: 'https://t.me/example', discord: ''
    },
    ...overrides
  };
}

// Opens the compiled page. `routes` maps an address to {status, body, contentType}.
// `clock` (a date): the page's clock is installed before it loads and paused at that moment.
// `timezoneId`: the time zone the page runs in (the machine's when absent).
export async function openPage(browser, { routes = {}, viewport = { width: 1200, height: 750 }, reducedMotion, clock, timezoneId } = {}) {
  const html = readFileSync(PAGE_FILE, 'utf8');
  const context = await browser.newContext({ viewport, reducedMotion, ...(timezoneId ? { timezoneId } : {}) });
  const requests = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    requests.push(url);
    if (url === PAGE_URL) return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
    const font = url.startsWith(FONTS_URL) && /^[a-z0-9][a-z0-9._-]*\.(woff2|ttf)$/.exec(url.slice(FONTS_URL.length));
    if (font && existsSync(join(FONTS_DIR, font[0]))) {
      const type = font[1] === 'ttf' ? 'font/ttf' : 'font/woff2';
      return route.fulfill({ status: 200, contentType: type, body: readFileSync(join(FONTS_DIR, font[0])) });
    }
    const r = routes[url];
    if (r) return route.fulfill({ status: r.status ?? 200, contentType: r.contentType ?? 'application/json', body: r.body });
    return route.abort();
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  if (clock) await page.clock.install({ time: new Date(clock.getTime() - 60e3) });
  await page.addInitScript(() => {
    window.__sent = [];
    window.__alerts = 0;
    window.alert = () => { window.__alerts++; };
    window.ipc = { postMessage: (text) => window.__sent.push(JSON.parse(text)) };
  });
  await page.goto(PAGE_URL);
  if (clock) await page.clock.pauseAt(clock);
  return {
    page, context, errors, requests,
    boot: (data) => page.evaluate((d) => window.LauncherUI.boot(d), data),
    patch: (p) => page.evaluate((x) => window.LauncherUI.applyPatch(x), p),
    sent: () => page.evaluate(() => window.__sent),
    clearSent: () => page.evaluate(() => { window.__sent = []; }),
    text: (sel) => page.locator(sel).textContent(),
    close: () => context.close()
  };
}

// Ends a test's page: it must not have thrown.
export async function done(ui) {
  assert.deepEqual(ui.errors.map(String), []);
  await ui.close();
}
