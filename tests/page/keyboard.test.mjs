// A keyboard-only session, from boot through a finished update and Play, and through the settings
// dialog: Tab, Shift+Tab, Enter, Space and Escape only. The test plays the host: it answers every
// command the page sends with the patches the host would send.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, bootData, done } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

class Host {
  constructor(ui) {
    this.ui = ui;
    this.handled = 0;
    this.settings = { maxDownloads: 4, cacheEnabled: true, langCode: 'en', downloadSpeedLimit: 0 };
    this.commands = [];
  }

  // Answers every command sent since the last call, in order.
  async pump() {
    const sent = await this.ui.sent();
    while (this.handled < sent.length) {
      const c = sent[this.handled++];
      this.commands.push(c);
      await this.answer(c);
    }
  }

  async answer(c) {
    const patch = (p) => this.ui.patch(p);
    switch (c.cmd) {
      case 'start_check':
        await patch({ updateRunning: true });
        await patch({ statusText: 'Checking files' });
        break;
      case 'open_settings':
        await patch({ settings: { visible: true, ...this.settings } });
        break;
      case 'close_settings':
        await patch({ settings: { visible: false } });
        break;
      case 'save_settings':
        this.settings = { maxDownloads: c.max_parallel_downloads, cacheEnabled: c.cache_in_appdata, langCode: c.language, downloadSpeedLimit: c.download_speed_limit_kib };
        await patch({ settings: { visible: false }, logText: 'Settings saved.', statusText: 'Settings updated', setLang: c.language });
        break;
      case 'modal_primary':
      case 'modal_secondary':
        await patch({ modal: { visible: false } });
        break;
      default:
        break;
    }
  }

  // A download of `total` files as the host reports it, ending with the completion reset patch.
  async download(total) {
    for (let i = 1; i <= total; i++) {
      await this.ui.patch({ logText: `Downloading from Europe: data/${i}.pak` });
      await this.ui.patch({ fileLabel: `data/${i}.pak`, speedLabel: '4.0 MB/s', downloadedLabel: `${i} MB / ${total} MB`,
        fileProgress: 100, totalProgress: (100 * i) / total, filesCount: `Files: ${i} / ${total}`,
        activeFiles: [{ path: `data/${i}.pak`, percent: 50, downloaded_text: '1 MB', speed_text: '4.0 MB/s' }] });
    }
    await this.ui.patch({ statusText: 'Update complete. Ready to play!', logText: 'Update complete. Ready to play!', fileLabel: '',
      speedLabel: '', downloadedLabel: '', fileProgress: 100, totalProgress: 100, activeFiles: [], updateRunning: false, runOutcome: 'completed' });
  }
}

const focused = (ui) => ui.page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

// Presses Tab (or Shift+Tab) until the element with `id` has focus; returns how many presses it took.
async function tabTo(ui, id, { back = false, limit = 40 } = {}) {
  for (let n = 1; n <= limit; n++) {
    await ui.page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    if (await focused(ui) === id) return n;
  }
  assert.fail(`${id} not reached with ${back ? 'Shift+Tab' : 'Tab'}`);
}

test('keyboard only: update, play, and the settings dialog', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ newsFeedData: [{ id: '1', title: 'News', link: 'https://news.test/1' }] }));
  const host = new Host(ui);
  const { page } = ui;
  const key = async (k) => { await page.keyboard.press(k); await host.pump(); };

  // Start an update: focus stays on the Cancel button that replaces the update button.
  await tabTo(ui, 'update-game-btn');
  await key('Enter');
  assert.deepEqual(host.commands, [{ cmd: 'start_check', full_scan: false }]);
  assert.equal(await focused(ui), 'cancel-download-btn');
  await host.download(5);
  assert.equal(await ui.text('#launcher-bottom-activity'), 'Update complete. Ready to play!');
  assert.equal(await ui.text('#status-strip-text'), '100% · Files: 5 / 5');
  // The run has ended: focus is on Play, the next thing to do (a moment after the outcome).
  await page.waitForFunction(() => document.activeElement?.id === 'btn-play-game', null, { timeout: 5000 });
  await key('Space');
  assert.deepEqual(host.commands.at(-1), { cmd: 'start_game' });

  // Settings: open with Enter, toggle the checkbox with Space, save with Enter.
  await tabTo(ui, 'settings-btn-launcher');
  await key('Enter');
  assert.equal(await page.isVisible('#settings-modal'), true);
  assert.equal(await focused(ui), 'setting-max-concurrent-downloads');
  await tabTo(ui, 'setting-archive-in-appdata', { limit: 3 });
  await key('Space');
  assert.equal(await page.isChecked('#setting-archive-in-appdata'), false);
  await tabTo(ui, 'save-settings-btn', { limit: 8 });
  await key('Enter');
  assert.deepEqual(host.commands.at(-1), { cmd: 'save_settings', max_parallel_downloads: 4, cache_in_appdata: false, language: 'en',
    download_speed_limit_kib: 0, after_game_start: 'stay', game_arguments: '', game_folder: '', move_game_files: true });
  assert.equal(await page.isVisible('#settings-modal'), false);
  assert.equal(await focused(ui), 'settings-btn-launcher');

  // Again, walking backwards round the dialog, then leaving it with Escape.
  await key('Enter');
  assert.equal(await page.isChecked('#setting-archive-in-appdata'), false);
  await key('Shift+Tab');
  assert.equal(await focused(ui), 'close-modal-btn');
  await key('Shift+Tab');
  assert.equal(await focused(ui), 'save-settings-btn');
  await key('Shift+Tab');
  assert.equal(await focused(ui), 'cancel-settings-btn');
  await key('Escape');
  assert.equal(await page.isVisible('#settings-modal'), false);
  assert.equal(await focused(ui), 'settings-btn-launcher');

  assert.deepEqual(host.commands.map((c) => c.cmd),
    ['start_check', 'start_game', 'open_settings', 'save_settings', 'open_settings', 'close_settings']);
  await done(ui);
});

test('Tab goes round the page: past the last control to the first, and back', async () => {
  for (const mirrors of [bootData().updateMirrors, []]) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ updateMirrors: mirrors }));
    const { page } = ui;
    await page.keyboard.press('Tab');
    const first = await focused(ui);
    const last = mirrors.length ? 'mirror-server-btn' : 'settings-btn-launcher';
    await page.focus('#' + last);
    await page.keyboard.press('Tab');
    assert.equal(await focused(ui), first, `after ${last}`);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(ui), last);
    await done(ui);
  }
});
