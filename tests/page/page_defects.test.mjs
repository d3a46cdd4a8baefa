// Defects a player meets on the page: the bottom bar's amount cut off or repeating its caption,
// impossible dates read as real ones, empty cards and rows from entries that are not objects, and
// a mirror picker that does not say which mirror is chosen and which one is in use, and a settings
// dialog whose buttons sit below the window's edge.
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

// The transfer text as the download code makes it from the table's template.
function transferText(code, speed, doneAmount, total) {
  return TABLE[code].launcherTransferProgress.replace('{speed}', speed).replace('{done}', doneAmount).replace('{total}', total);
}

test('the bottom bar shows the whole downloaded amount in every language, without repeating its caption', async () => {
  for (const code of CODES) {
    for (const viewport of [{ width: 1200, height: 750 }, { width: 1024, height: 700 }]) {
      const ui = await openPage(browser, { viewport });
      await ui.boot(bootData({ langCode: code, langCatalog: TABLE }));
      // The widest amounts the size format gives, as the window splits the text.
      const text = transferText(code, '999.99 MB', '1023.99 MB', '1023.99 GB');
      const cut = text.indexOf('/s') + 2;
      await ui.patch({ speedLabel: text.slice(0, cut).trim(), downloadedLabel: text.slice(cut).trim(), filesCount: TABLE[code].launcherFilesCountLabel.replace('{done}', '1999').replace('{total}', '2000') });
      const stat = await ui.page.$eval('#downloaded-meta', (el) => ({ text: el.textContent, scroll: el.scrollWidth, width: el.clientWidth,
        bar: el.closest('.bottom-bar').scrollWidth, barWidth: el.closest('.bottom-bar').clientWidth }));
      assert.equal(stat.text, '1023.99 MB / 1023.99 GB', code);
      assert.ok(!stat.text.toLowerCase().includes(TABLE[code].loadingTime.toLowerCase()), `${code}: the caption is not repeated`);
      assert.ok(stat.scroll <= stat.width, `${code} ${viewport.width}: ${stat.scroll} > ${stat.width}`);
      assert.ok(stat.bar <= stat.barWidth, `${code} ${viewport.width}: the bottom bar overflows (${stat.bar} > ${stat.barWidth})`);
      // What the amounts are: the stat's tooltip says so.
      assert.equal(await ui.page.getAttribute('#downloaded-stat', 'title'), TABLE[code].launcherDownloadedCompressedNote);
      if (SHOTS && viewport.width === 1200 && code === 'el') await ui.page.screenshot({ path: join(SHOTS, 'bottom-bar-el.png') });
      await done(ui);
    }
  }
});

test('a news date that names no real day is shown as written and sorted as undated', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ newsFeedData: [
    { id: 'a', title: 'impossible', date: '99.99.99' },
    { id: 'b', title: 'no 31st', date: '31.02.2024' },
    { id: 'c', title: 'real', date: '05.03.24' },
    { id: 'd', title: 'leap day', date: '29.02.2024' }] }));
  const shown = await ui.page.$$eval('#news-container .news-item', (els) => els.map((e) =>
    `${e.querySelector('.news-header').textContent}|${e.querySelector('.news-date').textContent}`));
  assert.equal(shown.length, 4);
  // Real dates first, newest first; the impossible ones after, in feed order, as written.
  assert.deepEqual(shown.map((s) => s.split('|')[0]), ['real', 'leap day', 'impossible', 'no 31st']);
  assert.equal(shown[2].split('|')[1], '99.99.99');
  assert.equal(shown[3].split('|')[1], '31.02.2024');
  assert.ok(!shown.some((s) => s.includes('2107')), shown.join(', '));
  await done(ui);
});

test('news and changelog entries that are not objects, or show nothing, draw no card', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({
    newsFeedData: [null, 7, 'text', [], { id: 'x' }, { title: '  ' }, { id: 'a', title: 'Festival' }, true],
    changelogFeedData: ['1.0', { id: 'c' }, { title: '1.4.2', body: 'one' }, null] }));
  assert.equal(await ui.page.$$eval('#news-container [data-feed-fpid]', (els) => els.length), 1);
  assert.equal(await ui.page.$$eval('#changelog-container .changelog-block', (els) => els.length), 1);
  assert.equal(await ui.text('#news-unread-badge'), '1', 'only drawn items count as unread');
  // Nothing but such entries: the panel's empty state.
  await ui.boot(bootData({ newsFeedData: [null, 1, {}] }));
  assert.equal(await ui.page.$$eval('#news-container [data-feed-fpid]', (els) => els.length), 0);
  assert.match(await ui.text('#news-container'), new RegExp(TABLE.en.newsNotFoundTitle));
  await done(ui);
});

test('server rows that are not objects draw no row; a list of nothing else shows the list\'s failure', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCatalog: TABLE }));
  await ui.patch({ homeHeroServers: { rows: [null, 'x', 3, [], { href: 'https://game.test/a', status: 'MAIN', status_label: 'Main', display: { name: 'Velmora' } }] } });
  assert.equal(await ui.page.$$eval('#home-hero-stack .mmorpg-server-row', (els) => els.length), 1);
  await ui.patch({ homeHeroServers: { rows: [null, 'x'] } });
  assert.equal(await ui.page.$$eval('#home-hero-stack .mmorpg-server-row', (els) => els.length), 0);
  assert.equal(await ui.text('#home-hero-stack .home-hero-fetch-error'), TABLE.en.launcherHeroServersUnavailable);
  await done(ui);
});

test('the mirror picker marks the chosen mirror as pressed and the one in use with a note', async () => {
  for (const code of CODES) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ langCode: code, langCatalog: TABLE }));
    const { page } = ui;
    const buttons = () => page.$$eval('#mirror-picker-list .mirror-picker-btn', (els) => els.map((e) =>
      ({ pressed: e.getAttribute('aria-pressed'), text: e.textContent.trim(), inUse: !!e.querySelector('.mirror-in-use') })));
    // Automatic choice, the second mirror in use (the host's address has a trailing slash less).
    await ui.patch({ mirrorPreferredUrl: '', mirrorActiveUrl: 'https://asia.example.test/' });
    await page.click('#mirror-server-btn');
    const inUse = TABLE[code].launcherMirrorInUse;
    assert.deepEqual(await buttons(), [
      { pressed: 'true', text: TABLE[code].launcherMirrorAutoPick, inUse: false },
      { pressed: 'false', text: 'Europe', inUse: false },
      { pressed: 'false', text: `Asia ${inUse}`, inUse: true }], code);
    // The note is part of the button's name.
    assert.equal(await page.getByRole('button', { name: new RegExp(`Asia ${inUse}$`) }).count(), 1, code);
    if (SHOTS && code === 'en') await page.screenshot({ path: join(SHOTS, 'mirror-picker-marks.png') });
    await page.click('#mirror-picker-dismiss');

    // The player chose the first mirror, which is also in use.
    await ui.patch({ mirrorPreferredUrl: 'https://eu.example.test', mirrorActiveUrl: 'https://eu.example.test' });
    await page.click('#mirror-server-btn');
    assert.deepEqual(await buttons(), [
      { pressed: 'false', text: TABLE[code].launcherMirrorAutoPick, inUse: false },
      { pressed: 'true', text: `Europe ${inUse}`, inUse: true },
      { pressed: 'false', text: 'Asia', inUse: false }], code);
    await page.click('#mirror-picker-dismiss');

    // The failure dialog's choices are marked the same way.
    await ui.patch({ modal: { visible: true, title: 'Problem', message: 'm', hint: '', primary: 'OK', secondary: null,
      mirrorChoices: bootData().updateMirrors } });
    assert.deepEqual(await page.$$eval('#app-modal-mirror-extra .mirror-picker-btn', (els) => els.map((e) => e.getAttribute('aria-pressed'))),
      ['false', 'true', 'false'], code);
    await done(ui);
  }
});

test('a feed that failed at the start is shown once the launcher has fetched it again', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCatalog: TABLE, newsFeedUrl: 'https://news.test/news.json', newsFeedData: null,
    changelogFeedUrl: 'https://news.test/changelog.json', changelogFeedData: null }));
  assert.match(await ui.text('#news-container'), new RegExp(TABLE.en.newsLoadErrorTitle));
  await ui.patch({ newsFeedData: [{ id: 'late', title: 'Back online', text: 'x' }] });
  assert.deepEqual(await ui.page.$$eval('#news-container .news-header', (els) => els.map((e) => e.textContent)), ['Back online']);
  assert.equal(await ui.text('#news-unread-badge'), '1');
  // The other feed keeps its failure until its own document arrives; a language change keeps the new list.
  assert.match(await ui.text('#changelog-container'), new RegExp(TABLE.en.changelogLoadErrorTitle));
  await ui.patch({ setLang: 'ru' });
  assert.deepEqual(await ui.page.$$eval('#news-container .news-header', (els) => els.map((e) => e.textContent)), ['Back online']);
  // A value that is no document changes nothing.
  await ui.patch({ changelogFeedData: 'later' });
  assert.match(await ui.text('#changelog-container'), new RegExp(TABLE.ru.changelogLoadErrorTitle));
  await done(ui);
});

test('countdowns of a day or more carry the day suffix of the page language', async () => {
  const NOW = new Date('2026-12-01T12:00:00Z');
  const ui = await openPage(browser, { clock: NOW });
  await ui.boot(bootData({ langCatalog: TABLE }));
  const at = new Date(NOW.getTime() + ((26 * 60 + 3) * 60 + 4) * 1000).toISOString();
  await ui.patch({ homeHeroServers: { rows: [{ status: 'SOON', status_label: 'Soon', display: { name: 'Velmora' },
    secondaries: [{ type: 'starts_at', caption: 'Opens in', countdown_to_iso: at }] }] } });
  const want = { el: '1ημ. 02:03:04', en: '1d 02:03:04', es: '1d 02:03:04', pt: '1d 02:03:04', ru: '1д 02:03:04', uk: '1д 02:03:04' };
  for (const code of CODES) {
    await ui.patch({ setLang: code });
    const line = await ui.text('#home-hero-stack .mmorpg-server-row__line');
    assert.ok(line.endsWith(want[code]), `${code}: ${line}`);
  }
  await done(ui);
});

test('a status sent as a key with values follows a language switch, with the plural form of each language', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCode: 'ru', langCatalog: TABLE }));
  const status = (count) => ({ statusText: 'host text', statusI18n: { key: 'launcherUpdateNeeded', values: { count: String(count), size: '45.78 MB' } } });
  await ui.patch(status(1));
  // The page shows what the host wrote and retranslates it from the key at a switch.
  assert.equal(await ui.text('#launcher-bottom-activity'), 'host text');
  const want = {
    el: [1, 'Απαιτείται ενημέρωση: 1 αρχείο (45.78 MB)'], en: [1, 'Update needed: 1 file (45.78 MB)'],
    es: [5, 'Actualización necesaria: 5 archivos (45.78 MB)'], pt: [0, 'Atualização necessária: 0 arquivo (45.78 MB)'],
    ru: [22, 'Требуется обновление: 22 файла (45.78 MB)'], uk: [11, 'Потрібне оновлення: 11 файлів (45.78 MB)']
  };
  for (const code of CODES) {
    await ui.patch(status(want[code][0]));
    await ui.patch({ setLang: code });
    assert.equal(await ui.text('#launcher-bottom-activity'), want[code][1], code);
  }
  // A plain status afterwards is not replaced at the next switch.
  await ui.patch({ statusText: 'Plain words' });
  await ui.patch({ setLang: 'ru' });
  assert.equal(await ui.text('#launcher-bottom-activity'), 'Plain words');
  await done(ui);
});

test('the settings dialog keeps Cancel and Save in view in every language, however low the window', async () => {
  for (const code of CODES) {
    for (const viewport of [{ width: 1200, height: 750 }, { width: 1000, height: 700 }, { width: 900, height: 520 }]) {
      const ui = await openPage(browser, { viewport });
      await ui.boot(bootData({ langCode: code, langCatalog: TABLE }));
      await ui.patch({ setLang: code });
      await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: code, downloadSpeedLimit: 0 } });
      const where = `${code} ${viewport.width}x${viewport.height}`;
      const hidden = () => ui.page.evaluate(() => {
        const box = document.querySelector('#settings-modal .modal-box').getBoundingClientRect();
        return ['#cancel-settings-btn', '#save-settings-btn'].filter((sel) => {
          const b = document.querySelector(sel).getBoundingClientRect();
          const x = b.left + b.width / 2, y = b.top + b.height / 2;
          const onTop = document.elementFromPoint(x, y);
          return !(b.top >= box.top && b.bottom <= box.bottom && b.bottom <= innerHeight && onTop && onTop.closest(sel));
        });
      });
      assert.deepEqual(await hidden(), [], `${where}: at the top of the form`);
      // In English a window of 700 pixels shows the whole form: every field can be clicked as it is.
      if (code === 'en' && viewport.height >= 700) {
        assert.equal(await ui.page.$eval('#settings-modal .modal-box', (b) => b.scrollHeight <= b.clientHeight), true, `${where} scrolls`);
      }
      // Scrolled through the form: the buttons never cover a field for good, and stay in view.
      await ui.page.$eval('#settings-modal .modal-box', (b) => { b.scrollTop = b.scrollHeight; });
      assert.deepEqual(await hidden(), [], `${where}: at the end of the form`);
      const lastField = await ui.page.$eval('#settings-modal .modal-box', (b) => {
        const fields = [...b.querySelectorAll('input, select, button')].filter((e) => !e.closest('.modal-actions') && e.offsetParent);
        const last = fields[fields.length - 1].getBoundingClientRect();
        const bar = b.querySelector('.modal-actions').getBoundingClientRect();
        return last.bottom <= bar.top;
      });
      assert.equal(lastField, true, `${where}: the last field is hidden behind the buttons`);
      if (SHOTS && viewport.height === 700) await ui.page.screenshot({ path: join(SHOTS, `settings-${code}-${viewport.height}.png`) });
      await done(ui);
    }
  }
});
