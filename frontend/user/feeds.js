// The news and changelog feeds of the page: reading the feed documents, drawing their
// entries, the unread badges and the seen marks. frontend/build.mjs joins this file into the
// page's script in place of its `/* @part feeds.js */` line; it shares that script's scope.

var FEEDS = {
  news: { prefix: 'n', container: 'news-container', wrap: 'news-column-wrap', badge: 'news-unread-badge',
    errTitle: 'newsLoadErrorTitle', errText: 'newsLoadErrorText',
    emptyTitle: 'newsNotFoundTitle', emptyText: 'newsNotFoundText' },
  changelog: { prefix: 'c', container: 'changelog-container', wrap: 'changelog-column-wrap', badge: 'changelog-unread-badge',
    errTitle: 'changelogLoadErrorTitle', errText: 'changelogLoadErrorText',
    emptyTitle: 'changelogNotFoundTitle', emptyText: 'changelogNotFoundText' }
};
var feedState = {
  news: { url: '', data: null, fps: [], observer: null },
  changelog: { url: '', data: null, fps: [], observer: null }
};
var seenMap = null;
var seenSaveTimer = null;

function fnv1a(s) {
  var h = 2166136261;
  for (var i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return ('0000000' + h.toString(16)).slice(-8);
}

function firstText(item, names) {
  for (var i = 0; i < names.length; i++) {
    var v = item[names[i]];
    if (v !== undefined && v !== null && typeof v !== 'object' && String(v) !== '') return String(v);
  }
  return '';
}

function readNewsItem(item) {
  return { id: firstText(item, ['id']), title: firstText(item, ['name', 'title', 'subject']),
    text: firstText(item, ['description', 'text', 'body', 'content']),
    date: firstText(item, ['date', 'published_at', 'time']), link: firstText(item, ['link']) };
}

function readChangelogItem(item) {
  return { id: firstText(item, ['id']), date: firstText(item, ['date']), title: firstText(item, ['title']),
    body: firstText(item, ['body', 'description']), footer: firstText(item, ['footer']) };
}

function fingerprint(kind, f) {
  var p = FEEDS[kind].prefix;
  var id = f.id.trim();
  if (id) return p + ':id:' + id;
  var basis = kind === 'news'
    ? f.date + '\n' + f.title + '\n' + f.text.slice(0, 800) + '\n' + f.link
    : f.date + '\n' + f.title + '\n' + f.body.slice(0, 1200) + '\n' + f.footer;
  return p + ':h:' + fnv1a(basis);
}

function firstArray(obj, names) {
  for (var i = 0; i < names.length; i++) if (Array.isArray(obj[names[i]])) return obj[names[i]];
  return null;
}

function pickNewsList(doc, lang) {
  if (doc === null || typeof doc !== 'object') return [];
  if (Array.isArray(doc)) return doc;
  if (isObject(doc.news)) return firstArray(doc.news, [lang, 'en', 'ru', 'uk']) || [];
  return firstArray(doc, [lang, 'news', 'items', 'ru', 'en', 'uk']) || [];
}

function pickChangelogList(doc, lang) {
  if (doc === null || typeof doc !== 'object') return [];
  if (Array.isArray(doc)) return doc;
  if (isObject(doc.changelog)) return firstArray(doc.changelog, [lang, 'en', 'ru', 'uk']) || [];
  return Array.isArray(doc[lang]) ? doc[lang] : [];
}

function readDate(text) {
  var s = str(text).trim();
  if (!s) return null;
  var m = /^(\d{1,2})\.(\d{1,2})\.(\d{2,4})$/.exec(s);
  if (m) {
    var y = parseInt(m[3], 10), mo = parseInt(m[2], 10) - 1, d = parseInt(m[1], 10);
    if (y < 100) y += 2000;
    var day = new Date(y, mo, d);
    // A day or month that does not exist ("99.99.99", "31.02.2024") is no date: the browser
    // would roll it over into another one.
    if (day.getFullYear() !== y || day.getMonth() !== mo || day.getDate() !== d) return null;
    return day.getTime();
  }
  var ms = Date.parse(s);
  return isNaN(ms) ? null : ms;
}

// A date written without a time ("2024-03-06") is read by the browser as UTC midnight: it is
// shown as a UTC date too, so that it is the day written everywhere.
function dateLabel(text) {
  var ms = readDate(text);
  if (ms === null) return str(text).trim();
  var opts = { day: 'numeric', month: 'long', year: 'numeric' };
  if (/^[+-]?\d{4,6}(-\d{2}(-\d{2})?)?$/.test(str(text).trim())) opts.timeZone = 'UTC';
  try {
    return new Date(ms).toLocaleDateString(window.__i18n.code || 'en', opts);
  } catch (e) {
    return str(text).trim();
  }
}

function sortByDate(entries) {
  return entries.map(function (e, i) { return { e: e, i: i, ms: readDate(e.f.date) }; })
    .sort(function (a, b) {
      if (a.ms !== null && b.ms !== null) return b.ms - a.ms || a.i - b.i;
      if (a.ms !== null) return -1;
      if (b.ms !== null) return 1;
      return a.i - b.i;
    }).map(function (x) { return x.e; });
}

function appendMultiline(el, text) {
  str(text).split('\n').forEach(function (line, i) {
    if (i) el.appendChild(document.createElement('br'));
    el.appendChild(document.createTextNode(line));
  });
}

function div(cls, text) {
  var d = document.createElement('div');
  d.className = cls;
  if (text !== undefined) d.textContent = text;
  return d;
}

function placeholder(title, text) {
  var item = div('news-item feed-placeholder');
  if (title) item.appendChild(div('news-header', title));
  if (text) item.appendChild(div('news-text', text));
  return item;
}

// The fingerprint travels with the element; the attribute holds it URI-encoded (with any
// unpaired surrogate as U+FFFD, which encoding could not take).
function tagFingerprint(el, fp) {
  el.__feedFp = fp;
  el.setAttribute('data-feed-fpid', encodeURIComponent(wellFormedText(fp)));
}

function newsElement(f, fp) {
  var item = div('news-item');
  tagFingerprint(item, fp);
  if (f.date.trim()) item.appendChild(div('news-date', dateLabel(f.date)));
  item.appendChild(div('news-header', f.title));
  var text = div('news-text');
  appendMultiline(text, f.text);
  item.appendChild(text);
  // Only web addresses open; an item with any other link is plain content.
  var link = f.link.trim();
  if (link && isWebUrl(link)) {
    item.classList.add('news-item-clickable');
    item.setAttribute('role', 'link');
    item.tabIndex = 0;
    item.addEventListener('click', function () { send({ cmd: 'open_url', url: link }); });
    item.addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter') { ev.preventDefault(); send({ cmd: 'open_url', url: link }); }
    });
  }
  return item;
}

function changelogElement(f, fp) {
  var art = document.createElement('article');
  art.className = 'changelog-block';
  tagFingerprint(art, fp);
  if (f.date.trim()) art.appendChild(div('changelog-block-date', dateLabel(f.date)));
  var title = div('changelog-block-title');
  var icon = document.createElement('i');
  icon.className = 'fa-solid fa-wrench';
  icon.setAttribute('aria-hidden', 'true');
  var span = document.createElement('span');
  span.textContent = f.title;
  title.appendChild(icon); title.appendChild(span);
  art.appendChild(title);
  var ul = document.createElement('ul');
  ul.className = 'changelog-lines';
  f.body.split(/\r?\n/).forEach(function (line) {
    var l = line.trim();
    if (!l) return;
    var li = document.createElement('li');
    li.textContent = l;
    ul.appendChild(li);
  });
  art.appendChild(ul);
  var footer = f.footer.trim();
  if (footer) art.appendChild(div('changelog-footer', footer));
  return art;
}

function disconnectObserver(kind) {
  if (feedState[kind].observer) { feedState[kind].observer.disconnect(); feedState[kind].observer = null; }
}

function renderFeedList(kind, list) {
  var cfg = FEEDS[kind], st = feedState[kind];
  var box = $(cfg.container);
  disconnectObserver(kind);
  box.textContent = '';
  var entries = [];
  list.forEach(function (raw) {
    guarded(function () {
      // Anything but an object, or an object with nothing to show, would be an empty card.
      if (!isObject(raw)) return;
      var f = kind === 'news' ? readNewsItem(raw) : readChangelogItem(raw);
      var shown = kind === 'news' ? [f.title, f.text, f.date] : [f.title, f.body, f.date, f.footer];
      if (!shown.some(function (v) { return v.trim() !== ''; })) return;
      entries.push({ f: f, fp: fingerprint(kind, f) });
    });
  });
  if (!entries.length) {
    st.fps = [];
    box.appendChild(placeholder(t(cfg.emptyTitle), t(cfg.emptyText)));
    updateBadges();
    return;
  }
  st.fps = entries.map(function (e) { return e.fp; });
  updateBadges();
  var frag = document.createDocumentFragment();
  sortByDate(entries).forEach(function (e) {
    guarded(function () { frag.appendChild(kind === 'news' ? newsElement(e.f, e.fp) : changelogElement(e.f, e.fp)); });
  });
  box.appendChild(frag);
  if (feedOpen[kind]) observeFeed(kind);
  scheduleScrollStops();
}

function showFeedMessage(kind, title, text) {
  var st = feedState[kind];
  disconnectObserver(kind);
  st.fps = [];
  var box = $(FEEDS[kind].container);
  box.textContent = '';
  box.appendChild(placeholder(title, text));
  updateBadges();
}

function pickList(kind, doc) {
  var lang = window.__i18n.code;
  return kind === 'news' ? pickNewsList(doc, lang) : pickChangelogList(doc, lang);
}

function renderFeedOrError(kind, doc) {
  var cfg = FEEDS[kind];
  guarded(function () { renderFeedList(kind, pickList(kind, doc)); },
    function () { showFeedMessage(kind, t(cfg.errTitle), t(cfg.errText)); });
}

function showFeed(kind) {
  var cfg = FEEDS[kind], st = feedState[kind];
  if (st.data !== null && typeof st.data === 'object') {
    renderFeedOrError(kind, st.data);
    return;
  }
  if (st.url) {
    // The launcher has fetched this address before the boot, within its size and time
    // limits, and has no document: the page does not fetch it again. (The web engine reads
    // a body as fast as the server sends it, whatever the page's reader has asked for, so
    // no limit the page sets would hold.)
    showFeedMessage(kind, t(cfg.errTitle), t(cfg.errText));
    return;
  }
  showFeedMessage(kind, '', t(cfg.emptyText));
}

function loadSeenMap() {
  if (seenMap) return seenMap;
  var map = { news: {}, changelog: {} };
  var boot = lastBoot && isObject(lastBoot.feedSeen) ? lastBoot.feedSeen : {};
  ['news', 'changelog'].forEach(function (k) {
    if (isObject(boot[k])) Object.keys(boot[k]).forEach(function (fp) { if (boot[k][fp]) map[k][fp] = 1; });
  });
  try {
    var stored = JSON.parse(window.localStorage.getItem(SEEN_STORAGE_KEY) || 'null');
    if (isObject(stored)) {
      ['news', 'changelog'].forEach(function (k) {
        if (isObject(stored[k])) Object.keys(stored[k]).forEach(function (fp) { map[k][fp] = stored[k][fp]; });
      });
    }
  } catch (e) { /* a broken local copy counts as none */ }
  seenMap = map;
  return map;
}

// The map as it can be stored: a fingerprint with an unpaired surrogate (from a broken id)
// would make the host refuse the whole map, so that one mark lives only in this session.
function storableSeen() {
  var out = { news: {}, changelog: {} };
  ['news', 'changelog'].forEach(function (k) {
    Object.keys(seenMap[k]).forEach(function (fp) { if (isWellFormed(fp)) out[k][fp] = seenMap[k][fp]; });
  });
  return out;
}

function sendSeenNow() {
  if (seenSaveTimer) { clearTimeout(seenSaveTimer); seenSaveTimer = null; }
  if (seenMap) send({ cmd: 'feed_seen_save', payload: storableSeen() });
}

function saveSeenMap() {
  try { window.localStorage.setItem(SEEN_STORAGE_KEY, JSON.stringify(storableSeen())); } catch (e) { /* storage unavailable */ }
  if (seenSaveTimer) clearTimeout(seenSaveTimer);
  seenSaveTimer = setTimeout(function () { seenSaveTimer = null; sendSeenNow(); }, 350);
}

function unreadCount(kind) {
  var seen = loadSeenMap()[kind];
  return feedState[kind].fps.filter(function (fp) { return !hasOwn(seen, fp); }).length;
}

function updateBadges() {
  ['news', 'changelog'].forEach(function (kind) {
    var badge = $(FEEDS[kind].badge);
    var n = unreadCount(kind);
    if (n > 0) {
      badge.textContent = n > 99 ? '99+' : String(n);
      badge.classList.add('is-visible', 'rail-feed-unread-badge--pulse');
    } else {
      badge.textContent = '';
      badge.classList.remove('is-visible', 'rail-feed-unread-badge--pulse');
    }
    unreadText[kind] = badge.textContent;
  });
  applyRailLabels();
}

function markSeen(kind, fps) {
  var seen = loadSeenMap()[kind];
  var changed = false;
  fps.forEach(function (fp) { if (!seen[fp]) { seen[fp] = 1; changed = true; } });
  if (changed) { saveSeenMap(); updateBadges(); }
}

function observeFeed(kind) {
  var box = $(FEEDS[kind].container);
  disconnectObserver(kind);
  if (typeof window.IntersectionObserver !== 'function') {
    markSeen(kind, feedState[kind].fps);
    return;
  }
  var obs = new IntersectionObserver(function (entries) {
    entries.forEach(function (en) {
      if (!en.isIntersecting || en.intersectionRatio < 0.2) return;
      obs.unobserve(en.target);
      var fp = en.target.__feedFp;
      if (fp) markSeen(kind, [fp]);
    });
  }, { root: box, threshold: 0.2 });
  feedState[kind].observer = obs;
  var items = box.querySelectorAll('[data-feed-fpid]');
  for (var i = 0; i < items.length; i++) obs.observe(items[i]);
}

function setFeedOpen(kind, open) {
  feedOpen[kind] = open;
  var wrap = $(FEEDS[kind].wrap);
  wrap.classList.toggle('is-closed', !open);
  // A closed panel has no width; nothing in it may take focus.
  wrap.inert = !open;
  setTimeout(scheduleScrollStops, 360);
  if (!open) { disconnectObserver(kind); return; }
  if (typeof window.IntersectionObserver !== 'function') { markSeen(kind, feedState[kind].fps); return; }
  requestAnimationFrame(function () {
    requestAnimationFrame(function () { if (feedOpen[kind]) observeFeed(kind); });
  });
  setTimeout(function () { if (feedOpen[kind]) observeFeed(kind); }, 360);
}

function toggleFeed(kind) {
  var other = kind === 'news' ? 'changelog' : 'news';
  if (feedOpen[kind]) setFeedOpen(kind, false);
  else { if (feedOpen[other]) setFeedOpen(other, false); setFeedOpen(kind, true); }
  applyRailLabels();
}
