// Window dragging, the context menu, window buttons, the language menu and the details panel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, bootData } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function done(ui) {
  assert.deepEqual(ui.errors.map(String), []);
  await ui.close();
}

async function booted() {
  const ui = await openPage(browser);
  await ui.boot(bootData({ newsFeedData: [{ id: '1', title: 'n' }] }));
  return ui;
}

// Presses the primary (or another) button at the centre of an element, or at a point.
async function press(ui, target, button = 'left') {
  const { page } = ui;
  let x, y;
  if (typeof target === 'string') {
    const box = await page.locator(target).first().boundingBox();
    assert.ok(box, `${target} has no box`);
    x = box.x + box.width / 2; y = box.y + box.height / 2;
  } else { ({ x, y } = target); }
  await ui.clearSent();
  await page.mouse.move(x, y);
  await page.mouse.down({ button });
  await page.mouse.up({ button });
  return (await ui.sent()).some((c) => c.cmd === 'start_drag');
}

test('the title, the header background and empty areas drag the window; controls do not', async () => {
  const ui = await booted();
  const drags = [
    ['#project-title', true],
    [{ x: 330, y: 12 }, true], // header background between the title and the links
    [{ x: 600, y: 200 }, true], // empty main content
    ['#launcher-logo-img', true],
    ['#version-text', true]
  ];
  const still = ['#win-minimize', '#win-close', '.forumLink', '#social-telegram', '#lang-dropdown-trigger',
    '#settings-btn-launcher', '#current-speed', '#update-game-btn', '#launcher-bottom-activity', '.status-strip',
    '#news-toggle-btn', '#home-hero-stack'];
  for (const [target, want] of drags) assert.equal(await press(ui, target), want, JSON.stringify(target));
  for (const target of still) assert.equal(await press(ui, target), false, target);
  assert.equal(await press(ui, '#project-title', 'right'), false, 'secondary button');
  // The panels while open, and dialogs, never drag. (Pressing the capsule above opened the news panel.)
  await ui.page.waitForFunction(() => document.getElementById('news-column-wrap').getBoundingClientRect().width > 300);
  assert.equal(await press(ui, '#news-container .news-item'), false, 'news item');
  await ui.page.click('#details-panel-toggle');
  await ui.page.waitForFunction(() => document.getElementById('details-panel').getBoundingClientRect().height > 300);
  assert.equal(await press(ui, '.dp-title'), false, 'open details panel');
  await ui.patch({ modal: { visible: true, title: 'T', message: 'M' } });
  assert.equal(await press(ui, '#app-modal-message'), false, 'dialog');
  await done(ui);
});

test('context menu only inside form fields and the log', async () => {
  const ui = await booted();
  const prevented = (sel) => ui.page.$eval(sel, (e) => {
    const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
    e.dispatchEvent(ev);
    return ev.defaultPrevented;
  });
  for (const sel of ['#project-title', '.launcher-bg-layer', '#update-game-btn', '#file-list', '#details-panel']) {
    assert.equal(await prevented(sel), true, sel);
  }
  for (const sel of ['#log-text', '#setting-max-concurrent-downloads', '#lang-switcher']) {
    assert.equal(await prevented(sel), false, sel);
  }
  await done(ui);
});

test('window buttons and the language menu', async () => {
  const ui = await booted();
  const { page } = ui;
  await page.click('#win-minimize');
  await page.click('#win-close');
  const isOpen = () => page.$eval('#header-lang-dropdown', (e) => e.classList.contains('open'));
  await page.click('#lang-dropdown-trigger');
  assert.equal(await isOpen(), true);
  await page.click('#lang-dropdown-trigger');
  assert.equal(await isOpen(), false);
  await page.click('#lang-dropdown-trigger');
  await page.click('#project-title');
  assert.equal(await isOpen(), false, 'a click elsewhere closes the menu');
  await page.click('#lang-dropdown-trigger');
  await page.click('.lang-dropdown-option[data-lang="uk"]');
  assert.equal(await isOpen(), false);
  const sent = (await ui.sent()).filter((c) => c.cmd !== 'start_drag');
  assert.deepEqual(sent, [{ cmd: 'minimize' }, { cmd: 'exit' }, { cmd: 'set_language', code: 'uk' }]);
  // The page waits for the host's answer before it changes language.
  assert.equal(await ui.text('#update-game-btn'), 'Update game');
  await done(ui);
});

test('details panel opens and closes with its classes; the server panel and strip hide meanwhile', async () => {
  const ui = await booted();
  const { page } = ui;
  const state = () => page.evaluate(() => ({
    root: document.querySelector('.launcher-container').classList.contains('details-expanded'),
    open: document.getElementById('details-panel').classList.contains('is-open'),
    // Closed, the panel is hidden for real once it has shrunk.
    hidden: document.getElementById('details-panel').hidden,
    toggle: document.getElementById('details-panel-toggle').classList.contains('panel-open'),
    expanded: document.getElementById('details-panel-toggle').getAttribute('aria-expanded')
  }));
  assert.deepEqual(await state(), { root: false, open: false, hidden: true, toggle: false, expanded: 'false' });
  assert.equal(await page.isVisible('#server-panel'), true);
  await ui.patch({ statusText: 'Checking files' });
  await page.click('#details-panel-toggle');
  assert.deepEqual(await state(), { root: true, open: true, hidden: false, toggle: true, expanded: 'true' });
  assert.equal(await page.isVisible('#server-panel'), false);
  assert.equal(await page.isVisible('.status-strip'), false);
  assert.equal(await page.isVisible('#launcher-bottom-activity'), false);
  // Opening mirrors the current activity into the log.
  await page.click('#operation-log-toggle');
  assert.equal(await ui.text('#log-text'), 'Checking files');
  assert.equal(await page.getAttribute('#operation-log-toggle', 'title'), 'Collapse the log');
  await page.click('#details-panel-close');
  await page.waitForFunction(() => document.getElementById('details-panel').hidden, null, { timeout: 5000 });
  assert.deepEqual(await state(), { root: false, open: false, hidden: true, toggle: false, expanded: 'false' });
  await page.click('#details-panel-toggle');
  await page.click('#details-panel-toggle');
  assert.equal((await state()).open, false);
  // Opened again before it has shrunk, it stays shown.
  await page.click('#details-panel-toggle');
  await page.waitForTimeout(500);
  assert.deepEqual(await state(), { root: true, open: true, hidden: false, toggle: true, expanded: 'true' });
  await done(ui);
});

test('narrow windows keep every control reachable and reduced motion stops the pulse', async () => {
  for (const width of [1024, 768, 480]) {
    const ui = await openPage(browser, { viewport: { width, height: 600 }, reducedMotion: 'reduce' });
    await ui.boot(bootData({ newsFeedData: [{ id: 'x', title: 'x' }] }));
    for (const sel of ['#btn-play-game', '#update-game-btn', '#settings-btn-launcher', '#win-close']) {
      const box = await ui.page.locator(sel).boundingBox();
      assert.ok(box && box.x >= 0 && box.x + box.width <= width + 1, `${sel} at ${width}`);
    }
    assert.equal(await ui.page.$eval('#news-unread-badge', (e) => getComputedStyle(e).animationName), 'none');
    await done(ui);
  }
});
