// Remote documents (feeds and the server list) are data: markup stays text, links stay web
// addresses sent through the host, and class names stay plain tokens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, bootData } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const PAYLOAD = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script><b>bold</b>';
const QUOTE = '" onmouseover="window.__pwned=3" x="';

test('hostile feed documents never create elements or run script', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({
    newsFeedData: [
      { id: PAYLOAD, title: PAYLOAD, text: PAYLOAD + '\n' + QUOTE, date: PAYLOAD, link: 'javascript:window.__pwned=4' },
      { title: 'data link', link: 'data:text/html,<script>window.__pwned=5</script>' },
      { title: { toString: 1 }, text: ['<i>x</i>'], link: ' JAVASCRIPT:alert(1) ' }
    ],
    changelogFeedData: [{ title: PAYLOAD, body: PAYLOAD + '\n' + QUOTE, footer: PAYLOAD, date: QUOTE }]
  }));
  const { page } = ui;
  await page.click('#news-toggle-btn');
  for (const item of await page.locator('#news-container .news-item').all()) await item.click();
  await page.click('#changelog-toggle-btn');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.evaluate(() => window.__alerts), 0);
  assert.equal(await page.locator('#news-container img, #news-container script, #news-container b, #news-container i').count(), 0);
  assert.equal(await page.locator('#changelog-container img, #changelog-container script, #changelog-container b').count(), 0);
  assert.equal(await page.locator('[onmouseover], [onerror]').count(), 0);
  assert.equal(await page.locator('#news-container .news-header').first().textContent(), PAYLOAD);
  assert.equal(await page.locator('#changelog-container .changelog-footer').textContent(), PAYLOAD);
  // Only web addresses leave the page; the fingerprint attribute holds the encoded text.
  assert.deepEqual((await ui.sent()).filter((c) => c.cmd === 'open_url'), []);
  assert.equal(await page.locator('#news-container [data-feed-fpid]').first().getAttribute('data-feed-fpid'),
    encodeURIComponent('n:id:' + PAYLOAD));
  assert.equal(ui.page.url(), 'http://launcher.test/index.html');
  assert.deepEqual(ui.errors.map(String), []);
  await ui.close();
});

test('hostile server documents never create elements, run script or inject classes', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData());
  await ui.patch({ homeHeroServers: {
    bonus_until_iso: PAYLOAD,
    rows: [
      { href: 'javascript:window.__pwned=6', icon_class: 'fa-solid ' + QUOTE + ' <b>x</b> fa-server', status: QUOTE, status_label: PAYLOAD,
        display: { name: PAYLOAD, rate: PAYLOAD }, bonus_timer: true,
        secondaries: [{ type: 'running_days', caption: PAYLOAD }, { type: 'starts_at', caption: PAYLOAD, countdown_to_iso: PAYLOAD },
          { type: 'lang', text: PAYLOAD }, { type: PAYLOAD, text: PAYLOAD }] },
      { href: ' data:text/html,<script>1</script> ', icon_class: '"><img src=x onerror=window.__pwned=7>', display: { single_label: PAYLOAD } },
      { href: 'file:///etc/passwd', icon_class: 42, status: { x: 1 }, display: 'not an object', secondaries: 'nope' }
    ]
  } });
  await ui.patch({ homeHeroServers: { fetchError: true, message: PAYLOAD } });
  assert.equal(await ui.text('#home-hero-stack'), PAYLOAD);
  assert.equal(await ui.page.locator('#home-hero-stack img, #home-hero-stack b').count(), 0);
  await ui.patch({ homeHeroServers: { rows: [
    { href: 'javascript:window.__pwned=6', icon_class: 'fa-solid ' + QUOTE + ' <b>x</b> fa-server', status: QUOTE, status_label: PAYLOAD,
      display: { name: PAYLOAD, rate: PAYLOAD } },
    { href: ' data:text/html,<script>1</script> ', icon_class: '"><img src=x onerror=window.__pwned=7>', display: { single_label: PAYLOAD } },
    { href: 'file:///etc/passwd', icon_class: 42, status: { x: 1 }, display: 'not an object', secondaries: 'nope' }] } });
  const { page } = ui;
  const rows = await page.$$eval('#home-hero-stack .mmorpg-server-row', (rs) => rs.map((r) => ({
    href: r.getAttribute('href'), icon: r.querySelector('.mmorpg-server-row__icon i').className,
    badge: r.querySelector('.mmorpg-server-row__badge').className, title: r.querySelector('.mmorpg-server-row__title').textContent })));
  assert.deepEqual(rows.map((r) => r.href), [null, null, null]);
  assert.deepEqual(rows.map((r) => r.icon), ['fa-solid fa-server', 'fa-solid fa-server', 'fa-solid fa-server']);
  assert.deepEqual(rows.map((r) => r.badge), Array(3).fill('mmorpg-server-row__badge mmorpg-server-row__badge--active'));
  assert.equal(rows[0].title, PAYLOAD + PAYLOAD);
  for (const row of await page.locator('#home-hero-stack .mmorpg-server-row').all()) await row.click();
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('#home-hero-stack img, #home-hero-stack script, #home-hero-stack b').count(), 0);
  assert.equal(await page.locator('[onmouseover], [onerror]').count(), 0);
  assert.deepEqual((await ui.sent()).filter((c) => c.cmd === 'open_url'), []);
  assert.equal(ui.page.url(), 'http://launcher.test/index.html');
  assert.deepEqual(ui.errors.map(String), []);
  await ui.close();
});

test('host texts and mirror names stay text too', async () => {
  const ui = await openPage(browser);
  await ui.boot(bootData({ projectTitle: PAYLOAD, versionText: PAYLOAD,
    updateMirrors: [{ name: PAYLOAD, url: 'https://a.test' }, { name: QUOTE, url: 'https://b.test' }] }));
  await ui.patch({ statusText: PAYLOAD, fileLabel: PAYLOAD, speedLabel: PAYLOAD, filesCount: PAYLOAD, logText: PAYLOAD,
    activeFiles: [{ path: PAYLOAD, percent: '50', downloaded_text: PAYLOAD, speed_text: PAYLOAD }],
    modal: { visible: true, title: PAYLOAD, message: PAYLOAD, hint: PAYLOAD, primary: PAYLOAD, secondary: PAYLOAD,
      mirrorChoices: [{ name: PAYLOAD, url: 'https://a.test' }] } });
  await ui.page.click('#mirror-server-btn', { force: true });
  await ui.page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await ui.page.evaluate(() => window.__pwned), undefined);
  assert.equal(await ui.page.locator('.launcher-container img:not(#launcher-bg-img):not(#launcher-logo-img), .launcher-container script, .launcher-container b').count(), 0);
  assert.equal(await ui.text('#project-title'), PAYLOAD);
  assert.equal(await ui.text('#launcher-bottom-activity'), PAYLOAD);
  assert.deepEqual(ui.errors.map(String), []);
  await ui.close();
});
