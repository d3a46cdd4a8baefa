// The states of downloads a player can trust, in the six languages: the
// Pause button, waiting for the network, another mirror taking over and the
// update the start-up check found (with the plural form of its file count),
// each retranslated at a language switch. Screenshots of the waiting and the
// update-available states go to $PAGE_SHOTS when it is set.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, bootData, done, ROOT } from './harness.mjs';

const TABLE = JSON.parse(readFileSync(join(ROOT, 'frontend/shared/lang.json'), 'utf8'));
const LANGS = ['el', 'en', 'es', 'pt', 'ru', 'uk'];
const SHOTS = process.env.PAGE_SHOTS;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const fill = (text, values) => Object.entries(values).reduce((s, [k, v]) => s.split(`{${k}}`).join(v), text);

test('the update button stops the run as "Pause" in every language', async () => {
  for (const lang of LANGS) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ langCode: lang, langCatalog: TABLE }));
    await ui.patch({ setLang: lang, updateRunning: true });
    const label = (await ui.text('#cancel-download-btn')).trim();
    assert.equal(label, TABLE[lang].launcherPauseUpdate, lang);
    if (lang !== 'en') assert.notEqual(label, TABLE.en.launcherPauseUpdate, `${lang} is translated`);
    assert.equal(await ui.page.locator('#cancel-download-btn i').getAttribute('class'), 'fa-solid fa-circle-pause');
    await done(ui);
  }
});

test('waiting for the network and a mirror taking over are shown in the language of the moment', async () => {
  const states = [
    { key: 'launcherWaitingForNetwork', values: { seconds: '16', minutes: '10' }, must: ['16', '10'] },
    { key: 'launcherMirrorSwitched', values: { from: 'North', to: 'South' }, must: ['North', 'South'] },
    { key: 'launcherNetworkRetrying', values: {}, must: [] },
  ];
  for (const state of states) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ langCode: 'ru', langCatalog: TABLE }));
    await ui.patch({ updateRunning: true, statusText: 'host text', statusI18n: { key: state.key, values: state.values } });
    assert.equal(await ui.text('#launcher-bottom-activity'), 'host text');
    for (const lang of LANGS) {
      await ui.patch({ setLang: lang });
      const shown = await ui.text('#launcher-bottom-activity');
      assert.equal(shown, fill(TABLE[lang][state.key], state.values), `${lang}.${state.key}`);
      for (const part of state.must) assert.ok(shown.includes(part), `${lang}.${state.key}: ${shown}`);
      if (lang !== 'en') assert.notEqual(shown, fill(TABLE.en[state.key], state.values), `${lang}.${state.key} is translated`);
    }
    if (SHOTS && state.key === 'launcherWaitingForNetwork') {
      mkdirSync(SHOTS, { recursive: true });
      await ui.patch({ setLang: 'en', totalProgress: 46, fileProgress: 46, filesCount: 'Files: 1 / 2' });
      await ui.page.waitForTimeout(800);  // the bar's transition, for the picture only
      await ui.page.screenshot({ path: join(SHOTS, 'waiting-en.png') });
      await ui.patch({ setLang: 'ru' });
      await ui.page.screenshot({ path: join(SHOTS, 'waiting-ru.png') });
    }
    await done(ui);
  }
});

test('the update the start-up check found takes the plural form of its file count in each language', async () => {
  const want = {
    el: [[1, 'Διαθέσιμη ενημέρωση: 1 αρχείο, 3.00 MB για λήψη'], [2, 'Διαθέσιμη ενημέρωση: 2 αρχεία, 3.00 MB για λήψη']],
    en: [[1, 'Update available: 1 file, 3.00 MB to download'], [7, 'Update available: 7 files, 3.00 MB to download']],
    es: [[1, 'Actualización disponible: 1 archivo, 3.00 MB por descargar'], [3, 'Actualización disponible: 3 archivos, 3.00 MB por descargar']],
    pt: [[0, 'Atualização disponível: 0 arquivo, 3.00 MB para baixar'], [2, 'Atualização disponível: 2 arquivos, 3.00 MB para baixar']],
    ru: [[1, 'Доступно обновление: 1 файл, к загрузке 3.00 MB'], [3, 'Доступно обновление: 3 файла, к загрузке 3.00 MB'],
         [12, 'Доступно обновление: 12 файлов, к загрузке 3.00 MB'], [21, 'Доступно обновление: 21 файл, к загрузке 3.00 MB']],
    uk: [[1, 'Доступне оновлення: 1 файл, до завантаження 3.00 MB'], [4, 'Доступне оновлення: 4 файли, до завантаження 3.00 MB'],
         [5, 'Доступне оновлення: 5 файлів, до завантаження 3.00 MB']],
  };
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCode: 'en', langCatalog: TABLE }));
  for (const lang of LANGS) {
    for (const [count, text] of want[lang]) {
      const values = { count: String(count), files: String(count), size: '3.00 MB' };
      await ui.patch({ statusText: 'host text', statusI18n: { key: 'launcherStartupUpdateAvailable', values } });
      await ui.patch({ setLang: lang });
      assert.equal(await ui.text('#launcher-bottom-activity'), text, `${lang} ${count}`);
    }
  }
  if (SHOTS) {
    const values = { count: '1', files: '1', size: '3.00 MB' };
    for (const lang of ['en', 'ru']) {
      await ui.patch({ statusText: 'host text', statusI18n: { key: 'launcherStartupUpdateAvailable', values } });
      await ui.patch({ setLang: lang });
      await ui.page.screenshot({ path: join(SHOTS, `update-available-${lang}.png`) });
    }
  }
  await done(ui);
});
