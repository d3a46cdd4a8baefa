// After Play: the running state of the game client on the Play button, and the two settings of
// the start (what the launcher does then, the player's extra arguments), in every language.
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

const play = (ui) => ui.page.$eval('#btn-play-game', (b) => ({
  disabled: b.disabled, text: b.textContent.trim(), running: b.classList.contains('is-running'),
  clipped: b.scrollWidth > b.clientWidth, name: b.getAttribute('aria-label')
}));

test('while the client runs Play is disabled and says so; it comes back when the client ends', async () => {
  for (const code of CODES) {
    for (const viewport of [{ width: 1200, height: 750 }, { width: 760, height: 500 }]) {
      const ui = await openPage(browser, { viewport });
      await ui.boot(bootData({ langCode: code, langCatalog: TABLE }));
      assert.deepEqual(await play(ui), { disabled: false, text: TABLE[code].launcherPlay, running: false, clipped: false, name: null });

      await ui.patch({ gameRunning: true });
      const running = await play(ui);
      assert.deepEqual(running, { disabled: true, text: TABLE[code].launcherGameRunning, running: true, clipped: false, name: null },
        `${code} ${viewport.width}`);
      // A click on the disabled button sends nothing.
      await ui.clearSent();
      await ui.page.click('#btn-play-game', { force: true });
      assert.deepEqual(await ui.sent(), [], code);
      // Nothing of the row is cut off or pushed out of the window.
      const row = await ui.page.$eval('.fixed-bottom-actions', (el) => ({ scroll: el.scrollWidth, width: el.clientWidth }));
      assert.ok(row.scroll <= row.width, `${code} ${viewport.width}: ${row.scroll} > ${row.width}`);
      if (SHOTS && viewport.width === 1200) await ui.page.screenshot({ path: join(SHOTS, `game-running-${code}.png`) });

      // A language switch keeps the state, in the new language.
      const other = code === 'en' ? 'ru' : 'en';
      await ui.patch({ setLang: other });
      assert.equal((await play(ui)).text, TABLE[other].launcherGameRunning);
      await ui.patch({ setLang: code });

      await ui.patch({ gameRunning: false });
      assert.deepEqual(await play(ui), { disabled: false, text: TABLE[code].launcherPlay, running: false, clipped: false, name: null });
      await ui.clearSent();
      await ui.page.click('#btn-play-game');
      assert.deepEqual(await ui.sent(), [{ cmd: 'start_game' }]);
      await done(ui);
    }
  }
});

test('a running state that arrives before the Play button exists is shown once it is made', async () => {
  const ui = await openPage(browser);
  await ui.patch({ gameRunning: true });
  await ui.boot(bootData({ langCatalog: TABLE }));
  assert.equal((await play(ui)).disabled, true);
  await done(ui);
});

test('the settings dialog shows and saves what the launcher does at the start and the extra arguments', async () => {
  for (const code of CODES) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ langCode: code, langCatalog: TABLE }));
    const { page } = ui;
    await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: code, downloadSpeedLimit: 0,
      afterGameStart: 'minimize', gameArguments: '-windowed "--realm=Velmora Nord"' } });
    assert.equal(await page.inputValue('#setting-after-game-start'), 'minimize');
    assert.equal(await page.inputValue('#setting-game-arguments'), '-windowed "--realm=Velmora Nord"');
    // Labelled and translated.
    assert.equal(await ui.text('label[for="setting-after-game-start"]'), TABLE[code].afterGameStartLabel);
    assert.equal(await ui.text('label[for="setting-game-arguments"]'), TABLE[code].gameArgumentsLabel);
    const options = await page.$$eval('#setting-after-game-start option', (els) => els.map((e) => [e.value, e.textContent]));
    assert.deepEqual(options, [['stay', TABLE[code].afterGameStartStay], ['minimize', TABLE[code].afterGameStartMinimize],
      ['close', TABLE[code].afterGameStartClose]]);
    // Every field of the dialog shows its text whole.
    const clipped = await page.$$eval('#settings-modal .form-select, #settings-modal .form-label',
      (els) => els.filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.id || e.textContent));
    assert.deepEqual(clipped, [], code);
    if (SHOTS && code === 'el') await page.screenshot({ path: join(SHOTS, 'settings-el.png') });

    await page.selectOption('#setting-after-game-start', 'close');
    await page.fill('#setting-game-arguments', '-fps 144');
    await ui.clearSent();
    await page.click('#save-settings-btn');
    const [saved] = (await ui.sent()).filter((c) => c.cmd === 'save_settings');
    assert.equal(saved.after_game_start, 'close');
    assert.equal(saved.game_arguments, '-fps 144');
    await done(ui);
  }
});

test('an unknown start action from the host shows the default, to stay', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ langCatalog: TABLE }));
  await ui.patch({ settings: { visible: true, maxDownloads: 4, cacheEnabled: true, langCode: 'en', afterGameStart: 'explode' } });
  assert.equal(await ui.page.inputValue('#setting-after-game-start'), 'stay');
  await done(ui);
});
