// Keyboard and screen-reader use: dialogs, progress bars, announcements, names, the tab order,
// and an axe-core audit of the booted page in its main states.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, bootData, done, ROOT } from './harness.mjs';

const AXE = readFileSync(join(ROOT, 'node_modules/axe-core/axe.min.js'), 'utf8');
const CATALOG = JSON.parse(readFileSync(join(ROOT, 'frontend/shared/lang.json'), 'utf8'));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const focusedId = (ui) => ui.page.evaluate(() => document.activeElement?.id || document.activeElement?.className || '');
const focusInside = (ui, sel) => ui.page.evaluate((s) => document.querySelector(s).contains(document.activeElement), sel);

// One modal dialog with this name is shown.
async function assertDialog(page, name) {
  const dialog = page.getByRole('dialog', { name, exact: true });
  assert.equal(await dialog.count(), 1, name);
  assert.equal(await dialog.getAttribute('aria-modal'), 'true', name);
}

// Escape sends the dialog's secondary command; the host's hiding patch then returns focus to `back`.
async function escapeReturnsTo(ui, command, hide, back) {
  await ui.clearSent();
  await ui.page.keyboard.press('Escape');
  assert.deepEqual(await ui.sent(), [{ cmd: command }]);
  await ui.patch(hide);
  assert.equal(await focusedId(ui), back);
}

test('dialogs are modal, named by their title; focus moves in, stays in, Escape acts as their secondary action, focus returns', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  const { page } = ui;

  // Settings, opened from its button.
  await page.focus('#settings-btn-launcher');
  await page.keyboard.press('Enter');
  assert.deepEqual(await ui.sent(), [{ cmd: 'open_settings' }]);
  await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: 'en' } });
  await assertDialog(page, 'Settings');
  assert.equal(await focusedId(ui), 'setting-max-concurrent-downloads');
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press('Tab');
    assert.equal(await focusInside(ui, '#settings-modal .modal-box'), true, `Tab ${i}`);
  }
  await page.focus('#close-modal-btn');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedId(ui), 'save-settings-btn', 'Shift+Tab from the first control wraps to the last');
  await page.keyboard.press('Tab');
  assert.equal(await focusedId(ui), 'close-modal-btn');
  await escapeReturnsTo(ui, 'close_settings', { settings: { visible: false } }, 'settings-btn-launcher');

  // A message over the settings dialog: Escape closes only the message, focus goes back into settings.
  await page.keyboard.press('Enter');
  await ui.patch({ settings: { visible: true, maxDownloads: 40, cacheEnabled: true, langCode: 'en' } });
  await page.focus('#save-settings-btn');
  await ui.patch({ modal: { visible: true, title: 'Settings error', message: 'From 1 to 20', hint: '', primary: 'OK', secondary: null } });
  await assertDialog(page, 'Settings error');
  assert.equal(await focusedId(ui), 'app-modal-primary');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await focusInside(ui, '#app-modal .modal-box'), true);
  await escapeReturnsTo(ui, 'modal_secondary', { modal: { visible: false } }, 'save-settings-btn');
  await escapeReturnsTo(ui, 'close_settings', { settings: { visible: false } }, 'settings-btn-launcher');

  // A message the host opens on its own returns focus to where it was.
  await page.focus('#update-game-btn');
  await ui.patch({ modal: { visible: true, title: 'Launcher update', message: 'v2', primary: 'Update', secondary: 'Later' } });
  assert.equal(await focusedId(ui), 'app-modal-primary');
  await ui.patch({ modal: { visible: false } });
  assert.equal(await focusedId(ui), 'update-game-btn');

  // The mirror picker: focus on the first choice, Escape closes it like its close button.
  await page.focus('#mirror-server-btn');
  await page.keyboard.press('Enter');
  await assertDialog(page, 'Choose a download server');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Automatic (fastest)');
  await ui.clearSent();
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#mirror-picker-modal'), false);
  assert.deepEqual(await ui.sent(), []);
  assert.equal(await focusedId(ui), 'mirror-server-btn');
  await done(ui);
});

test('progress bars expose their values and texts', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  const { page } = ui;
  await ui.patch({ totalProgress: 47.6, filesCount: 'Files: 138 / 292',
    activeFiles: [{ path: 'data/a.pak', percent: 33.3, downloaded_text: '1 MB', speed_text: '2 MB/s' }] });
  await page.click('#details-panel-toggle');
  const bar = async (name) => {
    const el = page.getByRole('progressbar', { name, exact: true });
    assert.equal(await el.count(), 1, name);
    return [await el.getAttribute('aria-valuenow'), await el.getAttribute('aria-valuetext'),
      await el.getAttribute('aria-valuemin'), await el.getAttribute('aria-valuemax')];
  };
  assert.deepEqual(await bar('Overall progress'), ['48', '48%', '0', '100']);
  assert.deepEqual(await bar('Files'), ['47', '138 / 292', '0', '100']);
  assert.deepEqual(await bar('data/a.pak'), ['33', '33.3%', '0', '100']);
  await page.click('#details-panel-close');
  assert.deepEqual(await bar('Update'), ['48', '48% · Files: 138 / 292', '0', '100']);
  // The Files bar keeps the count of files: the current file's share does not move it.
  await ui.patch({ fileProgress: 12.5 });
  await page.click('#details-panel-toggle');
  assert.deepEqual((await bar('Files')).slice(0, 2), ['47', '138 / 292']);
  await done(ui);
});

test('activity and status strip are announced politely: at most once a second, and at once when a run ends', async () => {
  const start = new Date('2026-03-10T12:00:00Z');
  const ui = await openPage(browser, { clock: start });
  await ui.boot(bootData());
  const { page } = ui;
  assert.equal(await page.getAttribute('#launcher-announcer', 'aria-live'), 'polite');
  assert.equal(await page.getAttribute('#launcher-announcer', 'role'), 'status');
  await page.evaluate(() => {
    window.__said = [];
    new MutationObserver(() => window.__said.push([Date.now(), document.getElementById('launcher-announcer').textContent]))
      .observe(document.getElementById('launcher-announcer'), { childList: true, characterData: true, subtree: true });
  });
  await ui.patch({ updateRunning: true, statusText: 'Checking files' });
  // Two seconds of a download: a patch every 50 ms.
  for (let i = 1; i <= 40; i++) {
    await ui.patch({ statusText: 'Downloading', fileLabel: `data/${i}.pak`, totalProgress: i * 2, filesCount: `Files: ${i} / 50` });
    await page.clock.runFor(50);
  }
  const said = await page.evaluate(() => window.__said);
  assert.ok(said.length >= 2 && said.length <= 3, JSON.stringify(said));
  for (let i = 1; i < said.length; i++) assert.ok(said[i][0] - said[i - 1][0] >= 1000, JSON.stringify(said));
  assert.equal(said[0][1], 'Checking files');
  // The end of the run is said at once, whatever was said just before.
  // A text that ends its own sentence gets no second full stop.
  await ui.patch({ statusText: 'Update complete. Ready to play!', logText: 'Update complete', fileLabel: '', speedLabel: '', downloadedLabel: '',
    fileProgress: 100, totalProgress: 100, activeFiles: [], updateRunning: false });
  assert.equal(await ui.text('#launcher-announcer'), 'Update complete. Ready to play! Update: 100% · Files: 40 / 50');
  // So is a cancellation right after a new start.
  await ui.patch({ updateRunning: true, statusText: 'Checking files', totalProgress: 0 });
  await ui.patch({ statusText: 'Update cancelled', totalProgress: 0, updateRunning: false });
  assert.equal(await ui.text('#launcher-announcer'), 'Update cancelled. Update: 0% · Files: 40 / 50');
  await done(ui);
});

test('every button has a name in the page language at every window size; unread counts and the language menu are spoken', async () => {
  for (const [width, height] of [[1200, 750], [1024, 700], [760, 500], [480, 400]]) {
    const ui = await openPage(browser, { viewport: { width, height } });
    await ui.boot(bootData({ langCode: 'ru', newsFeedData: [{ id: '1', title: 'a' }, { id: '2', title: 'b' }],
      urls: { ...bootData().urls, discord: 'https://chat.example.test' } }));
    const { page } = ui;
    await page.evaluate(AXE);
    const named = await page.evaluate(async () => (await window.axe.run(document, { runOnly: ['button-name', 'aria-progressbar-name'] })).violations
      .flatMap((v) => v.nodes.map((n) => `${v.id} ${n.target.join(' ')}`)));
    assert.deepEqual(named, [], `${width}x${height}`);
    const button = (name) => page.getByRole('button', { name, exact: true });
    for (const name of ['Свернуть', 'Закрыть', 'Новости, непрочитанных: 2', 'Обновления', 'Обновить игру', 'Полная проверка', 'Подробнее', 'Играть', 'Настройки']) {
      assert.equal(await button(name).count(), 1, `${name} at ${width}x${height}`);
    }
    if (width > 480) {
      for (const name of ['Наш Telegram', 'Наш Discord', 'Сменить язык: RU']) assert.equal(await button(name).count(), 1, `${name} at ${width}`);
    }
    await done(ui);
  }
  // English names, and the language menu's state.
  const ui = await openPage(browser);
  await ui.boot(bootData({ newsFeedData: [{ id: '1', title: 'a' }] }));
  const { page } = ui;
  assert.equal(await page.getByRole('button', { name: 'News, 1 unread', exact: true }).count(), 1);
  assert.equal(await page.getByRole('button', { name: 'Updates', exact: true }).count(), 1);
  assert.equal(await page.getByRole('button', { name: 'Minimize', exact: true }).count(), 1);
  const trigger = page.getByRole('button', { name: 'Change language: EN', exact: true });
  assert.equal(await trigger.getAttribute('aria-expanded'), 'false');
  await trigger.focus();
  await page.keyboard.press('Enter');
  assert.equal(await trigger.getAttribute('aria-expanded'), 'true');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-lang')), 'ru');
  await page.keyboard.press('Escape');
  assert.equal(await trigger.getAttribute('aria-expanded'), 'false');
  assert.equal(await page.$eval('#header-lang-dropdown', (e) => e.classList.contains('open')), false);
  assert.equal(await focusedId(ui), 'lang-dropdown-trigger');
  // Tabbing out of the open menu closes it.
  await page.keyboard.press('Enter');
  // One Tab per language of the menu, then one more out of it.
  const options = await page.$$eval('.lang-dropdown-option', (els) => els.length);
  assert.equal(options, 6);
  for (let i = 0; i <= options; i++) await page.keyboard.press('Tab');
  assert.equal(await trigger.getAttribute('aria-expanded'), 'false');
  await done(ui);
});

test('tab order: closed panels take no tab stop; news items that open something do, in a sensible order', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ newsFeedData: [{ id: '1', title: 'linked', link: 'https://news.test/1' }, { id: '2', title: 'plain' }],
    changelogFeedData: [{ id: 'c', title: 'notes', body: Array(80).fill('a line').join('\n') }] }));
  const { page } = ui;
  // The tab stops of one round, starting after the close button.
  const walk = async () => {
    await page.focus('#win-close');
    const seen = [];
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press('Tab');
      const at = await page.evaluate(() => {
        const e = document.activeElement;
        return e.id || (e.classList.contains('news-item') ? 'news:' + e.querySelector('.news-header').textContent : e.className);
      });
      if (at === 'win-close') break;
      seen.push(at);
    }
    return seen;
  };
  const closed = await walk();
  assert.equal(closed.some((s) => /news:|news-container|changelog-container/.test(s)), false, closed.join(' '));
  const order = ['news-toggle-btn', 'changelog-toggle-btn', 'full-update-btn', 'update-game-btn', 'details-panel-toggle',
    'btn-play-game', 'settings-btn-launcher', 'mirror-server-btn'];
  assert.deepEqual(closed.filter((s) => order.includes(s)), order);
  await page.focus('#news-toggle-btn');
  await page.keyboard.press('Enter');
  const open = await walk();
  assert.deepEqual(open.slice(open.indexOf('changelog-toggle-btn') + 1, open.indexOf('full-update-btn')), ['news:linked']);
  // A panel with nothing to focus but more text than fits takes one stop, to scroll it.
  await page.focus('#changelog-toggle-btn');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('changelog-container').tabIndex === 0);
  const notes = await walk();
  assert.deepEqual(notes.slice(notes.indexOf('changelog-toggle-btn') + 1, notes.indexOf('full-update-btn')), ['changelog-container']);
  await done(ui);
});

// Opens the page in a state and returns axe's findings as "impact rule count".
async function audit(lang, viewport, state) {
  const ui = await openPage(browser, { viewport });
  await ui.boot(bootData({ langCode: lang, langCatalog: CATALOG,
    newsFeedData: { news: { [lang]: [{ id: 'a', date: '2026-12-12', title: 'Festival', text: 'Text', link: 'https://news.test/a' }, { id: 'b', title: 'Notice', text: 'More' }] } },
    changelogFeedData: [{ id: 'c', date: '08.12.2026', title: '1.4.2', body: 'one\ntwo', footer: 'thanks' }] }));
  const { page } = ui;
  await ui.patch({ homeHeroServers: { rows: [
    { href: 'https://game.test/a', status: 'MAIN', status_label: 'Main', display: { name: 'Velmora', rate: 'x10' }, secondaries: [{ type: 'lang', text: 'RU / EN' }] },
    { href: '#', status: 'SOON', status_label: 'Soon', display: { single_label: 'Season start' } }] },
  statusText: 'Downloading', fileLabel: 'data/a.pak', totalProgress: 47.6, fileProgress: 60, filesCount: 'Files: 138 / 292',
  speedLabel: '8 MB/s', downloadedLabel: '1 GB', updateRunning: true, logText: 'Checking files',
  activeFiles: [{ path: 'data/a.pak', percent: 40, downloaded_text: '1 MB', speed_text: '2 MB/s' }] });
  if (state === 'details') {
    await ui.patch({ logText: Array.from({ length: 200 }, (_, i) => `Checked data/${i}.pak`).join('\n') });
    await page.click('#details-panel-toggle');
    await page.click('#operation-log-toggle');
  }
  if (state === 'news') await page.click('#news-toggle-btn');
  if (state === 'settings') await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: lang } });
  if (state === 'message') {
    await ui.patch({ modal: { visible: true, title: 'Download server problem', message: 'Pick another server', hint: 'hint', primary: 'OK',
      secondary: 'Later', mirrorChoices: bootData().updateMirrors } });
  }
  if (state === 'mirrors') await page.click('#mirror-server-btn');
  if (state === 'self-update') await ui.patch({ selfUpdate: { active: true, percent: 40, text: '4.00 MB of 10.00 MB downloaded' } });
  if (state === 'failed') {
    await page.focus('#cancel-download-btn');
    await ui.patch({ statusText: 'Error: 1 of 1 files could not be downloaded', fileLabel: '', activeFiles: [], updateRunning: false, runOutcome: 'failed' });
  }
  await page.waitForTimeout(450); // panels and dialogs finish their transitions
  await page.evaluate(AXE);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  await done(ui);
  return result.violations.map((v) => `${v.impact} ${v.id} ${v.nodes.length}`);
}

test('axe-core finds nothing serious or critical in any of the six languages, wide and narrow, in every state', async (t) => {
  const remaining = new Set();
  for (const lang of ['el', 'en', 'es', 'pt', 'ru', 'uk']) {
    for (const viewport of [{ width: 1200, height: 750 }, { width: 760, height: 500 }]) {
      for (const state of ['boot', 'details', 'news', 'settings', 'message', 'mirrors', 'self-update', 'failed']) {
        const where = `${lang} ${viewport.width}x${viewport.height} ${state}`;
        const found = await audit(lang, viewport, state);
        assert.deepEqual(found.filter((f) => /^(serious|critical) /.test(f)), [], where);
        for (const f of found) remaining.add(`${where}: ${f}`);
      }
    }
  }
  t.diagnostic(remaining.size ? `moderate or minor: ${[...remaining].join('; ')}` : 'axe-core reports nothing at all');
});

// The role, name and description Chromium computes for the element `selector` selects.
async function axOf(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send('DOM.getDocument');
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
    const n = nodes[0];
    return { role: n.role?.value, name: n.name?.value ?? '', description: n.description?.value ?? '' };
  } finally {
    await cdp.detach();
  }
}

test('the end of a run is said with the control that comes next, which takes focus from the run\'s own controls', async () => {
  const ended = (statusText, runOutcome, extra = {}) => ({ statusText, logText: statusText, fileLabel: '', speedLabel: '', downloadedLabel: '',
    totalProgress: runOutcome === 'completed' ? 100 : 0, activeFiles: [], updateRunning: false, runOutcome, ...extra });
  const mirrorDialog = { modal: { visible: true, title: 'Download server problem', message: 'Pick another server', hint: '', primary: 'OK',
    secondary: null, mirrorChoices: bootData().updateMirrors } };
  const cases = [
    // [case, where focus is when the run ends, the end patch, focus after, the described control, its description]
    ['completed from Cancel', '#cancel-download-btn', ended('Update complete. Ready to play!', 'completed'), 'btn-play-game', 'btn-play-game',
      'Update complete. Ready to play!'],
    ['failed from Cancel', '#cancel-download-btn', ended('Error: 1 of 1 files could not be downloaded', 'failed'), 'update-game-btn',
      'update-game-btn', 'Error: 1 of 1 files could not be downloaded'],
    ['cancelled', '#cancel-download-btn', ended('Update cancelled', 'cancelled'), 'update-game-btn', 'update-game-btn', 'Update cancelled'],
    ['completed with no focus (a check at start)', null, ended('Update complete. Ready to play!', 'completed'), 'btn-play-game',
      'btn-play-game', 'Update complete. Ready to play!'],
    ['completed while the player reads elsewhere', '#news-toggle-btn', ended('Update complete. Ready to play!', 'completed'),
      'news-toggle-btn', 'btn-play-game', 'Update complete. Ready to play!'],
    ['failed with the mirror dialog', '#cancel-download-btn', ended('Error: no server answered', 'failed', mirrorDialog), 'app-modal-primary',
      'update-game-btn', 'Error: no server answered']
  ];
  for (const [name, from, end, focusAfter, described, description] of cases) {
    const ui = await openPage(browser);
    await ui.boot(bootData());
    const { page } = ui;
    await ui.patch({ updateRunning: true, statusText: 'Downloading', totalProgress: 30 });
    if (from) await page.focus(from);
    else await page.evaluate(() => document.activeElement?.blur());
    await ui.patch(end);
    await page.waitForTimeout(300); // focus follows the description a moment later
    assert.equal(await focusedId(ui), focusAfter, name);
    const ax = await axOf(page, '#' + described);
    assert.equal(ax.role, 'button', name);
    assert.equal(ax.description, description, name);
    const other = described === 'btn-play-game' ? '#update-game-btn' : '#btn-play-game';
    assert.equal((await axOf(page, other)).description, '', `${name}: ${other}`);
    // The next run takes the outcome away.
    await ui.patch({ updateRunning: true });
    assert.equal((await axOf(page, '#' + described)).description, '', `${name}: next run`);
    await done(ui);
  }
  // An open dialog keeps focus.
  const ui = await openPage(browser);
  await ui.boot(bootData());
  await ui.patch({ updateRunning: true });
  await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: 'en' } });
  await ui.patch(ended('Update complete. Ready to play!', 'completed'));
  await ui.page.waitForTimeout(300);
  assert.equal(await focusInside(ui, '#settings-modal'), true);
  await done(ui);
});

test('bars that cannot be seen take no values, and a value already held is not set again', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  const { page } = ui;
  await page.evaluate(() => {
    window.__values = [];
    new MutationObserver((records) => {
      for (const r of records) {
        const el = r.target;
        window.__values.push({ bar: el.id || el.getAttribute('aria-label'), attr: r.attributeName, old: r.oldValue, now: el.getAttribute(r.attributeName) });
      }
    }).observe(document.body, { subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ['aria-valuenow', 'aria-valuetext'] });
    // The texts that name the bars: rewritten, even to the same words, they make the bars report again.
    window.__labels = 0;
    const labels = new MutationObserver((r) => { window.__labels += r.length; });
    for (const id of ['overall-progress-label', 'files-progress-label', 'status-strip-label', 'self-update-title']) {
      labels.observe(document.getElementById(id), { subtree: true, childList: true, characterData: true });
    }
  });
  const values = () => page.evaluate(() => window.__values.splice(0));
  await ui.patch({ updateRunning: true, statusText: 'Downloading' });
  // 30 ticks of a download with the details panel closed; the percent often stays where it was.
  for (let i = 1; i <= 30; i++) {
    await ui.patch({ totalProgress: Math.floor(i / 3), fileProgress: (i * 37) % 100, filesCount: `Files: ${Math.floor(i / 5)} / 6`,
      activeFiles: [{ path: `data/${i % 4}.pak`, percent: (i * 13) % 100, downloaded_text: '1 MB', speed_text: '2 MB/s' }] });
  }
  await ui.patch({ updateRunning: false, runOutcome: 'completed', statusText: 'Done' });
  await ui.patch({ updateRunning: true, statusText: 'Downloading' });
  assert.equal(await page.evaluate(() => window.__labels), 0);
  const closed = await values();
  assert.deepEqual([...new Set(closed.map((v) => v.bar))], ['status-strip-meter']);
  assert.deepEqual(closed.filter((v) => v.old === v.now), []);
  // One value for each distinct text the strip showed: 10 percents and 7 file counts, some together.
  assert.ok(closed.filter((v) => v.attr === 'aria-valuetext').length <= 17, JSON.stringify(closed));
  assert.equal(await page.$eval('#details-panel', (e) => e.hidden && getComputedStyle(e).display === 'none'), true);
  assert.equal(await page.$$eval('#file-list .file-item', (e) => e.length), 0);

  // Opened, the panel shows where things are; the strip behind it takes no values meanwhile.
  await page.click('#details-panel-toggle');
  const bar = (n) => page.getByRole('progressbar', { name: n, exact: true });
  assert.equal(await bar('Overall progress').getAttribute('aria-valuenow'), '10');
  assert.equal(await bar('Files').getAttribute('aria-valuetext'), '6 / 6');
  assert.equal(await bar('data/2.pak').getAttribute('aria-valuenow'), '90');
  await values();
  await ui.patch({ totalProgress: 55, filesCount: 'Files: 6 / 7' });
  assert.deepEqual([...new Set((await values()).map((v) => v.bar))].sort(), ['files-progress-meter', 'total-progress-meter']);
  // Closed again: hidden for real once it has shrunk, and the strip takes the value it missed.
  await page.click('#details-panel-close');
  assert.equal(await page.getByRole('progressbar', { name: 'Update', exact: true }).getAttribute('aria-valuenow'), '55');
  await page.waitForFunction(() => document.getElementById('details-panel').hidden);
  await done(ui);
});
