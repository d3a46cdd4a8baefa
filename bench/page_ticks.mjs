// The page's own work per host tick during a real update: replays the scripts
// that the window's tick sent (recorded by bench_drain, one JSON array of
// scripts per tick) into the page, one tick every 50 ms, with the details panel
// and the operation log open (the costliest view), and prints the time of each
// tick's scripts (parsing the patch and applyPatch), the same with the style
// and layout they cause, and all the page's work for the tick (with the log's
// redraw on the next animation frame), as median and worst.
//   node bench/page_ticks.mjs TICKS.jsonl
import { readFileSync } from 'node:fs';
import { withLogOpen } from './page_with_log.mjs';

const ticks = readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
const head = 'window.LauncherUI.applyPatch(', tail = ');';
const patches = ticks.map((scripts) => scripts.map((s) => s.slice(head.length, s.length - tail.length)));

await withLogOpen(async (ui) => {
  const result = await ui.page.evaluate((all) => new Promise((resolve) => {
    const script = [], full = [], frames = [];
    // Work done in animation frames (the log's redraw) counts for the tick before it.
    let frameWork = 0;
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) => raf((ts) => {
      const a = performance.now();
      cb(ts);
      void document.body.offsetHeight;
      frameWork += performance.now() - a;
    });
    let k = 0;
    const timer = setInterval(() => {
      if (k > 0) frames[k - 1] = frameWork;
      frameWork = 0;
      const t0 = performance.now();
      for (const text of all[k]) window.LauncherUI.applyPatch(JSON.parse(text));
      const t1 = performance.now();
      void document.body.offsetHeight;
      const t2 = performance.now();
      script.push(t1 - t0);
      full.push(t2 - t0);
      if (++k >= all.length) {
        clearInterval(timer);
        // The log's redraw runs on the next animation frame: time the last one too.
        raf(() => raf(() => {
          frames[k - 1] = frameWork;
          const total = full.map((f, i) => f + (frames[i] || 0));
          resolve({ script, full, total, status: document.getElementById('launcher-bottom-activity').textContent });
        }));
      }
    }, 50);
  }), patches);
  const stat = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return `median ${s[Math.floor(s.length / 2)].toFixed(2)} ms, worst ${s.at(-1).toFixed(2)} ms`;
  };
  const scripts = ticks.map((t) => t.length);
  console.log(`page_ticks=${ticks.length} most_scripts=${Math.max(...scripts)}`);
  console.log(`page_script: ${stat(result.script)}`);
  console.log(`page_script_layout: ${stat(result.full)}`);
  console.log(`page_tick_total: ${stat(result.total)}`);
  console.log(`page_status_at_end: ${result.status}`);
});
