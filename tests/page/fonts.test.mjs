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
