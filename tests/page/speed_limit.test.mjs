// The download speed limit in the settings dialog: its label in each of the six
// languages of the shipped table, the value the host fills in, and what is sent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, bootData, done, ROOT } from './harness.mjs';

const TABLE = JSON.parse(readFileSync(join(ROOT, 'frontend/shared/lang.json'), 'utf8'));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

test('the limit field is labelled in every language and shows the saved limit', async () => {
  for (const lang of ['el', 'en', 'es', 'pt', 'ru', 'uk']) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ langCode: lang, langCatalog: TABLE }));
    await ui.patch({ setLang: lang });
    await ui.patch({ settings: { visible: true, maxDownloads: 8, cacheEnabled: true, langCode: 'en', downloadSpeedLimit: 2048 } });
    assert.equal(await ui.page.isVisible('#setting-download-speed-limit'), true, lang);
    const label = await ui.text('label[for="setting-download-speed-limit"]');
    assert.equal(label, TABLE[lang].downloadSpeedLimit, lang);
    if (lang !== 'en') assert.notEqual(label, TABLE.en.downloadSpeedLimit, `${lang} is translated`);
    assert.equal(await ui.page.inputValue('#setting-download-speed-limit'), '2048', lang);
    await done(ui);
  }
});

test('saving sends the limit: a number, 0 for an empty field, null for anything else', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCatalog: TABLE }));
  await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: 'en', downloadSpeedLimit: 0 } });
  const { page } = ui;
  const limits = [];
  for (const typed of ['512', '', ' 64 ', '-5', '1.5']) {
    await page.$eval('#setting-download-speed-limit', (e, v) => { e.type = 'text'; e.value = v; }, typed);
    await ui.clearSent();
    await page.click('#save-settings-btn');
    const [cmd] = await ui.sent();
    assert.equal(cmd.cmd, 'save_settings');
    assert.equal(cmd.max_parallel_downloads, 4);
    limits.push(cmd.download_speed_limit_kib);
  }
  assert.deepEqual(limits, [512, 0, 64, null, null]);
  await done(ui);
});
