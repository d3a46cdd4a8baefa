// The game-server list of the page: its rows, their countdowns and the panel that holds them.
// frontend/build.mjs joins this file into the page's script in place of its
// `/* @part server-list.js */` line; it shares that script's scope.

var serverTimer = null;
var serverPanelActive = false;

function stopServerTimers() { if (serverTimer) { clearInterval(serverTimer); serverTimer = null; } }

function showServerPanel() {
  $('server-panel').hidden = false;
  $('server-panel-hero-wrap').hidden = false;
  serverPanelActive = true;
  $('launcher-root').classList.add('server-panel-active');
}

function formatLeft(ms) {
  var total = Math.floor(ms / 1000);
  var d = Math.floor(total / 86400);
  var rest = total % 86400;
  var pad = function (n) { return (n < 10 ? '0' : '') + n; };
  var hms = pad(Math.floor(rest / 3600)) + ':' + pad(Math.floor(rest % 3600 / 60)) + ':' + pad(rest % 60);
  return d >= 1 ? t('launcherCountdownDays', { days: d }) + ' ' + hms : hms;
}

function countdownText(iso, weekly, now) {
  var at = Date.parse(str(iso));
  if (isNaN(at)) return '';
  if (weekly) {
    for (var steps = 0; at <= now && steps < 512; steps++) at += WEEK_MS;
  }
  if (at <= now) return t('launcherHeroCountdownExpired');
  return formatLeft(at - now);
}

function serverTick() {
  var now = Date.now();
  var els = $('home-hero-stack').querySelectorAll('[data-countdown-kind]');
  for (var i = 0; i < els.length; i++) {
    var el = els[i];
    var text = countdownText(el.__countdownIso, el.getAttribute('data-countdown-kind') === 'bonus', now);
    if (el.textContent !== text) el.textContent = text;
  }
}

function serverFetchError(message) {
  var box = div('home-hero-fetch-error');
  if (message) box.textContent = message;
  else { box.setAttribute('data-i18n', 'launcherHeroServersUnavailable'); box.textContent = t('launcherHeroServersUnavailable'); }
  return box;
}

var BADGE_KEYS = { main: 'main', new: 'new', active: 'active', soon: 'soon', obt: 'obt' };

// The compiled page's stylesheet makes rules only of the icons the page
// names itself; those of every other icon wait in a comment at its end and
// become rules the first time a server list names an icon.
var heldIconRulesLoaded = false;
function loadHeldIconRules() {
  if (heldIconRulesLoaded) return;
  heldIconRulesLoaded = true;
  var fonts = document.getElementById('launcher-fonts');
  var text = fonts ? fonts.textContent : '';
  var at = text.indexOf('/*launcher-held-icon-rules\n');
  var end = at < 0 ? -1 : text.indexOf('*/', at);
  if (end < 0) return;
  var style = document.createElement('style');
  style.id = 'launcher-held-icons';
  style.textContent = text.slice(text.indexOf('\n', at) + 1, end);
  document.head.appendChild(style);
}

function serverRow(row, listBonus) {
  // A row opens its web address; a row without one is plain content, not a link.
  var href = trim(row.href);
  var opens = isWebUrl(href);
  var a = document.createElement(opens ? 'a' : 'div');
  a.className = 'server-list-item--link mmorpg-server-row';
  if (opens) {
    a.setAttribute('href', href);
    a.classList.add('is-clickable');
    a.addEventListener('click', function (ev) {
      ev.preventDefault();
      send({ cmd: 'open_url', url: href });
    });
  }

  var iconWrap = div('mmorpg-server-row__icon');
  var icon = document.createElement('i');
  icon.setAttribute('aria-hidden', 'true');
  var tokens = typeof row.icon_class === 'string' ? safeClassTokens(row.icon_class) : [];
  if (tokens.length) loadHeldIconRules();
  icon.className = tokens.length ? tokens.join(' ') : 'fa-solid fa-server';
  iconWrap.appendChild(icon);
  a.appendChild(iconWrap);

  var body = div('mmorpg-server-row__body');
  var top = div('mmorpg-server-row__top');
  var title = div('mmorpg-server-row__title');
  var disp = isObject(row.display) ? row.display : {};
  if (trim(disp.single_label)) {
    title.textContent = str(disp.single_label);
  } else {
    title.textContent = str(disp.name);
    if (disp.rate !== undefined && disp.rate !== null && str(disp.rate) !== '') {
      var rate = document.createElement('span');
      rate.className = 'mmorpg-server-row__rate';
      rate.textContent = str(disp.rate);
      title.appendChild(rate);
    }
  }
  top.appendChild(title);
  var status = str(row.status).toLowerCase();
  var badge = document.createElement('span');
  badge.className = 'mmorpg-server-row__badge mmorpg-server-row__badge--' + (hasOwn(BADGE_KEYS, status) ? BADGE_KEYS[status] : 'active');
  if (row.badge_pulse === true) badge.classList.add('mmorpg-server-row__badge--pulse-new');
  badge.textContent = str(row.status_label);
  top.appendChild(badge);
  body.appendChild(top);

  var timed = false;
  (Array.isArray(row.secondaries) ? row.secondaries : []).forEach(function (s) {
    if (!isObject(s)) return;
    var line;
    if (s.type === 'running_days') {
      line = div('mmorpg-server-row__line', str(s.caption));
    } else if (s.type === 'starts_at') {
      line = div('mmorpg-server-row__line', str(s.caption));
      var cd = document.createElement('span');
      cd.className = 'mmorpg-server-row__countdown';
      cd.setAttribute('data-countdown-kind', 'start');
      cd.__countdownIso = str(s.countdown_to_iso);
      line.appendChild(cd);
      timed = true;
    } else if (s.type === 'lang' || s.type === 'chronicle') {
      line = div('mmorpg-server-row__line', str(s.text));
    } else {
      return;
    }
    body.appendChild(line);
  });

  var bonusIso = trim(row.bonus_until_iso) ? str(row.bonus_until_iso) : str(listBonus);
  if (row.bonus_timer === true && trim(bonusIso)) {
    var bl = div('mmorpg-server-row__line mmorpg-server-row__bonus');
    var gift = document.createElement('i');
    gift.className = 'fa-solid fa-gift';
    gift.setAttribute('aria-hidden', 'true');
    var prefix = document.createElement('span');
    prefix.setAttribute('data-i18n', 'launcherHeroBonusPrefix');
    prefix.textContent = t('launcherHeroBonusPrefix');
    var bcd = document.createElement('span');
    bcd.className = 'mmorpg-server-row__countdown';
    bcd.setAttribute('data-countdown-kind', 'bonus');
    bcd.__countdownIso = bonusIso;
    bl.appendChild(gift); bl.appendChild(prefix); bl.appendChild(bcd);
    body.appendChild(bl);
    timed = true;
  }
  a.appendChild(body);
  return { el: a, timed: timed };
}

function applyServers(v) {
  stopServerTimers();
  showServerPanel();
  var stack = $('home-hero-stack');
  stack.textContent = '';
  if (isObject(v) && v.fetchError) {
    stack.appendChild(serverFetchError(trim(v.message) ? str(v.message) : ''));
    return;
  }
  // A row that is not an object would be drawn as an empty row.
  var rows = (isObject(v) && Array.isArray(v.rows) ? v.rows : []).filter(isObject);
  if (!rows.length) { stack.appendChild(serverFetchError('')); return; }
  var timed = false;
  var frag = document.createDocumentFragment();
  rows.forEach(function (row) {
    guarded(function () {
      var r = serverRow(row, v.bonus_until_iso);
      frag.appendChild(r.el);
      timed = timed || r.timed;
    });
  });
  stack.appendChild(frag);
  scheduleScrollStops();
  if (timed) {
    serverTick();
    serverTimer = setInterval(serverTick, 1000);
  }
}

function layoutServerPanel(enabled) {
  if (!enabled) {
    stopServerTimers();
    $('server-panel').hidden = true;
    serverPanelActive = false;
    $('launcher-root').classList.remove('server-panel-active');
    return;
  }
  showServerPanel();
}
