// Renders the compiled page at the default window size (1200 x 750) in Russian and English:
// the details panel during a download, and the server list with the news panel; in every
// language: the settings dialog, the host's statuses and errors, and its dialogs.
//   node tests/page/screenshots.mjs OUTDIR
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, bootData, ROOT, LANG } from './harness.mjs';

const out = process.argv[2];
if (!out) { console.error('usage: node tests/page/screenshots.mjs OUTDIR'); process.exit(2); }
mkdirSync(out, { recursive: true });

// The project's own language table when it is complete enough, else the test table.
function catalog() {
  const file = join(ROOT, 'frontend/shared/lang.json');
  try {
    const table = JSON.parse(readFileSync(file, 'utf8'));
    if (Object.keys(table.en ?? {}).length > 100 && Object.keys(table.ru ?? {}).length > 100) return table;
  } catch { /* fall back */ }
  return LANG;
}

// A painted landscape stands in for the project's background art.
const BACKGROUND = 'data:image/svg+xml;base64,' + Buffer.from(`
<svg xmlns="http://www.w3.org/2000/svg" width="2400" height="1500" viewBox="0 0 2400 1500">
 <defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#0b1430"/><stop offset=".55" stop-color="#2a2f5c"/><stop offset=".8" stop-color="#7a4d6b"/><stop offset="1" stop-color="#e09a6a"/></linearGradient>
  <radialGradient id="moon" cx=".68" cy=".3" r=".25"><stop offset="0" stop-color="#ffe9c4" stop-opacity=".9"/><stop offset=".12" stop-color="#ffd9a0" stop-opacity=".35"/><stop offset="1" stop-color="#ffd9a0" stop-opacity="0"/></radialGradient>
  <linearGradient id="m1" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#3b3f6e"/><stop offset="1" stop-color="#1b1e38"/></linearGradient>
  <linearGradient id="m2" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#23264a"/><stop offset="1" stop-color="#11132a"/></linearGradient>
  <linearGradient id="m3" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#121528"/><stop offset="1" stop-color="#070810"/></linearGradient>
 </defs>
 <rect width="2400" height="1500" fill="url(#sky)"/>
 <rect width="2400" height="1500" fill="url(#moon)"/>
 <circle cx="1630" cy="450" r="70" fill="#fff1d6" opacity=".92"/>
 <path d="M0 980 L260 760 L430 880 L690 600 L900 820 L1120 640 L1380 860 L1620 700 L1860 900 L2100 720 L2400 880 L2400 1500 L0 1500Z" fill="url(#m1)" opacity=".9"/>
 <path d="M0 1100 L220 940 L480 1060 L760 880 L1010 1040 L1300 900 L1560 1060 L1800 950 L2080 1080 L2400 960 L2400 1500 L0 1500Z" fill="url(#m2)"/>
 <path d="M0 1240 L300 1130 L620 1220 L900 1120 L1240 1230 L1560 1140 L1900 1240 L2200 1150 L2400 1210 L2400 1500 L0 1500Z" fill="url(#m3)"/>
</svg>`).toString('base64');

const LOGO = 'data:image/svg+xml;base64,' + Buffer.from(`
<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80" viewBox="0 0 80 80">
 <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#7fb6ff"/><stop offset="1" stop-color="#7a6cff"/></linearGradient></defs>
 <path d="M40 4 L70 16 L66 50 Q60 66 40 76 Q20 66 14 50 L10 16Z" fill="url(#g)" stroke="#dfe9ff" stroke-width="2"/>
 <path d="M40 20 L52 40 L40 60 L28 40Z" fill="#0f1530" opacity=".85"/>
</svg>`).toString('base64');

const DAY = 86400e3;
const now = Date.now();
const news = {
  news: {
    ru: [
      { id: 'r1', date: '12.12.2026', title: 'Зимний фестиваль открыт', text: 'Снежные подземелья, праздничные задания и новые костюмы ждут вас до 10 января.', link: 'https://orvane.example/news/winter' },
      { id: 'r2', date: '08.12.2026', title: 'Обновление 1.4: Хроники Севера', text: 'Новая локация, переработанные умения магов и улучшенная стабильность клиента.' },
      { id: 'r3', date: '01.12.2026', title: 'Технические работы 3 декабря', text: 'Серверы будут недоступны с 06:00 до 08:00 по времени сервера.' }
    ],
    en: [
      { id: 'e1', date: '12.12.2026', title: 'Winter festival is live', text: 'Snowy dungeons, holiday quests and new costumes are waiting for you until January 10.', link: 'https://orvane.example/news/winter' },
      { id: 'e2', date: '08.12.2026', title: 'Update 1.4: Northern Chronicles', text: 'A new region, reworked mage skills and a more stable client.' },
      { id: 'e3', date: '01.12.2026', title: 'Maintenance on December 3', text: 'Servers will be offline from 06:00 to 08:00 server time.' }
    ]
  }
};
const changelog = { changelog: {
  ru: [{ id: 'c1', date: '08.12.2026', title: 'Лаунчер 1.4.2', body: 'Быстрее проверка файлов\nВыбор зеркала загрузки', footer: 'Спасибо за отчёты об ошибках!' }],
  en: [{ id: 'c1', date: '08.12.2026', title: 'Launcher 1.4.2', body: 'Faster file check\nDownload mirror choice', footer: 'Thanks for the bug reports!' }]
} };

function servers(lang) {
  const ru = lang === 'ru';
  return {
    bonus_until_iso: new Date(now + 2 * DAY + 5 * 3600e3).toISOString(),
    rows: [
      { href: 'https://orvane.example/servers/calderra', icon_class: 'fa-solid fa-dragon', status: 'MAIN', status_label: ru ? 'Основной' : 'Main',
        display: { name: 'Calderra', rate: 'x10' }, bonus_timer: true,
        secondaries: [{ type: 'running_days', caption: ru ? 'Работает 214 дней' : 'Running for 214 days' }, { type: 'chronicle', text: 'Ashen Tide' }] },
      { href: 'https://orvane.example/servers/mistvale', icon_class: 'fa-solid fa-shield-halved', status: 'NEW', status_label: ru ? 'Новый' : 'New', badge_pulse: true,
        display: { name: 'Mistvale', rate: 'x50' },
        secondaries: [{ type: 'running_days', caption: ru ? 'Открыт 6 дней назад' : 'Opened 6 days ago' }, { type: 'lang', text: 'RU / EN' }] },
      { href: 'https://orvane.example/servers/brisk', icon_class: 'fa-solid fa-hourglass-half', status: 'SOON', status_label: ru ? 'Скоро' : 'Soon',
        display: { single_label: ru ? 'Бриск — старт сезона' : 'Brisk — season start' },
        secondaries: [{ type: 'starts_at', caption: ru ? 'Открытие через' : 'Opens in', countdown_to_iso: new Date(now + 3 * DAY + 7384e3).toISOString() }] },
      { href: '#', icon_class: 'fa-solid fa-flask', status: 'OBT', status_label: ru ? 'ОБТ' : 'OBT', display: { name: 'Test', rate: 'x1' },
        secondaries: [{ type: 'lang', text: ru ? 'Открытый бета-тест' : 'Open beta test' }] }
    ]
  };
}

function download(lang) {
  const ru = lang === 'ru';
  const files = ['system/client.ini', 'maps/region_22_21.map', 'maps/region_23_22.map', 'textures/creatures.tex', 'animations/townsfolk.anim',
    'sounds/characters.snd', 'music/calderra_theme.ogg'];
  return {
    statusText: ru ? 'Загрузка обновлений' : 'Downloading updates',
    fileLabel: 'textures/creatures.tex',
    totalProgress: 47.6, fileProgress: 62.4,
    speedLabel: '8.42 MB/s', downloadedLabel: '1.12 GB / 2.35 GB',
    filesCount: ru ? 'Файлов: 138 / 292' : 'Files: 138 / 292',
    updateRunning: true,
    activeFiles: files.map((path, i) => ({ path, percent: (i * 23 + 17) % 100 + 0.4, downloaded_text: `${(i * 13.7 + 4.2).toFixed(2)} MB / ${(i * 21 + 40).toFixed(2)} MB`, speed_text: `${(1.1 + i * 0.37).toFixed(2)} MB/s` }))
  };
}

const browser = await launchBrowser();
try {
  for (const lang of ['ru', 'en']) {
    const boot = bootData({ projectTitle: 'Orvane', langCode: lang, langCatalog: catalog(), backgroundDataUrl: BACKGROUND, logoDataUrl: LOGO,
      newsFeedData: news, changelogFeedData: changelog, urls: { ...bootData().urls, discord: 'https://discord.example/orvane' } });

    let ui = await openPage(browser);
    await ui.boot(boot);
    await ui.patch({ logText: (lang === 'ru'
      ? 'Проверка файлов клиента…\nНайдено файлов для обновления: 292\nСкачивание с Europe: system/client.ini\nСкачивание с Europe: maps/region_22_21.map'
      : 'Checking client files…\nFiles to update: 292\nDownloading from Europe: system/client.ini\nDownloading from Europe: maps/region_22_21.map') });
    await ui.patch(download(lang));
    await ui.page.click('#details-panel-toggle');
    await ui.page.click('#operation-log-toggle');
    await ui.page.waitForTimeout(600);
    await ui.page.screenshot({ path: join(out, `${lang}-details-download.png`) });
    await ui.close();

    ui = await openPage(browser);
    await ui.boot(boot);
    await ui.patch({ homeHeroServers: servers(lang), statusText: lang === 'ru' ? 'Клиент уже актуален' : 'Client is already up to date',
      totalProgress: 100, filesCount: lang === 'ru' ? 'Файлов: 292 / 292' : 'Files: 292 / 292' });
    await ui.page.click('#news-toggle-btn');
    await ui.page.waitForTimeout(700);
    await ui.page.screenshot({ path: join(out, `${lang}-servers-news.png`) });

    await ui.patch({ modal: { visible: true, title: lang === 'ru' ? 'Сервер загрузки недоступен' : 'Download server unavailable',
      message: lang === 'ru' ? 'Не удалось загрузить обновление с выбранного сервера.\n\nОшибка загрузки манифеста: …' : 'The update could not be downloaded from this server.\n\nManifest download failed: …',
      hint: '', primary: 'OK', secondary: null, mirrorChoices: bootData().updateMirrors } });
    await ui.page.waitForTimeout(300);
    await ui.page.screenshot({ path: join(out, `${lang}-mirror-dialog.png`) });
    await ui.close();
  }
  // The settings dialog with the download speed limit, in every language.
  for (const lang of ['el', 'en', 'es', 'pt', 'ru', 'uk']) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ projectTitle: 'Orvane', langCode: lang, langCatalog: catalog(), backgroundDataUrl: BACKGROUND, logoDataUrl: LOGO }));
    await ui.patch({ setLang: lang });
    await ui.patch({ settings: { visible: true, maxDownloads: 8, cacheEnabled: true, langCode: lang === 'uk' || lang === 'ru' ? lang : 'en', downloadSpeedLimit: 2048 } });
    await ui.page.waitForTimeout(400);
    await ui.page.screenshot({ path: join(out, `${lang}-settings-speed-limit.png`) });
    await ui.close();
  }
  // The host's statuses, errors and dialogs in every language: each sent by key as the host sends
  // it, shown first in Russian and then switched to the language, as a player who changes the
  // language sees it.
  const key = (k, values = {}) => ({ key: k, values });
  const error = (inner) => key('statusError', { error: { ...inner, clip: 84 } });
  const STATES = [
    ['update-needed', { statusI18n: key('launcherUpdateNeeded', { count: '22', size: '1.12 GB' }) }],
    ['play-download', { statusI18n: key('launcherPlayDownloadNeeded', { count: '292', size: '2.35 GB' }), updateRunning: true, totalProgress: 3 }],
    ['checking', { statusI18n: key('launcherFileCheckingStatus', { server: 'Europe', path: 'worlds/aster/terrain.map' }), updateRunning: true }],
    ['no-server', { statusI18n: key('launcherNoUpdateServerAnsweredTrying', { label: 'Europe' }) }],
    ['download-failed', { statusI18n: error(key('launcherMsgDownloadFailed', { failed: '3', count: '292' })) }],
    ['signature-invalid', { statusI18n: error(key('launcherMsgSignatureInvalid')) }],
    ['disk-full', { statusI18n: error(key('launcherMsgWriteFailed', { path: 'worlds/veyra/region 6.map', detail: 'No space left on device' })) }],
    ['complete', { statusI18n: key('launcherPatchComplete'), totalProgress: 100 }]
  ];
  for (const lang of ['el', 'en', 'es', 'pt', 'ru', 'uk']) {
    const ui = await openPage(browser);
    await ui.boot(bootData({ projectTitle: 'Orvane', langCode: 'ru', langCatalog: catalog(), backgroundDataUrl: BACKGROUND, logoDataUrl: LOGO }));
    for (const [name, patch] of STATES) {
      await ui.patch({ setLang: 'ru' });
      await ui.patch({ statusText: '—', ...patch });
      await ui.patch({ setLang: lang });
      await ui.page.waitForTimeout(150);
      await ui.page.screenshot({ path: join(out, `${lang}-status-${name}.png`) });
      if (patch.updateRunning) await ui.patch({ updateRunning: false });
    }
    await ui.patch({ setLang: 'ru' });
    await ui.patch({ modal: { visible: true, title: '—', message: '—', hint: '', primary: 'ОК', secondary: null, mirrorChoices: bootData().updateMirrors,
      i18n: { title: key('launcherMirrorErrorTitle'), primary: key('launcherOk'),
        message: { parts: [key('launcherMirrorErrorIntro'), key('launcherMsgManifestDownload', { detail: '503 Service Unavailable (…)' })], joiner: '\n\n' } } } });
    await ui.patch({ setLang: lang });
    await ui.page.waitForTimeout(300);
    await ui.page.screenshot({ path: join(out, `${lang}-dialog-mirror.png`) });
    await ui.patch({ modal: { visible: false } });
    await ui.patch({ setLang: 'ru' });
    await ui.patch({ modal: { visible: true, title: '—', message: '—', hint: '—', primary: 'ОК', secondary: null,
      i18n: { title: key('launcherUpdaterFailedTitle'), hint: key('launcherUpdaterFailedHint'), primary: key('launcherOk'),
        message: key('launcherMsgSelfUpdateDownload', { detail: 'timeout' }) } } });
    await ui.patch({ setLang: lang });
    await ui.page.waitForTimeout(300);
    await ui.page.screenshot({ path: join(out, `${lang}-dialog-launcher-update-failed.png`) });
    await ui.patch({ modal: { visible: false } });
    await ui.patch({ setLang: 'ru' });
    await ui.patch({ selfUpdate: { active: true, percent: 37.5, text: '—', i18n: key('launcherSelfUpdateProgress', { done: '7.50 MB', total: '20.00 MB' }) } });
    await ui.patch({ setLang: lang });
    await ui.page.waitForTimeout(300);
    await ui.page.screenshot({ path: join(out, `${lang}-dialog-launcher-download.png`) });
    await ui.close();
  }
} finally {
  await browser.close();
}
console.log(`screenshots written to ${out}`);
