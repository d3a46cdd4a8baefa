// News and changelog panels: document shapes, fingerprints, ordering, unread badges and the seen map.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, bootData } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Reference FNV-1a (32 bit) over UTF-16 code units.
function fnv(s) {
  let h = 2166136261;
  for (let i = 0; i < s.length; i++) { h ^= s.charCodeAt(i); h = Math.imul(h, 16777619) >>> 0; }
  return h.toString(16).padStart(8, '0');
}

const headers = (ui, panel) => ui.page.$$eval(`#${panel}-container .news-header, #${panel}-container .changelog-block-title`,
  (els) => els.map((e) => e.textContent));
const fpids = (ui, panel) => ui.page.$$eval(`#${panel}-container [data-feed-fpid]`,
  (els) => els.map((e) => decodeURIComponent(e.getAttribute('data-feed-fpid'))));

async function done(ui) {
  assert.deepEqual(ui.errors.map(String), []);
  await ui.close();
}

test('the reference hash matches the published FNV-1a vectors', () => {
  assert.equal(fnv(''), '811c9dc5');
  assert.equal(fnv('a'), 'e40c292c');
  assert.equal(fnv('foobar'), 'bf9cf968');
});

test('news document shapes and the language fall-back', async () => {
  const ui = await openPage(browser);
  const item = (title) => ({ title });
  const cases = [
    ['array', [item('A1'), item('A2')], 'en', ['A1', 'A2']],
    ['per-language object, own language', { news: { ru: [item('R')], en: [item('E')] } }, 'ru', ['R']],
    ['per-language object, English fall-back', { news: { en: [item('E')] } }, 'uk', ['E']],
    ['per-language object, order en ru uk', { news: { uk: 'none', ru: [item('R')], es: [item('S')] } }, 'uk', ['R']],
    ['per-language object without arrays', { news: { de: [item('D')] } }, 'en', []],
    ['news array member', { news: [item('N')], items: [item('I')] }, 'en', ['N']],
    ['own language before news', { uk: [item('U')], news: [item('N')] }, 'uk', ['U']],
    ['items member', { items: [item('I')], ru: [item('R')] }, 'en', ['I']],
    ['language arrays in order ru en uk', { en: [item('E')], ru: [item('R')] }, 'uk', ['R']],
    ['nothing usable', { news: 'x', data: [item('X')] }, 'en', []]
  ];
  for (const [name, doc, lang, want] of cases) {
    await ui.boot(bootData({ langCode: lang, newsFeedData: doc }));
    assert.deepEqual(await headers(ui, 'news'), want.length ? want : [lang === 'ru' ? 'Нет новостей' : 'No news'], name);
  }
  // Field alternatives: the first non-empty one wins.
  await ui.boot(bootData({ newsFeedData: [{ name: '', title: 'T', subject: 'S', description: '', text: 'line1\nline2', body: 'B' }] }));
  assert.deepEqual(await headers(ui, 'news'), ['T']);
  assert.equal(await ui.page.$eval('#news-container .news-text', (e) => e.innerHTML), 'line1<br>line2');
  await done(ui);
});

test('changelog document shapes, item parts and the language change', async () => {
  const ui = await openPage(browser);
  const entry = (title) => ({ title, body: ' first \n\n  second  ', footer: '  thanks ' });
  const cases = [
    ['array', [entry('A')], 'en', ['A']],
    ['per-language object, fall-back to en', { changelog: { en: [entry('E')], ru: [entry('R')] } }, 'uk', ['E']],
    ['per-language object, ru when no en', { changelog: { ru: [entry('R')] } }, 'uk', ['R']],
    ['own language array', { uk: [entry('U')] }, 'uk', ['U']],
    ['no items fall-back for plain objects', { en: [entry('E')] }, 'uk', []]
  ];
  for (const [name, doc, lang, want] of cases) {
    await ui.boot(bootData({ langCode: lang, changelogFeedData: doc }));
    if (want.length) assert.deepEqual(await headers(ui, 'changelog'), want, name);
    else assert.deepEqual(await ui.page.$$eval('#changelog-container .news-header', (e) => e.map((x) => x.textContent)), ['No updates'], name);
  }
  await ui.boot(bootData({ changelogFeedData: [entry('A')] }));
  assert.deepEqual(await ui.page.$$eval('#changelog-container .changelog-lines li', (e) => e.map((x) => x.textContent)), ['first', 'second']);
  assert.equal(await ui.text('#changelog-container .changelog-footer'), 'thanks');
  assert.equal(await ui.page.locator('#changelog-container .changelog-block-title .fa-wrench').count(), 1);
  // A language change shows the list of the new language.
  await ui.boot(bootData({ langCode: 'en', changelogFeedData: { changelog: { en: [entry('E')], ru: [entry('R')] } } }));
  await ui.patch({ setLang: 'ru' });
  assert.deepEqual(await headers(ui, 'changelog'), ['R']);
  await done(ui);
});

test('fingerprints: ids, hashes over the documented fields, and identical items sharing one', async () => {
  const ui = await openPage(browser);
  const long = 'x'.repeat(800);
  await ui.boot(bootData({
    newsFeedData: [
      { id: ' 42 ', title: 'With id' },
      { date: '01.02.2024', title: 'Tï', text: 'Body д', link: 'https://n.test/1' },
      { title: 'Long', text: long + 'A' },
      { title: 'Long', text: long + 'B' },
      { id: 7, title: 'numeric id' }
    ],
    changelogFeedData: [{ id: 'c1', title: 'x' }, { date: '2024-01-01', title: 'T', body: 'b'.repeat(1300), footer: 'f' }]
  }));
  const news = await fpids(ui, 'news');
  assert.deepEqual(new Set(news), new Set(['n:id:42', 'n:h:' + fnv('01.02.2024\nTï\nBody д\nhttps://n.test/1'),
    'n:h:' + fnv('\nLong\n' + long + '\n'), 'n:id:7']));
  assert.equal(news.length, 5);
  assert.deepEqual(new Set(await fpids(ui, 'changelog')), new Set(['c:id:c1', 'c:h:' + fnv('2024-01-01\nT\n' + 'b'.repeat(1200) + '\nf')]));
  await done(ui);
});

test('identical items share a fingerprint: seeing one clears both from the badge', async () => {
  const ui = await openPage(browser);
  const same = { date: '01.01.2025', title: 'Same', text: 'same text', link: 'https://n.test/same' };
  await ui.boot(bootData({ newsFeedData: [same, { ...same }] }));
  assert.equal(await ui.text('#news-unread-badge'), '2');
  const ids = await fpids(ui, 'news');
  assert.equal(ids[0], ids[1]);
  await ui.page.click('#news-toggle-btn');
  await ui.page.waitForFunction(() => document.getElementById('news-unread-badge').textContent === '');
  assert.doesNotMatch(await ui.page.getAttribute('#news-unread-badge', 'class'), /is-visible|pulse/);
  await ui.page.waitForFunction(() => window.__sent.some((c) => c.cmd === 'feed_seen_save'));
  const saves = (await ui.sent()).filter((c) => c.cmd === 'feed_seen_save');
  assert.deepEqual(saves.at(-1).payload, { news: { [ids[0]]: 1 }, changelog: {} });
  await done(ui);
});

test('ordering: dated items newest first with ties in feed order, undated last', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ newsFeedData: [
    { title: 'undated 1' },
    { title: '5 March', date: '05.03.24' },
    { title: '6 March', date: '2024-03-06' },
    { title: 'garbage date', date: 'someday' },
    { title: '5 March again', date: '5.3.2024' },
    { title: '1 Jan 2023', date: ' 1.1.2023 ' }
  ] }));
  assert.deepEqual(await headers(ui, 'news'), ['6 March', '5 March', '5 March again', '1 Jan 2023', 'undated 1', 'garbage date']);
  await done(ui);
});

test('unread badges: counts, "99+", seen entries from the boot data and local storage', async () => {
  const ui = await openPage(browser);
  const many = Array.from({ length: 150 }, (_, i) => ({ id: 'n' + i, title: 'News ' + i }));
  await ui.boot(bootData({ newsFeedData: many }));
  assert.equal(await ui.text('#news-unread-badge'), '99+');
  assert.match(await ui.page.getAttribute('#news-unread-badge', 'class'), /is-visible.*rail-feed-unread-badge--pulse|rail-feed-unread-badge--pulse.*is-visible/);
  await ui.boot(bootData({ newsFeedData: many.slice(0, 100) }));
  assert.equal(await ui.text('#news-unread-badge'), '99+');
  await ui.boot(bootData({ newsFeedData: many.slice(0, 99) }));
  assert.equal(await ui.text('#news-unread-badge'), '99');
  await ui.page.evaluate(() => localStorage.setItem('orvane_launcher_feed_seen_v1',
    JSON.stringify({ news: { 'n:id:n2': 1 }, changelog: 'broken' })));
  await ui.boot(bootData({ newsFeedData: many.slice(0, 5), changelogFeedData: [{ id: 'x', title: 'c' }],
    feedSeen: { news: { 'n:id:n0': 1, 'n:id:n1': 0, 'n:id:n3': true }, changelog: { 'c:id:x': 1 } } }));
  assert.equal(await ui.text('#news-unread-badge'), '2'); // n1 and n4
  assert.equal(await ui.text('#changelog-unread-badge'), '');
  assert.doesNotMatch(await ui.page.getAttribute('#changelog-unread-badge', 'class'), /is-visible/);
  // A broken local copy is ignored.
  await ui.page.evaluate(() => localStorage.setItem('orvane_launcher_feed_seen_v1', '{not json'));
  await ui.boot(bootData({ newsFeedData: many.slice(0, 3), feedSeen: { news: { 'n:id:n0': 1 }, changelog: {} } }));
  assert.equal(await ui.text('#news-unread-badge'), '2');
  await done(ui);
});

test('opening a panel marks visible items seen, stores the map and reports it once debounced', async () => {
  const ui = await openPage(browser);
  const items = Array.from({ length: 3 }, (_, i) => ({ id: String(i), title: 'Item ' + i, text: 'short' }));
  await ui.boot(bootData({ newsFeedData: items, feedSeen: { news: { 'n:id:old': 1 }, changelog: {} } }));
  assert.equal(await ui.text('#news-unread-badge'), '3');
  // Closed panels mark nothing.
  await ui.page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
  assert.equal(await ui.text('#news-unread-badge'), '3');
  await ui.page.click('#news-toggle-btn');
  assert.equal(await ui.text('#news-toggle-label'), 'Hide');
  await ui.page.waitForFunction(() => window.__sent.some((c) => c.cmd === 'feed_seen_save'));
  const stored = JSON.parse(await ui.page.evaluate(() => localStorage.getItem('orvane_launcher_feed_seen_v1')));
  const want = { news: { 'n:id:old': 1, 'n:id:0': 1, 'n:id:1': 1, 'n:id:2': 1 }, changelog: {} };
  assert.deepEqual(stored, want);
  const saves = (await ui.sent()).filter((c) => c.cmd === 'feed_seen_save');
  assert.equal(saves.length, 1);
  assert.deepEqual(saves[0].payload, want);
  assert.equal(await ui.text('#news-unread-badge'), '');
  // Hiding the page sends the map at once.
  await ui.clearSent();
  await ui.page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  assert.deepEqual(await ui.sent(), [{ cmd: 'feed_seen_save', payload: want }]);
  await done(ui);
});

test('panels: one open at a time, labels follow', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  const { page } = ui;
  const closed = (id) => page.$eval(id, (e) => e.classList.contains('is-closed'));
  assert.equal(await closed('#news-column-wrap'), true);
  await page.click('#news-toggle-btn');
  assert.equal(await closed('#news-column-wrap'), false);
  await page.click('#changelog-toggle-btn');
  assert.equal(await closed('#news-column-wrap'), true);
  assert.equal(await closed('#changelog-column-wrap'), false);
  assert.equal(await ui.text('#news-toggle-label'), 'News');
  assert.equal(await ui.text('#changelog-toggle-label'), 'Hide');
  assert.equal(await page.getAttribute('#changelog-toggle-btn', 'title'), 'Hide');
  await page.click('#changelog-toggle-btn');
  assert.equal(await closed('#changelog-column-wrap'), true);
  assert.equal(await ui.text('#changelog-toggle-label'), 'Updates');
  await done(ui);
});

// The launcher fetches every feed with an address before the boot, within its limits; one that
// came without a document has failed there, and the page does not try the address again (its
// engine would read whatever the server sends, however the page's own reader is bounded).
test('a feed the launcher could not fetch shows the failure state without a request of the page', async () => {
  const good = JSON.stringify({ news: { en: [{ title: 'Fetched' }] } });
  const ui = await openPage(browser, { routes: {
    'http://feeds.test/news.json': { body: good },
    'http://feeds.test/changelog.json': { body: JSON.stringify([{ title: 'Fetched' }]) }
  } });
  await ui.boot(bootData({ newsFeedUrl: ' http://feeds.test/news.json ', changelogFeedUrl: 'http://feeds.test/changelog.json' }));
  assert.equal(await ui.text('#news-container .news-header'), 'News unavailable');
  assert.equal(await ui.text('#news-container .news-text'), 'Could not load the news.');
  assert.equal(await ui.text('#changelog-container .news-header'), 'Updates unavailable');
  assert.equal(await ui.text('#changelog-container .news-text'), 'Could not load the list of updates.');
  assert.equal(await ui.text('#news-unread-badge'), '');
  // A language change shows the state again in the new language, still without a request.
  await ui.patch({ setLang: 'ru' });
  assert.equal(await ui.text('#news-container .news-header'), 'Новости недоступны');
  await ui.page.waitForTimeout(300);
  assert.deepEqual(ui.requests.filter((u) => u.includes('feeds.test')), []);
  // No address and no data: the empty text.
  await ui.boot(bootData());
  assert.equal(await ui.text('#news-container'), 'There is no news yet.');
  await done(ui);
});

test('news links open through the host', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ newsFeedData: [{ id: 'a', title: 'Linked', link: '  https://news.test/a  ' }, { id: 'b', title: 'Plain', link: '  ' }] }));
  await ui.page.click('#news-toggle-btn');
  await ui.page.click('.news-item-clickable');
  await ui.page.click('.news-item:not(.news-item-clickable)');
  assert.deepEqual((await ui.sent()).filter((c) => c.cmd === 'open_url'), [{ cmd: 'open_url', url: 'https://news.test/a' }]);
  await done(ui);
});

// Boot data as the host sends it: JSON text, so an id may hold an unpaired surrogate ("\ud800").
const bootFromJson = (ui, data) => ui.page.evaluate((text) => window.LauncherUI.boot(JSON.parse(text)), JSON.stringify(data));

test('an id with an unpaired surrogate costs only its own seen mark', async () => {
  const ui = await openPage(browser);
  await bootFromJson(ui, bootData({
    newsFeedData: [{ id: '\ud800', title: 'Broken id', text: 'a' }, { id: 'ok', title: 'Fine', text: 'b' }],
    changelogFeedData: [{ id: '\udfff\ud800x', title: 'Broken changelog id' }, { id: 'c1', title: 'Notes' }]
  }));
  const { page } = ui;
  // Everything after the feeds is built.
  assert.equal(await page.locator('#btn-play-game').count(), 1);
  assert.equal(await page.isVisible('#server-panel'), true);
  assert.equal(await page.isVisible('#mirror-server-btn'), true);
  assert.deepEqual(await headers(ui, 'news'), ['Broken id', 'Fine']);
  assert.deepEqual(await headers(ui, 'changelog'), ['Broken changelog id', 'Notes']);
  assert.equal(await ui.text('#news-unread-badge'), '2');
  // Seen on screen, both leave the badge; only the storable mark is stored and sent.
  await page.click('#news-toggle-btn');
  await page.waitForFunction(() => window.__sent.some((c) => c.cmd === 'feed_seen_save'));
  assert.equal(await ui.text('#news-unread-badge'), '');
  const saves = (await ui.sent()).filter((c) => c.cmd === 'feed_seen_save');
  assert.deepEqual(saves.at(-1).payload, { news: { 'n:id:ok': 1 }, changelog: {} });
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('orvane_launcher_feed_seen_v1'))),
    { news: { 'n:id:ok': 1 }, changelog: {} });
  await done(ui);
});

test('a feed in the per-language shape with a broken id still shows its items', async () => {
  const ui = await openPage(browser);
  await bootFromJson(ui, bootData({ newsFeedData: { news: { en: [{ id: '\ud800', title: 'Broken id' }, { id: 'b', title: 'Fine' }] } } }));
  assert.deepEqual(await headers(ui, 'news'), ['Broken id', 'Fine']);
  assert.equal(await ui.text('#news-unread-badge'), '2');
  await done(ui);
});

test('a date written without a time shows that day in every time zone; the order stays', async () => {
  const items = [{ title: 'five', date: '05.03.24' }, { title: 'six', date: '2024-03-06' }, { title: 'moment', date: '2024-03-07T23:30:00Z' }];
  for (const [zone, moment] of [['America/New_York', 'March 7, 2024'], ['Pacific/Honolulu', 'March 7, 2024'], ['Asia/Tokyo', 'March 8, 2024'], ['UTC', 'March 7, 2024']]) {
    const ui = await openPage(browser, { timezoneId: zone });
    await ui.boot(bootData({ newsFeedData: items, changelogFeedData: [{ title: 'c', date: '2024-03-06' }] }));
    assert.deepEqual(await headers(ui, 'news'), ['moment', 'six', 'five'], zone);
    assert.deepEqual(await ui.page.$$eval('#news-container .news-date', (e) => e.map((x) => x.textContent)),
      [moment, 'March 6, 2024', 'March 5, 2024'], zone);
    assert.equal(await ui.text('#changelog-container .changelog-block-date'), 'March 6, 2024', zone);
    await done(ui);
  }
});

test('news items whose link does not open are plain content; web links open with a click or Enter', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ newsFeedData: [
    { id: 'w', title: 'Web', link: ' https://news.test/w ' },
    { id: 'j', title: 'Script', link: 'javascript:void 0' },
    { id: 'f', title: 'File', link: 'file:///etc/hosts' },
    { id: 'r', title: 'Relative', link: '/news/r' }
  ] }));
  const { page } = ui;
  await page.click('#news-toggle-btn');
  const items = await page.$$eval('#news-container .news-item', (els) => els.map((e) => ({
    title: e.querySelector('.news-header').textContent, clickable: e.classList.contains('news-item-clickable'),
    cursor: getComputedStyle(e).cursor, icon: getComputedStyle(e, '::after').content, tab: e.tabIndex, role: e.getAttribute('role') })));
  assert.deepEqual(items, [
    { title: 'Web', clickable: true, cursor: 'pointer', icon: '"\uf35d"', tab: 0, role: 'link' },
    ...['Script', 'File', 'Relative'].map((title) => ({ title, clickable: false, cursor: 'auto', icon: 'none', tab: -1, role: null }))
  ]);
  for (const item of await page.locator('#news-container .news-item').all()) await item.click();
  await page.focus('#news-container .news-item-clickable');
  await page.keyboard.press('Enter');
  assert.deepEqual((await ui.sent()).filter((c) => c.cmd === 'open_url'),
    [{ cmd: 'open_url', url: 'https://news.test/w' }, { cmd: 'open_url', url: 'https://news.test/w' }]);
  await done(ui);
});
