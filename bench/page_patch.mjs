// Page responsiveness under a heavy download: the operation log filled to 12,000 lines and
// a 200-row active-downloads list, patched every 50 ms (the host's tick) with new progress,
// a log line and a status. Reports the time per applyPatch (script only, and script plus the
// style and layout it causes) and the longest gap between animation frames.
//   node bench/page_patch.mjs [PATCHES=200]
import { loadavg, cpus } from 'node:os';
import { withLogOpen } from './page_with_log.mjs';

const patches = Number(process.argv[2] ?? 200);
await withLogOpen(async (ui) => {
  const result = await ui.page.evaluate((count) => new Promise((resolve) => {
    const lines = [];
    for (let i = 0; i < 12000; i++) lines.push(`Проверка файла data/archive_${i}.pak: 1.20 MB`);
    window.LauncherUI.applyPatch({ logText: lines.join('\n') });
    const rows = (k) => Array.from({ length: 200 }, (_, i) => ({
      path: `data/textures/pack_${String(i).padStart(3, '0')}.pak`, percent: (i * 7 + k * 3) % 100 + 0.25,
      downloaded_text: `${(k * 0.5 + i).toFixed(2)} MB / 512.00 MB`, speed_text: `${((k + i) % 9 + 1).toFixed(2)} MB/s` }));
    const script = [], full = [];
    let frames = [], last = performance.now(), running = true;
    const frame = (now) => { frames.push(now - last); last = now; if (running) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    let k = 0;
    const timer = setInterval(() => {
      const patch = { activeFiles: rows(k), totalProgress: k / count * 100, fileProgress: (k * 3) % 100,
        logText: `Скачивание с Europe: data/textures/pack_${k % 200}.pak`, statusText: `Загрузка ${k}`,
        speedLabel: `${(k % 9 + 1).toFixed(2)} MB/s`, downloadedLabel: `${k} MB / 2.00 GB`, filesCount: `Файлов: ${k} / ${count}` };
      const t0 = performance.now();
      window.LauncherUI.applyPatch(patch);
      const t1 = performance.now();
      void document.body.offsetHeight; // the style and layout this patch causes
      const t2 = performance.now();
      script.push(t1 - t0); full.push(t2 - t0);
      if (++k >= count) {
        clearInterval(timer);
        running = false;
        setTimeout(() => resolve({ script, full, frames: frames.slice(2), logLines: document.getElementById('log-text').textContent.split('\n').length }), 100);
      }
    }, 50);
  }), patches);
  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
    return { mean: (xs.reduce((a, b) => a + b, 0) / xs.length).toFixed(2), median: q(0.5).toFixed(2), p95: q(0.95).toFixed(2), max: s.at(-1).toFixed(2) };
  };
  console.log(`patches: ${patches} every 50 ms, 200 active rows, log lines shown: ${result.logLines}`);
  console.log(`machine: ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)} (figures are wall-clock times)`);
  console.log('applyPatch, script only (ms):       ', stats(result.script));
  console.log('applyPatch + style/layout (ms):     ', stats(result.full));
  console.log('animation frame interval (ms):      ', stats(result.frames));
});
