// The six languages of the shipped table: offered by the header menu and the settings dialog,
// chosen and saved as codes, the page translated into each, the settings' language box readable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, bootData, done, ROOT } from './harness.mjs';

const TABLE = JSON.parse(readFileSync(join(ROOT, 'frontend/shared/lang.json'), 'utf8'));
const CODES = ['el', 'en', 'es', 'pt', 'ru', 'uk'];

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// WCAG contrast ratio of two "rgb(r, g, b)" colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/[\d.]+/g).slice(0, 3).map(Number).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('the header menu and the settings dialog offer every language of the table, each once', async () => {
  assert.deepEqual(Object.keys(TABLE).sort(), CODES, 'the table holds these six');
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCatalog: TABLE }));
  const { page } = ui;
  const menu = await page.$$eval('.lang-dropdown-option', (els) => els.map((e) => e.getAttribute('data-lang')));
  const select = await page.$$eval('#lang-switcher option', (els) => els.map((e) => e.value));
  assert.deepEqual([...menu].sort(), CODES);
  assert.deepEqual([...select].sort(), CODES);
  // Each language's name is written in that language and marked with it (read out in its own voice).
  const names = await page.$$eval('.lang-dropdown-option', (els) => els.map((e) => `${e.lang}:${e.textContent}`));
  assert.deepEqual(names, ['ru:Русский', 'uk:Українська', 'en:English', 'el:Ελληνικά', 'es:Español', 'pt:Português']);
  await done(ui);
});

test('choosing a language sends its code; the host\'s answer translates the page and marks the choice', async () => {
  for (const code of CODES) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ langCatalog: TABLE }));
    const { page } = ui;
    await page.click('#lang-dropdown-trigger');
    await page.click(`.lang-dropdown-option[data-lang="${code}"]`);
    assert.deepEqual((await ui.sent()).filter((c) => c.cmd === 'set_language'), [{ cmd: 'set_language', code }]);
    await ui.patch({ setLang: code, syncHeaderLang: code });
    assert.equal(await ui.text('#update-game-btn'), TABLE[code].startUpdateGame || TABLE.en.startUpdateGame, code);
    assert.equal(await ui.text('#lang-dropdown-current'), code === 'uk' ? 'UA' : code.toUpperCase(), code);
    assert.equal(await page.getAttribute(`.lang-dropdown-option[data-lang="${code}"]`, 'aria-current'), 'true', code);
    assert.equal(await page.$$eval('.lang-dropdown-option.active', (els) => els.length), 1, code);
    assert.equal(await page.evaluate(() => document.documentElement.lang), code);

    // The settings dialog opens on the saved language and saves the one chosen there.
    await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: code } });
    assert.equal(await page.inputValue('#lang-switcher'), code);
    const other = CODES[(CODES.indexOf(code) + 1) % CODES.length];
    await page.selectOption('#lang-switcher', other);
    await ui.clearSent();
    await page.click('#save-settings-btn');
    const saved = (await ui.sent()).filter((c) => c.cmd === 'save_settings');
    assert.equal(saved.length, 1, code);
    assert.equal(saved[0].language, other, code);
    await done(ui);
  }
});

test('the language box of the settings dialog is drawn by the page, readable, and not cut off in any language', async () => {
  for (const code of CODES) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ langCode: code, langCatalog: TABLE }));
    await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: code } });
    const box = await ui.page.$eval('#lang-switcher', (el) => {
      const cs = getComputedStyle(el);
      return { appearance: cs.appearance, color: cs.color, background: cs.backgroundColor, scroll: el.scrollWidth, width: el.clientWidth };
    });
    assert.equal(box.appearance, 'none', 'the system theme does not draw it');
    assert.match(box.background, /^rgb\(/, `an opaque field (${box.background})`);
    assert.ok(contrast(box.color, box.background) >= 7, `${code}: contrast ${contrast(box.color, box.background).toFixed(2)}`);
    assert.ok(box.scroll <= box.width, `${code}: ${box.scroll} > ${box.width}`);
    // The open header menu shows every name whole.
    await ui.patch({ settings: { visible: false } });
    await ui.page.click('#lang-dropdown-trigger');
    const clipped = await ui.page.$$eval('.lang-dropdown-option', (els) => els.filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.textContent));
    assert.deepEqual(clipped, [], code);
    await done(ui);
  }
});
