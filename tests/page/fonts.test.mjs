// The page's font faces come from the files beside it (fonts/), not from the
// system: Inter for Latin and Cyrillic text, Font Awesome for the icons.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, bootData, done, ROOT } from './harness.mjs';

const TABLE = JSON.parse(readFileSync(join(ROOT, 'frontend/shared/lang.json'), 'utf8'));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

test('Russian text and the icons are drawn with the page\'s own faces', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCode: 'ru', langCatalog: TABLE }));
  await ui.patch({ setLang: 'ru' });
  const faces = await ui.page.evaluate(async () => {
    await document.fonts.ready;
    return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family.replace(/"/g, '')} ${f.weight}`);
  });
  for (const want of ['Inter 400', 'Inter 600', 'Font Awesome 6 Free 900']) {
    assert.ok(faces.includes(want), `${want} loaded: ${faces.join(', ')}`);
  }
  const fetched = ui.requests.filter((u) => u.includes('/fonts/')).map((u) => u.split('/fonts/')[1]);
  for (const want of ['inter-latin-400-normal.woff2', 'inter-cyrillic-400-normal.woff2', 'fa-solid-900.ttf']) {
    assert.ok(fetched.includes(want), `${want} fetched: ${fetched.join(', ')}`);
  }
  // The body text is Inter, the icon glyphs Font Awesome: neither falls back.
  assert.equal(await ui.page.evaluate(() => document.fonts.check('14px Inter', 'Обновить игру')), true);
  assert.equal(await ui.page.evaluate(() => document.fonts.check('900 14px "Font Awesome 6 Free"', '\uf04b')), true);
  await done(ui);
});

// The compiled page keeps only the icon rules of the icons it names: every
// icon named anywhere in the page's source (markup or script) still has its glyph.
test('every icon the page names keeps its glyph', async () => {
  const source = readFileSync(join(ROOT, 'frontend/user/user-index.html'), 'utf8');
  const fa = join(ROOT, 'node_modules/@fortawesome/fontawesome-free/css');
  const full = ['fontawesome.min.css', 'brands.min.css'].map((f) => readFileSync(join(fa, f), 'utf8')).join('\n');
  const icons = new Set();
  for (const m of full.matchAll(/((?:\.fa-[a-z0-9-]+,)*\.fa-[a-z0-9-]+)\{--fa:"[^"]*"\}/g)) {
    for (const s of m[1].split(',')) icons.add(s.slice(1));
  }
  const named = [...new Set(source.match(/\bfa-[a-z0-9-]+/g))].filter((n) => icons.has(n));
  assert.ok(named.includes('fa-xmark') && named.includes('fa-discord') && named.length >= 20, named.join(' '));
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCode: 'en', langCatalog: TABLE }));
  const missing = await ui.page.evaluate((names) => names.filter((n) => {
    const i = document.createElement('i');
    i.className = `fa-solid ${n}`;
    document.body.appendChild(i);
    const glyph = getComputedStyle(i).getPropertyValue('--fa').trim();
    i.remove();
    return glyph === '';
  }), named);
  assert.deepEqual(missing, []);
  // An icon the page does not name has no rule at the first paint.
  const glyphOf = (name) => ui.page.evaluate((n) => {
    const i = document.createElement('i');
    i.className = `fa-solid ${n}`;
    document.body.appendChild(i);
    const glyph = getComputedStyle(i).getPropertyValue('--fa').trim();
    i.remove();
    return glyph;
  }, name);
  assert.equal(await glyphOf('fa-dragon'), '');
  await done(ui);
});

// The server list names its rows' icons: every icon of the solid and brands
// sets is drawn there, those the page itself never names too.
test('the icons a server list names are drawn', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCode: 'en', langCatalog: TABLE }));
  await ui.patch({ homeHeroServers: { rows: [
    { href: '#', icon_class: 'fa-solid fa-dragon', display: { name: 'Drake' } },
    { href: '#', icon_class: 'fa-solid fa-hourglass-half', display: { name: 'Later' } },
    { href: '#', icon_class: 'fa-brands fa-github', display: { name: 'Code' } },
    { href: '#', display: { name: 'Plain' } }] } });
  const glyphs = await ui.page.$$eval('#home-hero-stack .mmorpg-server-row__icon i', (icons) =>
    icons.map((i) => [i.className, getComputedStyle(i, '::before').content]));
  assert.deepEqual(glyphs, [
    ['fa-solid fa-dragon', '"\uf6d5"'],
    ['fa-solid fa-hourglass-half', '"\uf252"'],
    ['fa-brands fa-github', '"\uf09b"'],
    ['fa-solid fa-server', '"\uf233"']]);
  // The held rules are made once, however many lists arrive.
  await ui.patch({ homeHeroServers: { rows: [{ href: '#', icon_class: 'fa-solid fa-flask', display: { name: 'Lab' } }] } });
  assert.equal(await ui.page.locator('style#launcher-held-icons').count(), 1);
  assert.equal(await ui.page.$eval('#home-hero-stack .mmorpg-server-row__icon i',
    (i) => getComputedStyle(i, '::before').content), '"\uf0c3"');
  await done(ui);
});
