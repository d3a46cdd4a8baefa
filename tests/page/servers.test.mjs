// Server list rows, badges and countdowns; the mirror picker and the mirror choices of the failure dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, bootData } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const NOW = new Date('2026-03-10T12:00:00Z');
const iso = (ms) => new Date(NOW.getTime() + ms).toISOString();
const H = 3600e3, D = 24 * H;

async function done(ui) {
  assert.deepEqual(ui.errors.map(String), []);
  await ui.close();
}

function serverDoc() {
  return {
    bonus_until_iso: iso(-1 * H),
    rows: [
      { href: 'https://game.test/x5', icon_class: 'fa-solid fa-dragon', status: 'Main', status_label: 'Main', badge_pulse: true,
        display: { name: 'Velmora', rate: 'x5' },
        secondaries: [{ type: 'running_days', caption: 'Running 120 days' }, { type: 'lang', text: 'RU / EN' },
          { type: 'unknown', caption: 'skipped' }, { type: 'chronicle', text: 'Ashen Tide' }],
        bonus_timer: true },
      { href: '#', status: 'soon', status_label: 'Soon', display: { single_label: 'Grand Opening', name: 'ignored', rate: 'x100' },
        secondaries: [{ type: 'starts_at', caption: 'Opens in', countdown_to_iso: iso(D + 2 * H + 3 * 60e3 + 4e3) }] },
      { status: 'obt', status_label: 'OBT', display: { name: 'Beta' }, bonus_timer: true, bonus_until_iso: iso(-15 * D + 30e3),
        secondaries: [{ type: 'starts_at', caption: 'Started', countdown_to_iso: iso(-5e3) }] },
      { status: 'NEW', status_label: 'New', display: { name: 'Fresh' }, secondaries: [{ type: 'starts_at', caption: 'At', countdown_to_iso: 'not a date' }] },
      { status: 'whatever', status_label: 'On', display: { name: 'Other' }, bonus_timer: false },
      { status: 'ACTIVE', status_label: 'Active', display: { name: 'Act' } }
    ]
  };
}

const rowData = (ui) => ui.page.$$eval('#home-hero-stack .mmorpg-server-row', (rows) => rows.map((r) => ({
  cls: r.className, href: r.getAttribute('href'), tag: r.tagName, icon: r.querySelector('.mmorpg-server-row__icon i').className,
  title: r.querySelector('.mmorpg-server-row__title').textContent,
  rate: r.querySelector('.mmorpg-server-row__rate')?.textContent ?? null,
  badge: r.querySelector('.mmorpg-server-row__badge').className, label: r.querySelector('.mmorpg-server-row__badge').textContent,
  lines: [...r.querySelectorAll('.mmorpg-server-row__line')].map((l) => l.textContent)
})));

test('server rows: titles, icons, secondary lines, badges and countdowns', async () => {
  const ui = await openPage(browser, { clock: NOW });
  await ui.boot(bootData({ serverPanel: false }));
  assert.equal(await ui.page.isVisible('#server-panel'), false);
  await ui.patch({ homeHeroServers: serverDoc() });
  assert.equal(await ui.page.isVisible('#server-panel'), true);
  const rows = await rowData(ui);
  const B = 'mmorpg-server-row__badge mmorpg-server-row__badge--';
  assert.deepEqual(rows.map((r) => r.cls), Array(6).fill('server-list-item--link mmorpg-server-row').map((c, i) => i === 0 ? c + ' is-clickable' : c));
  // Only a row with a web address is a link.
  assert.deepEqual(rows.map((r) => r.href), ['https://game.test/x5', null, null, null, null, null]);
  assert.deepEqual(rows.map((r) => r.tag), ['A', 'DIV', 'DIV', 'DIV', 'DIV', 'DIV']);
  assert.deepEqual(rows.map((r) => r.icon), ['fa-solid fa-dragon', ...Array(5).fill('fa-solid fa-server')]);
  assert.deepEqual(rows.map((r) => [r.title, r.rate]), [['Velmorax5', 'x5'], ['Grand Opening', null], ['Beta', null], ['Fresh', null],
    ['Other', null], ['Act', null]]);
  assert.deepEqual(rows.map((r) => r.badge), [B + 'main mmorpg-server-row__badge--pulse-new', B + 'soon', B + 'obt', B + 'new', B + 'active', B + 'active']);
  assert.deepEqual(rows.map((r) => r.label), ['Main', 'Soon', 'OBT', 'New', 'On', 'Active']);
  assert.deepEqual(rows.map((r) => r.lines), [
    // the list's bonus moment, one hour past, rolls on by a week
    ['Running 120 days', 'RU / EN', 'Ashen Tide', 'Bonus ends in6d 23:00:00'],
    ['Opens in1d 02:03:04'],
    // a countdown already passed, and a row bonus 15 days minus 30 s ago: three weeks on it is 6 days 0:00:30 ahead
    ['Startedstarted', 'Bonus ends in6d 00:00:30'],
    ['At'],
    [], []
  ]);
  // The timer ticks once a second.
  await ui.page.clock.runFor(1000);
  assert.deepEqual((await rowData(ui))[1].lines, ['Opens in1d 02:03:03']);
  // A language change re-runs the tick in the new language.
  await ui.patch({ setLang: 'ru' });
  assert.deepEqual((await rowData(ui))[2].lines, ['Startedуже открыт', 'Бонус закончится через6д 00:00:29']);
  await done(ui);
});

test('countdown formatting below one day and a bonus too far in the past', async () => {
  const ui = await openPage(browser, { clock: NOW });
  await ui.boot(bootData());
  await ui.patch({ homeHeroServers: { rows: [
    { display: { name: 'a' }, secondaries: [{ type: 'starts_at', caption: '', countdown_to_iso: iso(59e3) }] },
    { display: { name: 'b' }, secondaries: [{ type: 'starts_at', caption: '', countdown_to_iso: iso(23 * H + 59 * 60e3 + 59e3) }] },
    { display: { name: 'c' }, bonus_timer: true, bonus_until_iso: iso(-600 * 7 * D) },
    { display: { name: 'd' }, bonus_timer: true },
    { display: { name: 'e' }, secondaries: [{ type: 'starts_at', caption: '', countdown_to_iso: iso(12 * D) }] }
  ] } });
  assert.deepEqual((await rowData(ui)).map((r) => r.lines), [['00:00:59'], ['23:59:59'], ['Bonus ends instarted'], [], ['12d 00:00:00']]);
  await done(ui);
});

test('server rows open their address through the host, other rows send nothing', async () => {
  const ui = await openPage(browser, { clock: NOW });
  await ui.boot(bootData());
  await ui.patch({ homeHeroServers: { rows: [
    { href: '  https://game.test/a  ', display: { name: 'a' } }, { href: '#', display: { name: 'b' } }, { display: { name: 'c' } },
    { href: '   ', display: { name: 'd' } }] } });
  const rows = ui.page.locator('#home-hero-stack .mmorpg-server-row');
  for (let i = 0; i < 4; i++) await rows.nth(i).click();
  assert.deepEqual(await ui.sent(), [{ cmd: 'open_url', url: 'https://game.test/a' }]);
  assert.equal(ui.page.url(), 'http://launcher.test/index.html');
  await done(ui);
});

test('server list errors: host message, missing message, no rows', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ serverPanel: false }));
  const cases = [
    [{ fetchError: true, message: 'Servers are down' }, 'Servers are down'],
    [{ fetchError: true }, 'The server list is unavailable right now.'],
    [{ rows: [] }, 'The server list is unavailable right now.'],
    [{ error: 'unavailable' }, 'The server list is unavailable right now.'],
    ['junk', 'The server list is unavailable right now.']
  ];
  for (const [doc, want] of cases) {
    await ui.patch({ homeHeroServers: doc });
    assert.equal(await ui.page.isVisible('#server-panel'), true);
    assert.deepEqual(await ui.page.$$eval('#home-hero-stack > *', (e) => e.map((x) => [x.className, x.textContent])),
      [['home-hero-fetch-error', want]], JSON.stringify(doc));
  }
  await ui.patch({ setLang: 'ru' });
  assert.equal(await ui.text('#home-hero-stack'), 'Список серверов сейчас недоступен.');
  // null is not a server list
  await ui.patch({ homeHeroServers: null });
  assert.equal(await ui.text('#home-hero-stack'), 'Список серверов сейчас недоступен.');
  await done(ui);
});

test('mirror button visibility', async () => {
  const ui = await openPage(browser);
  const two = [{ name: 'A', url: 'https://a.test' }, { name: 'B', url: 'https://b.test' }];
  const cases = [
    [{ updateMirrors: [two[0]], showMirrorPicker: true }, false],
    [{ updateMirrors: two, showMirrorPicker: false }, false],
    [{ updateMirrors: two, showMirrorPicker: true }, true],
    [{ updateMirrors: 'bad', showMirrorPicker: true }, false]
  ];
  for (const [data, visible] of cases) {
    await ui.boot(bootData(data));
    assert.equal(await ui.page.isVisible('#mirror-server-btn'), visible, JSON.stringify(data));
  }
  assert.equal(await ui.page.getAttribute('#mirror-server-btn', 'title'), 'Download problems? Try another server.');
  assert.equal(await ui.text('#mirror-server-btn'), 'Server');
  await done(ui);
});

test('mirror picker lists automatic and named mirrors and sends the choice without a re-check', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ updateMirrors: [{ name: ' Europe ', url: ' https://eu.test/ ' }, { name: '', url: 'https://asia.test' },
    { name: 'Empty', url: '  ' }], showMirrorPicker: true, mirrorPreferredUrl: 'https://asia.test' }));
  const { page } = ui;
  await page.click('#mirror-server-btn');
  assert.equal(await page.isVisible('#mirror-picker-modal'), true);
  assert.equal(await ui.text('#mirror-picker-title'), 'Choose a download server');
  assert.equal(await ui.text('#mirror-picker-intro'), 'Download problems? Try another server.');
  assert.deepEqual(await page.$$eval('#mirror-picker-list button', (b) => b.map((x) => [x.className, x.textContent])),
    [['mirror-picker-btn is-auto', 'Automatic (fastest)'], ['mirror-picker-btn', 'Europe'], ['mirror-picker-btn is-preferred', 'https://asia.test']]);
  await page.click('#mirror-picker-list button:nth-child(2)');
  assert.equal(await page.isVisible('#mirror-picker-modal'), false);
  for (const close of ['#mirror-picker-close', '#mirror-picker-dismiss', '#mirror-picker-overlay']) {
    await page.click('#mirror-server-btn');
    await page.click(close, close === '#mirror-picker-overlay' ? { position: { x: 5, y: 5 } } : undefined);
    assert.equal(await page.isVisible('#mirror-picker-modal'), false, close);
  }
  await page.click('#mirror-server-btn');
  await page.click('#mirror-picker-list .is-auto');
  assert.deepEqual(await ui.sent(), [{ cmd: 'set_update_server', url: 'https://eu.test/', rerun_check: false },
    { cmd: 'set_update_server', url: '', rerun_check: false }]);
  await done(ui);
});

test('failure dialog mirror choices send the server with a re-check, then close the dialog', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  const { page } = ui;
  await ui.patch({ statusText: 'Error: source failed', modal: { visible: true, title: 'Mirror problem', message: 'intro\n\nsource failed', hint: '',
    primary: 'OK', secondary: null, mirrorChoices: [{ name: 'Europe', url: 'https://eu.test' }, { name: 'Asia', url: 'https://asia.test' }] } });
  assert.equal(await page.isVisible('#app-modal-mirror-extra'), true);
  assert.equal(await page.isVisible('#app-modal-secondary'), false);
  assert.deepEqual(await page.$$eval('#app-modal-mirror-extra button', (b) => b.map((x) => [x.className, x.textContent])),
    [['mirror-picker-btn is-auto is-preferred', 'Automatic (fastest)'], ['mirror-picker-btn', 'Europe'], ['mirror-picker-btn', 'Asia']]);
  await page.click('#app-modal-mirror-extra button:nth-child(3)');
  await page.click('#app-modal-mirror-extra .is-auto');
  assert.deepEqual(await ui.sent(), [
    { cmd: 'set_update_server', url: 'https://asia.test', rerun_check: true }, { cmd: 'modal_secondary' },
    { cmd: 'set_update_server', url: '', rerun_check: true }, { cmd: 'modal_secondary' }]);
  // The next dialog without choices hides and empties the area; hiding empties it too.
  await ui.patch({ modal: { visible: true, title: 't', message: 'm', primary: 'OK', secondary: null } });
  assert.equal(await page.isVisible('#app-modal-mirror-extra'), false);
  assert.equal(await page.locator('#app-modal-mirror-extra button').count(), 0);
  await ui.patch({ modal: { visible: true, title: 't', message: 'm', mirrorChoices: [{ name: 'E', url: 'https://e.test' }] } });
  await ui.patch({ modal: { visible: false } });
  assert.equal(await page.locator('#app-modal-mirror-extra button').count(), 0);
  await done(ui);
});

test('statuses named like built-in object members get the active colour', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  const statuses = ['constructor', '__proto__', 'toString', 'hasOwnProperty', 'valueOf', '__defineGetter__', 'MAIN'];
  await ui.patch({ homeHeroServers: { rows: statuses.map((status) => ({ status, status_label: status, display: { name: status } })) } });
  const B = 'mmorpg-server-row__badge mmorpg-server-row__badge--';
  assert.deepEqual(await ui.page.$$eval('.mmorpg-server-row__badge', (e) => e.map((x) => x.className)),
    [...Array(6).fill(B + 'active'), B + 'main']);
  await done(ui);
});

test('rows that open nothing are plain content: no pointer and no tab stop', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  await ui.patch({ homeHeroServers: { rows: [
    { href: 'https://game.test/a', display: { name: 'a' } }, { href: '#', display: { name: 'b' } }, { display: { name: 'c' } },
    { href: 'launchpad://run/1', display: { name: 'd' } }, { href: 'https://game.test/e', display: { name: 'e' } }] } });
  const { page } = ui;
  assert.deepEqual(await page.$$eval('.mmorpg-server-row', (e) => e.map((x) => getComputedStyle(x).cursor)),
    ['pointer', 'default', 'default', 'default', 'pointer']);
  // Tabbing through the page reaches the two web rows only.
  const reached = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    const name = await page.evaluate(() => document.activeElement.closest('.mmorpg-server-row')?.textContent ?? null);
    if (name) reached.push(name);
  }
  assert.deepEqual([...new Set(reached)], ['a', 'e']);
  // Enter on a focused row opens it through the host.
  await page.focus('.mmorpg-server-row >> nth=4');
  await page.keyboard.press('Enter');
  assert.deepEqual((await ui.sent()).filter((c) => c.cmd === 'open_url'), [{ cmd: 'open_url', url: 'https://game.test/e' }]);
  await done(ui);
});

test('a row that cannot be read costs only that row; the rest of the patch still applies', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  await ui.patch({
    homeHeroServers: { rows: [{ href: { toString: 1 }, display: { name: { toString: 1 }, rate: { valueOf: 1, toString: 1 } }, status_label: { toString: 1 } },
      { href: 'https://game.test/ok', display: { name: 'ok' } }] },
    modal: { visible: true, title: 'After the list', message: 'm' }
  });
  assert.deepEqual(await ui.page.$$eval('.mmorpg-server-row__title', (e) => e.map((x) => x.textContent)), ['', 'ok']);
  assert.equal(await ui.page.isVisible('#app-modal'), true);
  assert.equal(await ui.text('#app-modal-title'), 'After the list');
  await done(ui);
});
