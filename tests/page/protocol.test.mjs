// Boot data, every patch key and the text rules of the activity line and the operation log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, bootData } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function booted(data = bootData()) {
  const ui = await openPage(browser);
  await ui.boot(data);
  return ui;
}

async function done(ui) {
  assert.deepEqual(ui.errors.map(String), []);
  await ui.close();
}

test('boot with full data draws title, version, links, images, play button, mirror button and server panel', async () => {
  const ui = await booted();
  const { page } = ui;
  assert.equal(await ui.text('#project-title'), 'Orvane');
  assert.equal(await page.title(), 'Orvane');
  assert.equal(await ui.text('#version-text'), 'v1.4.2');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  // Static translation of labelled controls, tooltips and attributes.
  assert.equal(await ui.text('#update-game-btn'), 'Update game');
  assert.equal(await ui.text('#full-update-btn'), 'Full check');
  assert.equal(await page.getAttribute('#settings-btn-launcher', 'title'), 'Settings');
  assert.equal(await page.getAttribute('#file-list', 'data-empty-text'), 'Press "Update game" to check the files');
  assert.equal(await ui.text('#news-toggle-label'), 'News');
  assert.equal(await ui.text('#changelog-toggle-label'), 'Updates');
  assert.equal(await ui.text('#lang-dropdown-current'), 'EN');
  // Links: every non-blank address shows its control; blank ones stay hidden.
  for (const sel of ['.accountLink', '.registrationLink', '.forumLink', '.supportLink', '.donateLink', '#social-telegram']) {
    assert.equal(await page.isVisible(sel), true, sel);
  }
  assert.equal(await page.isVisible('#social-discord'), false);
  await page.click('.forumLink');
  await page.click('#social-telegram');
  assert.deepEqual(await ui.sent(), [
    { cmd: 'open_url', url: 'https://forum.example.test' }, { cmd: 'open_url', url: 'https://t.me/example' }]);
  // Images with a source are shown.
  assert.match(await page.getAttribute('#launcher-bg-img', 'class'), /is-visible/);
  assert.match(await page.getAttribute('#launcher-logo-img', 'class'), /is-visible/);
  // Play button created once, labelled and wired.
  assert.equal(await page.locator('#btn-play-game').count(), 1);
  assert.equal(await ui.text('#btn-play-game'), 'Play');
  await ui.boot(bootData());
  assert.equal(await page.locator('#btn-play-game').count(), 1);
  await ui.clearSent();
  await page.click('#btn-play-game');
  assert.deepEqual(await ui.sent(), [{ cmd: 'start_game' }]);
  assert.equal(await page.isVisible('#mirror-server-btn'), true);
  assert.equal(await page.isVisible('#server-panel'), true);
  assert.equal(await page.isVisible('#server-panel-hero-wrap'), true);
  await done(ui);
});

test('boot with sparse data falls back to defaults and hides what has no source', async () => {
  const ui = await booted({ langCatalog: { en: { launcherPlay: 'Play' } }, projectTitle: '', serverPanel: false,
    urls: { account: '  ', register: 'https://x.test/r' } });
  const { page } = ui;
  assert.equal(await ui.text('#project-title'), 'Launcher');
  assert.equal(await page.title(), 'Launcher');
  assert.equal(await ui.text('#version-text'), '');
  assert.equal(await page.isVisible('#version-wrap'), false);
  assert.equal(await page.isVisible('.accountLink'), false);
  assert.equal(await page.isVisible('.registrationLink'), true);
  assert.equal(await page.isVisible('#server-panel'), false);
  assert.equal(await page.isVisible('#mirror-server-btn'), false);
  assert.doesNotMatch(await page.getAttribute('#launcher-bg-img', 'class') ?? '', /is-visible/);
  assert.equal(await page.getAttribute('#launcher-bg-img', 'src'), null);
  // A key missing everywhere shows the key itself.
  assert.equal(await ui.text('#update-game-btn'), 'startUpdateGame');
  await done(ui);
});

test('the background falls back to the bundle address when there is no data URL', async () => {
  const ui = await booted(bootData({ backgroundDataUrl: '   ', backgroundImageUrl: ' https://cdn.example.test/bg.jpg ' }));
  assert.equal(await ui.page.getAttribute('#launcher-bg-img', 'src'), 'https://cdn.example.test/bg.jpg');
  await done(ui);
});

test('language: a missing key falls back to English; setLang and syncHeaderLang', async () => {
  const ui = await booted(bootData({ langCode: 'uk' }));
  const { page } = ui;
  assert.equal(await ui.text('#update-game-btn'), 'Оновити гру');
  assert.equal(await ui.text('#full-update-btn'), 'Full check'); // not in the Ukrainian table
  assert.equal(await ui.text('#lang-dropdown-current'), 'UA');
  assert.equal(await page.getAttribute('.lang-dropdown-option[data-lang="uk"]', 'class'), 'lang-dropdown-option active');
  await ui.patch({ setLang: 'ru' });
  assert.equal(await ui.text('#update-game-btn'), 'Обновить игру');
  assert.equal(await ui.text('#btn-play-game'), 'Играть');
  assert.equal(await ui.text('#lang-dropdown-current'), 'RU');
  assert.equal(await page.inputValue('#lang-switcher'), 'ru');
  assert.equal(await page.getAttribute('html', 'lang'), 'ru');
  // syncHeaderLang moves only the header label.
  await ui.patch({ syncHeaderLang: 'en' });
  assert.equal(await ui.text('#lang-dropdown-current'), 'EN');
  assert.equal(await ui.text('#update-game-btn'), 'Обновить игру');
  // An empty code changes nothing; an unknown one is shown upper-cased with the English texts.
  await ui.patch({ setLang: '' });
  assert.equal(await ui.text('#update-game-btn'), 'Обновить игру');
  await ui.page.evaluate(() => window.LauncherUI.setLang('de'));
  assert.equal(await ui.text('#lang-dropdown-current'), 'DE');
  assert.equal(await ui.text('#update-game-btn'), 'Update game');
  await done(ui);
});

test('activity line composition', async () => {
  const ui = await booted();
  const cases = [
    [{ statusText: 'Checking files', fileLabel: 'data/a.pak' }, 'Checking files · data/a.pak'],
    [{ statusText: 'Downloading data/a.pak now' }, 'Downloading data/a.pak now'],
    [{ statusText: '', fileLabel: ' data/b.pak ' }, 'data/b.pak'],
    [{ statusText: '  Ready  ', fileLabel: '' }, 'Ready'],
    [{ fileLabel: null }, 'Ready'],
    [{ statusText: null, fileLabel: 'x.bin' }, 'Ready · x.bin'],
    [{ fileLabel: 0 }, 'Ready']
  ];
  for (const [patch, want] of cases) {
    await ui.patch(patch);
    assert.equal(await ui.text('#launcher-bottom-activity'), want, JSON.stringify(patch));
  }
  await done(ui);
});

test('operation log: blocks, technical lines, repeats and the activity mirror', async () => {
  const ui = await booted();
  const { page } = ui;
  await page.click('#details-panel-toggle');
  await page.click('#operation-log-toggle');
  const log = async () => (await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))),
    (await ui.text('#log-text')));
  await ui.patch({ logText: '  first line \n  see https://cdn.example.test/x for details\n\n second line ' });
  assert.equal(await log(), 'first line\nsecond line');
  await ui.patch({ logText: 'second line' });
  await ui.patch({ logText: 'Mirror eu answered ( 35 MS )' });
  await ui.patch({ logText: 'Mirror asia answered (120ms)' });
  await ui.patch({ logText: 'HTTP://UPPER.example.test' });
  assert.equal(await log(), 'first line\nsecond line');
  await ui.patch({ logText: 'first line' });
  await ui.patch({ logText: 'second line' });
  assert.equal(await log(), 'first line\nsecond line\nfirst line\nsecond line');
  // With the panel open every new activity line is mirrored into the log once (status and file
  // label redraw in turn, so one patch carrying both mirrors two lines).
  await ui.patch({ statusText: 'Checking', fileLabel: 'a.pak' });
  await ui.patch({ statusText: 'Checking' });
  await ui.patch({ statusText: 'Fetching https://x.test/y' });
  await ui.patch({ statusText: 'Fetching https://x.test/y' });
  assert.equal(await log(), 'first line\nsecond line\nfirst line\nsecond line\nChecking\nChecking · a.pak');
  // Collapsing empties the element but keeps the lines; expanding draws them again.
  await page.click('#operation-log-toggle');
  assert.equal(await ui.text('#log-text'), '');
  await ui.patch({ logText: 'while collapsed' });
  assert.equal(await log(), '');
  await page.click('#operation-log-toggle');
  assert.equal(await ui.text('#log-text'), 'first line\nsecond line\nfirst line\nsecond line\nChecking\nChecking · a.pak\nwhile collapsed');
  // Boot empties the log.
  await ui.boot(bootData());
  assert.equal(await log(), '');
  await done(ui);
});

test('operation log keeps the newest 12,000 lines', async () => {
  const ui = await booted();
  const { page } = ui;
  await page.evaluate(() => {
    const lines = [];
    for (let i = 0; i < 12005; i++) lines.push('line ' + i);
    window.LauncherUI.applyPatch({ logText: lines.join('\n') });
  });
  await page.click('#details-panel-toggle');
  await page.click('#operation-log-toggle');
  const text = await ui.text('#log-text');
  const lines = text.split('\n');
  assert.equal(lines.length, 12000);
  assert.equal(lines[0], 'line 5');
  assert.equal(lines.at(-1), 'line 12004');
  // Appending while the log is shown keeps the text whole as the oldest lines leave.
  await page.evaluate(async () => {
    for (let i = 12005; i < 12305; i++) {
      window.LauncherUI.applyPatch({ logText: 'line ' + i });
      if (i % 7 === 0) await new Promise((r) => requestAnimationFrame(r));
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  const after = (await ui.text('#log-text')).split('\n');
  assert.equal(after.length, 12000);
  assert.deepEqual([after[0], after[1], after.at(-1)], ['line 305', 'line 306', 'line 12304']);
  assert.deepEqual(after, Array.from({ length: 12000 }, (_, i) => 'line ' + (i + 305)));
  await done(ui);
});

test('a full operation log redraws only what was added and dropped', async () => {
  const ui = await booted();
  const { page } = ui;
  await page.click('#details-panel-toggle');
  await page.click('#operation-log-toggle');
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.evaluate(() => {
    const lines = [];
    for (let i = 0; i < 12000; i++) lines.push('line ' + i);
    window.LauncherUI.applyPatch({ logText: lines.join('\n') });
  });
  await frames();
  // Mark every block element, then add one tick's worth of lines (a block and a half).
  await page.evaluate(() => {
    Array.from(document.getElementById('log-text').children).forEach((b, i) => { b.dataset.mark = String(i); });
    const lines = [];
    for (let i = 12000; i < 12375; i++) lines.push('line ' + i);
    window.LauncherUI.applyPatch({ logText: lines.join('\n') });
  });
  await frames();
  const blocks = await page.evaluate(() => Array.from(document.getElementById('log-text').children, (b) => b.dataset.mark ?? null));
  // The first block left the log; the next ones are the same elements, untouched in between.
  assert.equal(blocks[0], '1');
  assert.deepEqual(blocks.slice(1, 40), Array.from({ length: 39 }, (_, i) => String(i + 2)));
  const text = (await ui.text('#log-text')).split('\n');
  assert.deepEqual(text, Array.from({ length: 12000 }, (_, i) => 'line ' + (i + 375)));
  await done(ui);
});

test('progress bars, percent rounding, files count parsing and the status strip', async () => {
  const ui = await booted();
  const { page } = ui;
  const width = (sel) => page.$eval(sel, (e) => e.style.width);
  assert.equal(await ui.text('#status-strip-text'), '0% · -- / --');
  await ui.patch({ totalProgress: 47.6, fileProgress: 33.29999923706055 });
  assert.equal(await ui.text('#progress-percentage'), '48%');
  assert.equal(await width('#total-overall-progress'), '47.6%');
  // The Files bar shows the count of files only, never the current file's share.
  assert.equal(await width('#files-progress-bar'), '');
  assert.equal(await ui.text('#status-strip-text'), '48% · -- / --');
  assert.equal(await width('#status-strip-bar-fill'), '48%');
  await ui.patch({ totalProgress: 150, fileProgress: -5 });
  assert.equal(await ui.text('#progress-percentage'), '100%');
  assert.equal(await width('#files-progress-bar'), '');
  await ui.patch({ totalProgress: null, fileProgress: null }); // ignored
  assert.equal(await ui.text('#progress-percentage'), '100%');
  const files = [
    ['Files: 3 / 10', '3 / 10', '30%'],
    ['Файлов: 7/7', '7 / 7', '100%'],
    ['0 / 0 done', '0 / 0', '0%'],
    ['12 / 5', '12 / 5', '100%'],
    ['nothing yet', 'nothing yet', '100%']
  ];
  await ui.patch({ totalProgress: 12.4 });
  for (const [text, shown, bar] of files) {
    await ui.patch({ filesCount: text });
    assert.equal(await ui.text('#downloaded-files-count'), text);
    assert.equal(await ui.text('#files-progress-text'), shown, text);
    assert.equal(await width('#files-progress-bar'), bar, text);
    assert.equal(await ui.text('#status-strip-text'), `12% · ${text}`);
  }
  await ui.patch({ speedLabel: '4.20 MB/s', downloadedLabel: '120.00 MB / 1.20 GB' });
  assert.equal(await ui.text('#current-speed'), '4.20 MB/s');
  assert.equal(await ui.text('#downloaded-meta'), '120.00 MB / 1.20 GB');
  // The strip also follows direct changes of the watched elements.
  await page.evaluate(() => { document.getElementById('downloaded-files-count').textContent = '9 / 9'; });
  await page.waitForFunction(() => document.getElementById('status-strip-text').textContent === '12% · 9 / 9');
  await done(ui);
});

test('active downloads list is replaced as a whole, in the order received', async () => {
  const ui = await booted();
  const { page } = ui;
  const rows = () => page.$$eval('#file-list .file-item', (items) => items.map((i) => [
    i.querySelector('.file-name').textContent, i.querySelector('.file-bar-fill').style.width, i.querySelector('.file-meta').textContent]));
  await page.click('#details-panel-toggle'); // the rows are drawn in the open panel
  await ui.patch({ activeFiles: [
    { path: 'b/<b>.pak', percent: 12.345, downloaded_text: '1.00 MB', speed_text: '2.00 MB/s' },
    { path: 'a.pak', percent: 250 },
    { path: 'c.pak', percent: 33.29999923706055, downloaded_text: '5 B', speed_text: '' }] });
  assert.deepEqual(await rows(), [['b/<b>.pak', '12.3%', '1.00 MB · 2.00 MB/s'], ['a.pak', '100%', ' · '], ['c.pak', '33.3%', '5 B · ']]);
  assert.equal(await page.locator('#file-list b').count(), 0);
  await ui.patch({ activeFiles: [{ path: 'z.pak', percent: 1, downloaded_text: 'x', speed_text: 'y' }] });
  assert.deepEqual(await rows(), [['z.pak', '1%', 'x · y']]);
  await ui.patch({ activeFiles: [] });
  assert.deepEqual(await rows(), []);
  await done(ui);
});

test('busy state swaps update and cancel and disables the full check', async () => {
  const ui = await booted();
  const { page } = ui;
  await ui.patch({ updateRunning: true });
  assert.equal(await page.isVisible('#update-game-btn'), false);
  assert.equal(await page.isDisabled('#update-game-btn'), true);
  assert.equal(await page.isVisible('#cancel-download-btn'), true);
  assert.equal(await page.isEnabled('#cancel-download-btn'), true);
  assert.equal(await page.isDisabled('#full-update-btn'), true);
  await page.click('#cancel-download-btn');
  await ui.patch({ updateRunning: 'yes' }); // not a boolean: ignored
  assert.equal(await page.isVisible('#cancel-download-btn'), true);
  await ui.patch({ updateRunning: false });
  assert.equal(await page.isVisible('#update-game-btn'), true);
  assert.equal(await page.isVisible('#cancel-download-btn'), false);
  assert.equal(await page.isDisabled('#cancel-download-btn'), true);
  assert.equal(await page.isEnabled('#full-update-btn'), true);
  await page.click('#update-game-btn');
  await page.click('#full-update-btn');
  assert.equal(await page.isEnabled('#btn-play-game'), true);
  assert.deepEqual(await ui.sent(), [{ cmd: 'cancel_update' }, { cmd: 'start_check', full_scan: false }, { cmd: 'start_check', full_scan: true }]);
  await done(ui);
});

test('general dialog: texts, secondary button, hiding and its commands', async () => {
  const ui = await booted();
  const { page } = ui;
  await ui.patch({ modal: { visible: true, title: 'New version', message: 'A new version 2.0 is available.\nFixes', hint: 'Restart after',
    primary: 'Update launcher', secondary: 'Later' } });
  assert.equal(await page.isVisible('#app-modal'), true);
  assert.equal(await ui.text('#app-modal-title'), 'New version');
  assert.equal(await ui.text('#app-modal-message'), 'A new version 2.0 is available.\nFixes');
  assert.equal(await page.$eval('#app-modal-message', (e) => getComputedStyle(e).whiteSpace), 'pre-wrap');
  assert.equal(await ui.text('#app-modal-hint'), 'Restart after');
  assert.equal(await ui.text('#app-modal-primary'), 'Update launcher');
  assert.equal(await ui.text('#app-modal-secondary'), 'Later');
  assert.equal(await page.isVisible('#app-modal-mirror-extra'), false);
  await page.click('#app-modal-primary');
  await page.click('#app-modal-secondary');
  await page.click('#app-modal-close');
  await page.click('#app-modal-overlay', { position: { x: 5, y: 5 } });
  assert.deepEqual(await ui.sent(), [{ cmd: 'modal_primary' }, { cmd: 'modal_secondary' }, { cmd: 'modal_secondary' }, { cmd: 'modal_secondary' }]);
  // Without secondary (and with an empty primary) the second button disappears and OK is used.
  await ui.patch({ modal: { visible: true, title: '<i>t</i>', message: 'm', primary: '', secondary: null } });
  assert.equal(await page.isVisible('#app-modal-secondary'), false);
  assert.equal(await ui.text('#app-modal-secondary'), '');
  assert.equal(await ui.text('#app-modal-primary'), 'OK');
  assert.equal(await ui.text('#app-modal-hint'), '');
  assert.equal(await ui.text('#app-modal-title'), '<i>t</i>');
  await ui.patch({ modal: { visible: false } });
  assert.equal(await page.isVisible('#app-modal'), false);
  await done(ui);
});

test('settings dialog: filled by the patch, saved with the typed values', async () => {
  const ui = await booted();
  const { page } = ui;
  await page.click('#settings-btn-launcher');
  await ui.patch({ settings: { visible: true, maxDownloads: 7, cacheEnabled: false, langCode: 'uk' } });
  assert.equal(await page.isVisible('#settings-modal'), true);
  assert.equal(await page.inputValue('#setting-max-concurrent-downloads'), '7');
  assert.equal(await page.isChecked('#setting-archive-in-appdata'), false);
  assert.equal(await page.inputValue('#lang-switcher'), 'uk');
  assert.equal(await ui.text('#lang-dropdown-current'), 'UA');
  await page.fill('#setting-max-concurrent-downloads', '12');
  await page.check('#setting-archive-in-appdata');
  await page.selectOption('#lang-switcher', 'ru');
  assert.equal(await ui.text('#lang-dropdown-current'), 'RU');
  assert.equal(await ui.text('#update-game-btn'), 'Update game'); // the select alone changes no texts
  await page.click('#save-settings-btn');
  // The AppData link opens the folder and leaves the checkbox alone.
  await page.click('#open-appdata-archive-link');
  assert.equal(await page.isChecked('#setting-archive-in-appdata'), true);
  // A non-numeric entry is sent as null.
  await page.$eval('#setting-max-concurrent-downloads', (e) => { e.type = 'text'; e.value = 'abc'; });
  await page.click('#save-settings-btn');
  await page.click('#cancel-settings-btn');
  await page.click('#close-modal-btn');
  assert.deepEqual(await ui.sent(), [
    { cmd: 'open_settings' },
    { cmd: 'save_settings', max_parallel_downloads: 12, cache_in_appdata: true, language: 'ru', download_speed_limit_kib: 0,
      after_game_start: 'stay', game_arguments: '', game_folder: '', move_game_files: true },
    { cmd: 'open_cache_folder' },
    { cmd: 'save_settings', max_parallel_downloads: null, cache_in_appdata: true, language: 'ru', download_speed_limit_kib: 0,
      after_game_start: 'stay', game_arguments: '', game_folder: '', move_game_files: true },
    { cmd: 'close_settings' }, { cmd: 'close_settings' }]);
  await ui.patch({ settings: { visible: false }, logText: 'Settings saved', statusText: 'Settings updated', setLang: 'ru' });
  assert.equal(await page.isVisible('#settings-modal'), false);
  assert.equal(await ui.text('#launcher-bottom-activity'), 'Settings updated');
  assert.equal(await ui.text('#update-game-btn'), 'Обновить игру');
  await done(ui);
});

test("game folder: the picker's choice, the default, and the offer to move the installed game", async () => {
  const ui = await booted();
  const { page } = ui;
  await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: 'en', gameFolder: '',
    gameFolderDefault: '/opt/velmora' } });
  assert.equal(await page.inputValue('#setting-game-folder'), '');
  assert.equal(await page.getAttribute('#setting-game-folder', 'placeholder'), '/opt/velmora');
  assert.equal(await page.isVisible('#move-game-files-row'), false);
  await page.click('#choose-game-folder-btn');
  assert.deepEqual((await ui.sent()).at(-1), { cmd: 'choose_game_folder' });
  // The host answers with the folder picked: a change, so moving is offered (and chosen unless unticked).
  await ui.patch({ gameFolderPicked: '/data/Игры/Velmora' });
  assert.equal(await page.inputValue('#setting-game-folder'), '/data/Игры/Velmora');
  assert.equal(await page.isVisible('#move-game-files-row'), true);
  await page.uncheck('#setting-move-game-files');
  await page.click('#save-settings-btn');
  const saved = (await ui.sent()).at(-1);
  assert.equal(saved.game_folder, '/data/Игры/Velmora');
  assert.equal(saved.move_game_files, false);
  // Back to the default folder: again a change from the folder the dialog opened with.
  await ui.patch({ settings: { visible: true, gameFolder: '/data/Игры/Velmora', gameFolderDefault: '/opt/velmora' } });
  assert.equal(await page.isVisible('#move-game-files-row'), false);
  await page.click('#default-game-folder-btn');
  assert.equal(await page.inputValue('#setting-game-folder'), '');
  assert.equal(await page.isVisible('#move-game-files-row'), true);
  await done(ui);
});

test('mirror state follows the patch keys, including empty values', async () => {
  const ui = await booted();
  await ui.patch({ mirrorPreferredUrl: 'https://eu.example.test', mirrorActiveUrl: 'https://asia.example.test' });
  assert.deepEqual(await ui.page.evaluate(() => [window.__mirrorBoot.mirrorPreferredUrl, window.__mirrorBoot.mirrorActiveUrl]),
    ['https://eu.example.test', 'https://asia.example.test']);
  await ui.patch({ mirrorPreferredUrl: '', mirrorActiveUrl: '' });
  assert.deepEqual(await ui.page.evaluate(() => [window.__mirrorBoot.mirrorPreferredUrl, window.__mirrorBoot.mirrorActiveUrl]), ['', '']);
  await done(ui);
});

test('a reset patch as the host sends it after a completed update', async () => {
  const ui = await booted();
  const { page } = ui;
  await ui.patch({ updateRunning: true, activeFiles: [{ path: 'a', percent: 5 }], fileLabel: 'a', speedLabel: '1 MB/s' });
  await ui.patch({ statusText: 'Update complete', logText: 'Update complete', fileLabel: '', speedLabel: '', downloadedLabel: '',
    fileProgress: 100, totalProgress: 100, activeFiles: [], updateRunning: false });
  assert.equal(await ui.text('#launcher-bottom-activity'), 'Update complete');
  assert.equal(await ui.text('#current-speed'), '');
  assert.equal(await page.locator('#file-list .file-item').count(), 0);
  assert.equal(await ui.text('#status-strip-text'), '100% · -- / --');
  assert.equal(await page.isVisible('#update-game-btn'), true);
  await done(ui);
});

test('before boot the page shows its placeholder texts, never the translation keys', async () => {
  const ui = await openPage(browser);
  const { page } = ui;
  const keysShown = await page.$$eval('[data-i18n]', (els) => els.filter((e) => e.textContent === e.getAttribute('data-i18n'))
    .map((e) => e.getAttribute('data-i18n')));
  assert.deepEqual(keysShown, []);
  assert.equal(await ui.text('#update-game-btn'), 'Update game');
  assert.equal(await ui.text('#news-toggle-label'), 'News');
  assert.equal(await page.getAttribute('#win-minimize', 'aria-label'), 'Minimize');
  await ui.patch({ updateRunning: true }); // a busy change before boot translates nothing either
  assert.equal(await ui.text('#full-update-btn'), 'Full file check');
  await ui.boot(bootData());
  assert.equal(await ui.text('#full-update-btn'), 'Full check');
  await done(ui);
});

test('the files counter in the bottom bar shows its caption once', async () => {
  for (const [lang, files, want] of [['en', 'Files: 138 / 292', 'Files: 138 / 292'], ['ru', 'Файлов: 292 / 292', 'Файлов: 292 / 292'],
    ['en', '3 / 10', 'Files 3 / 10']]) {
    const ui = await booted(bootData({ langCode: lang }));
    const shown = () => ui.page.$eval('#downloaded-files-count', (e) => e.parentNode.innerText.replace(/\s+/g, ' ').trim());
    assert.equal(await shown(), lang === 'ru' ? 'Файлы -- / --' : 'Files -- / --');
    await ui.patch({ filesCount: files });
    assert.equal(await shown(), want);
    assert.equal(await ui.text('#status-strip-text'), '0% · ' + files);
    await done(ui);
  }
});
