// The download dialog of a new launcher build: progress, an unknown size, the cancel
// (button and Escape) and the end of the download.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, bootData, done, LANG } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const shown = (ui) => ui.page.evaluate(() => getComputedStyle(document.getElementById('self-update-modal')).display !== 'none');
const meter = (ui) => ui.page.evaluate(() => {
  const m = document.getElementById('self-update-meter');
  return {
    now: m.getAttribute('aria-valuenow'), text: m.getAttribute('aria-valuetext'),
    indeterminate: m.classList.contains('is-indeterminate'),
    width: document.getElementById('self-update-bar-fill').style.width
  };
});

test('the download shows its share and amount, and closes when it ends', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  assert.equal(await shown(ui), false);
  await ui.patch({ selfUpdate: { active: true, percent: 37.5, text: '1.50 KB of 4.00 KB downloaded' } });
  assert.equal(await shown(ui), true);
  assert.equal(await ui.text('#self-update-title'), LANG.en.launcherSelfUpdateDownloadingTitle);
  assert.equal(await ui.text('#self-update-text'), '1.50 KB of 4.00 KB downloaded');
  assert.deepEqual(await meter(ui), { now: '38', text: '1.50 KB of 4.00 KB downloaded', indeterminate: false, width: '37.5%' });
  assert.equal(await ui.page.evaluate(() => document.activeElement.id), 'self-update-cancel-btn');

  // Size unknown: a sweep and no value.
  await ui.patch({ selfUpdate: { active: true, percent: null, text: '8.00 KB downloaded' } });
  assert.deepEqual(await meter(ui), { now: null, text: '8.00 KB downloaded', indeterminate: true, width: '' });
  await ui.patch({ selfUpdate: { active: true, percent: 150, text: 'x' } });
  assert.equal((await meter(ui)).width, '100%');

  await ui.patch({ selfUpdate: { active: false } });
  assert.equal(await shown(ui), false);
  assert.deepEqual(await ui.sent(), [], 'showing progress sends nothing');
  // A failure that follows shows its message dialog.
  await ui.patch({ modal: { visible: true, title: 'T', message: 'Не удалось скачать обновление лаунчера: …' } });
  assert.equal(await ui.page.evaluate(() => getComputedStyle(document.getElementById('app-modal')).display), 'flex');
  await done(ui);
});

test('the cancel button and Escape stop the download', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCode: 'ru' }));
  await ui.patch({ selfUpdate: { active: true, percent: 10, text: 'Загружено 1 KB из 10 KB' } });
  assert.equal(await ui.text('#self-update-cancel-btn'), LANG.ru.launcherSelfUpdateCancel);
  await ui.page.click('#self-update-cancel-btn');
  assert.deepEqual(await ui.sent(), [{ cmd: 'cancel_self_update' }]);
  await ui.clearSent();
  await ui.page.keyboard.press('Escape');
  assert.deepEqual(await ui.sent(), [{ cmd: 'cancel_self_update' }]);
  // The dialog stays until the host says the download ended.
  assert.equal(await shown(ui), true);
  // Tab stays inside the dialog.
  await ui.page.keyboard.press('Tab');
  assert.equal(await ui.page.evaluate(() => document.activeElement.id), 'self-update-cancel-btn');
  await ui.patch({ selfUpdate: { active: false } });
  assert.equal(await shown(ui), false);
  await done(ui);
});
