// The time left beside the download speed, and the new status texts of the
// start-up check and of Play without an update source, in the six languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, bootData, done, ROOT } from './harness.mjs';

const TABLE = JSON.parse(readFileSync(join(ROOT, 'frontend/shared/lang.json'), 'utf8'));
const LANGS = ['el', 'en', 'es', 'pt', 'ru', 'uk'];

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

test('the time left is labelled in every language, "—" until known, reset when the run ends', async () => {
  for (const lang of LANGS) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ langCode: lang, langCatalog: TABLE }));
    await ui.patch({ setLang: lang });
    const label = await ui.text('.stat:has(#time-left) .stat-label');
    assert.equal(label, TABLE[lang].launcherTimeLeft, lang);
    if (lang !== 'en') assert.notEqual(label, TABLE.en.launcherTimeLeft, `${lang} is translated`);
    assert.equal(await ui.text('#time-left'), '\u2014', lang);
    await ui.patch({ updateRunning: true, speedLabel: '2.00 MB/s', timeLeftLabel: '1:30' });
    assert.equal(await ui.text('#time-left'), '1:30', lang);
    assert.equal(await ui.text('#current-speed'), '2.00 MB/s', lang);
    await ui.patch({ updateRunning: false, statusText: 'done' });
    assert.equal(await ui.text('#time-left'), '\u2014', lang);
    await done(ui);
  }
});

test('the new status texts are filled and translated in every language', () => {
  for (const key of ['launcherStartupUpdateAvailable', 'launcherStartupUpToDate', 'launcherPlayAnyway', 'launcherTimeLeft']) {
    for (const lang of LANGS) {
      const text = TABLE[lang][key];
      assert.equal(typeof text, 'string', `${lang}.${key}`);
      assert.ok(text.length > 0, `${lang}.${key}`);
      if (lang !== 'en') assert.notEqual(text, TABLE.en[key], `${lang}.${key} is translated`);
    }
    if (key === 'launcherStartupUpdateAvailable')
      for (const lang of LANGS) assert.match(TABLE[lang][key], /\{files\}.*\{size\}|\{size\}.*\{files\}/s, lang);
  }
});
