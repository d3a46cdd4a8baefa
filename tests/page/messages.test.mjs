// The host's statuses, errors and dialogs as the player reads them: in the player's language with
// their details, and in the new language after a switch while they are on screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, bootData, done, ROOT } from './harness.mjs';

const TABLE = JSON.parse(readFileSync(join(ROOT, 'frontend/shared/lang.json'), 'utf8'));
const CODES = ['el', 'en', 'es', 'pt', 'ru', 'uk'];
const SHOTS = process.env.LAUNCHER_SCREENSHOTS_DIR;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const key = (k, values = {}) => ({ key: k, values });
const error = (inner) => key('statusError', { error: { ...inner, clip: 84 } });

// Statuses in the host's form, with what each language shows; the host's own text (Russian, as
// the log has it) is what the page shows before the first switch.
const STATUSES = [
  {
    name: 'a download that failed',
    form: error(key('launcherMsgDownloadFailed', { failed: '2', count: '5' })),
    want: { el: 'Σφάλμα: Δεν ήταν δυνατή η λήψη 2 από 5 αρχεία', en: 'Error: Could not download 2 of 5 files',
      es: 'Error: No se pudieron descargar 2 de 5 archivos', pt: 'Erro: Não foi possível baixar 2 de 5 arquivos',
      ru: 'Ошибка: Не удалось скачать 2 из 5 файлов', uk: 'Помилка: Не вдалося завантажити 2 з 5 файлів' }
  },
  {
    name: 'one file of one',
    form: error(key('launcherMsgDownloadFailed', { failed: '1', count: '1' })),
    want: { el: 'Σφάλμα: Δεν ήταν δυνατή η λήψη 1 από 1 αρχείο', en: 'Error: Could not download 1 of 1 file',
      es: 'Error: No se pudo descargar 1 de 1 archivo', pt: 'Erro: Não foi possível baixar 1 de 1 arquivo',
      ru: 'Ошибка: Не удалось скачать 1 из 1 файла', uk: 'Помилка: Не вдалося завантажити 1 з 1 файлу' }
  },
  {
    name: 'an invalid signature',
    form: error(key('launcherMsgSignatureInvalid')),
    want: { en: 'Error: The manifest signature is INVALID. The files may have been altered.',
      ru: 'Ошибка: Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.' }
  },
  {
    name: 'a system error inserted as a value',
    form: error(key('launcherMsgWriteFailed', { path: 'data/b.pak', detail: 'No space left on device' })),
    want: { el: 'Σφάλμα: Δεν ήταν δυνατή η εγγραφή του data/b.pak: No space left on device', en: 'Error: Could not write data/b.pak: No space left on device',
      pt: 'Erro: Não foi possível gravar data/b.pak: No space left on device' }
  },
  {
    name: 'an error without a key keeps its words',
    form: error({ text: 'disk on fire' }),
    want: { el: 'Σφάλμα: disk on fire', en: 'Error: disk on fire', ru: 'Ошибка: disk on fire' }
  },
  {
    name: 'no server answered',
    form: key('launcherNoUpdateServerAnsweredTrying', { label: 'Primary' }),
    want: { el: 'Κανένας διακομιστής δεν απάντησε · δοκιμή Primary', en: 'No update server answered · trying Primary',
      es: 'Ningún servidor respondió · probando Primary', ru: 'Ни один сервер обновлений не ответил · пробуем Primary' }
  },
  {
    name: 'a server that answered',
    form: { parts: [key('launcherUpdateSourceReady'), { text: 'Primary' }], joiner: ' · ' },
    want: { en: 'Update server ready · Primary', el: 'Ο διακομιστής ενημερώσεων είναι έτοιμος · Primary' }
  },
  {
    name: 'Play on a game that is not installed',
    form: key('launcherPlayDownloadNeeded', { count: '3', size: '1.20 GB' }),
    want: { en: 'Downloading 3 files (1.20 GB) before the game starts', ru: 'Перед запуском игры будут скачаны 3 файла (1.20 GB)',
      uk: 'Перед запуском гри буде завантажено 3 файли (1.20 GB)', el: 'Λήψη 3 αρχείων (1.20 GB) πριν ξεκινήσει το παιχνίδι',
      es: 'Descargando 3 archivos (1.20 GB) antes de iniciar el juego', pt: 'Baixando 3 arquivos (1.20 GB) antes de iniciar o jogo' }
  },
  {
    name: 'a completed update',
    form: key('launcherPatchComplete'),
    want: Object.fromEntries(CODES.map((c) => [c, TABLE[c].launcherPatchComplete]))
  }
];

test('every status and error shows in each language with its values, and follows a switch', async () => {
  for (const viewport of [{ width: 1200, height: 750 }, { width: 1024, height: 700 }]) {
    const ui = await openPage(browser, { viewport });
    await ui.boot(bootData({ langCode: 'ru', langCatalog: TABLE }));
    for (const s of STATUSES) {
      await ui.patch({ setLang: 'ru' });
      await ui.patch({ statusText: 'host text', statusI18n: s.form });
      assert.equal(await ui.text('#launcher-bottom-activity'), 'host text', s.name);
      for (const code of CODES) {
        await ui.patch({ setLang: code });
        const line = await ui.text('#launcher-bottom-activity');
        if (s.want[code]) assert.equal(line, s.want[code], `${s.name}, ${code}`);
        assert.ok(!/[{}]/.test(line), `${s.name}, ${code}: a placeholder is left in "${line}"`);
        const box = await ui.page.$eval('#launcher-bottom-activity', (el) => ({ scroll: el.scrollWidth, width: el.clientWidth }));
        assert.ok(box.scroll <= box.width + 1, `${s.name}, ${code}, ${viewport.width}: clipped (${box.scroll} > ${box.width})`);
      }
    }
    await done(ui);
  }
});

test('a long error detail is folded and cut as the host cuts it, in every language', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCode: 'en', langCatalog: TABLE }));
  const path = 'data/' + 'very-long-folder-name/'.repeat(8) + 'file.pak';
  await ui.patch({ statusText: 'x', statusI18n: error(key('launcherMsgWriteFailed', { path, detail: 'No\n\u00a0\u2003 space' })) });
  for (const code of CODES) {
    await ui.patch({ setLang: code });
    const line = await ui.text('#launcher-bottom-activity');
    const inner = TABLE[code].launcherMsgWriteFailed.replace('{path}', path).replace('{detail}', 'No space');
    const cut = Array.from(inner).slice(0, 83).join('') + '…';
    assert.equal(line, TABLE[code].statusError.replace('{error}', cut), code);
  }
  await done(ui);
});

test('a plain status after a keyed one is not replaced at a switch', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCode: 'en', langCatalog: TABLE }));
  await ui.patch({ statusText: 'x', statusI18n: key('launcherMsgAllUpToDate') });
  await ui.patch({ setLang: 'el' });
  assert.equal(await ui.text('#launcher-bottom-activity'), 'Όλα τα αρχεία είναι ενημερωμένα');
  await ui.patch({ statusText: 'Plain words' });
  await ui.patch({ setLang: 'es' });
  assert.equal(await ui.text('#launcher-bottom-activity'), 'Plain words');
  // A form the page cannot read leaves the host's text as it is.
  await ui.patch({ statusText: 'Host words', statusI18n: { values: {} } });
  await ui.patch({ setLang: 'pt' });
  assert.equal(await ui.text('#launcher-bottom-activity'), 'Host words');
  await done(ui);
});

test('the mirror dialog and the launcher update dialogs are shown again in the new language', async () => {
  for (const code of CODES) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ langCode: 'ru', langCatalog: TABLE, showMirrorPicker: true,
      updateMirrors: [{ name: 'Main', url: 'https://a.example' }, { name: 'Backup', url: 'https://b.example' }] }));
    await ui.patch({ modal: { visible: true, title: 'Проблема', message: 'Вступление\n\nОшибка', hint: '', primary: 'ОК', secondary: null,
      mirrorChoices: [{ name: 'Main', url: 'https://a.example' }, { name: 'Backup', url: 'https://b.example' }],
      i18n: { title: key('launcherMirrorErrorTitle'), primary: key('launcherOk'),
        message: { parts: [key('launcherMirrorErrorIntro'), key('launcherMsgManifestRead', { detail: 'timeout' })], joiner: '\n\n' } } } });
    await ui.patch({ setLang: code });
    assert.equal(await ui.text('#app-modal-title'), TABLE[code].launcherMirrorErrorTitle, code);
    assert.equal(await ui.page.$eval('#app-modal-message', (el) => el.textContent),
      TABLE[code].launcherMirrorErrorIntro + '\n\n' + TABLE[code].launcherMsgManifestRead.replace('{detail}', 'timeout'), code);
    assert.equal(await ui.text('#app-modal-primary'), TABLE[code].launcherOk, code);
    // The mirror choices are drawn again too: the automatic choice is named in the new language.
    assert.equal(await ui.text('#app-modal-mirror-extra .mirror-picker-btn.is-auto'), TABLE[code].launcherMirrorAutoPick, code);
    assert.equal(await ui.page.locator('#app-modal-mirror-extra .mirror-picker-btn').count(), 3, code);
    for (const id of ['#app-modal-title', '#app-modal-primary']) {
      const box = await ui.page.$eval(id, (el) => ({ scroll: el.scrollWidth, width: el.clientWidth }));
      assert.ok(box.scroll <= box.width + 1, `${code} ${id}: clipped`);
    }
    if (SHOTS) await ui.page.screenshot({ path: join(SHOTS, `mirror-dialog-${code}.png`) });
    // Closed, the dialog's texts are not brought back by a switch.
    await ui.patch({ modal: { visible: false } });
    await ui.patch({ setLang: code === 'en' ? 'el' : 'en' });
    assert.equal(await ui.page.evaluate(() => getComputedStyle(document.getElementById('app-modal')).display), 'none');

    // The launcher's own download, and a failure dialog with a keyed message.
    await ui.patch({ selfUpdate: { active: true, percent: 37.5, text: 'Загружено', i18n: key('launcherSelfUpdateProgress', { done: '1.50 MB', total: '4.00 MB' }) } });
    await ui.patch({ setLang: code });
    const progress = TABLE[code].launcherSelfUpdateProgress.replace('{done}', '1.50 MB').replace('{total}', '4.00 MB');
    assert.equal(await ui.text('#self-update-text'), progress, code);
    assert.equal(await ui.page.getAttribute('#self-update-meter', 'aria-valuetext'), progress, code);
    await ui.patch({ selfUpdate: { active: false } });
    await ui.patch({ modal: { visible: true, title: 'T', message: 'M', hint: 'H', primary: 'OK', secondary: null,
      i18n: { title: key('launcherUpdaterFailedTitle'), hint: key('launcherUpdaterFailedHint'), message: key('launcherMsgSelfUpdateHash'), primary: key('launcherOk') } } });
    await ui.patch({ setLang: 'ru' });
    await ui.patch({ setLang: code });
    assert.equal(await ui.text('#app-modal-title'), TABLE[code].launcherUpdaterFailedTitle, code);
    assert.equal(await ui.text('#app-modal-message'), TABLE[code].launcherMsgSelfUpdateHash, code);
    assert.equal(await ui.text('#app-modal-hint'), TABLE[code].launcherUpdaterFailedHint, code);
    await done(ui);
  }
});
