// Parts of the shade over the page's background are drawn as bands of
// two-stop ramps (cheap to rasterise); together they must draw the same shade
// as the multi-stop ramps they stand for, at any window size, with no seam
// where two bands meet. The shade is photographed over a light field, where every step
// of its alpha shows, once as the page draws it and once drawn from the
// reference ramps, and the two photographs are compared pixel by pixel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, done } from './harness.mjs';

const INK = (a) => `rgba(12, 15, 22, ${a})`;
const REFERENCE = [
  `linear-gradient(180deg, ${INK(0.78)} 0%, ${INK(0.10)} 16%, ${INK(0.0)} 42%, ${INK(0.62)} 78%, ${INK(0.94)} 100%)`,
  `linear-gradient(90deg, ${INK(0.55)} 0%, ${INK(0.0)} 40%, ${INK(0.0)} 62%, ${INK(0.45)} 100%)`,
  'radial-gradient(1200px 500px at 30% 110%, rgba(79, 157, 255, 0.10), transparent 70%)'
].join(', ');

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// The largest difference of any colour channel between two PNG photographs of
// the same size, and how many pixels differ by more than `tolerance`.
async function difference(page, a, b, tolerance) {
  return page.evaluate(async ({ a, b, tolerance }) => {
    const pixels = async (png) => {
      const img = new Image();
      img.src = `data:image/png;base64,${png}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return ctx.getImageData(0, 0, img.width, img.height).data;
    };
    const [pa, pb] = [await pixels(a), await pixels(b)];
    if (pa.length !== pb.length) return { sameSize: false };
    let largest = 0, over = 0;
    for (let i = 0; i < pa.length; i += 4) {
      let d = 0;
      for (let c = 0; c < 3; ++c) d = Math.max(d, Math.abs(pa[i + c] - pb[i + c]));
      largest = Math.max(largest, d);
      if (d > tolerance) ++over;
    }
    return { sameSize: true, largest, over };
  }, { a, b, tolerance });
}

const SIZES = [
  { width: 1200, height: 750 },  // the default window
  { width: 1037, height: 663 },  // band edges between pixels
  { width: 1600, height: 1000 },
  { width: 800, height: 520 }
];

test('the banded shade draws what the multi-stop ramps draw, at every window size', async () => {
  for (const viewport of SIZES) {
    const ui = await openPage(browser, { viewport });
    const layer = ui.page.locator('.launcher-bg-layer');
    await ui.page.evaluate(() => {
      const root = document.getElementById('launcher-root');
      root.style.background = 'rgb(220, 214, 200)';
      for (const el of root.children) if (!el.classList.contains('launcher-bg-layer')) el.style.visibility = 'hidden';
    });
    const drawn = (await layer.screenshot()).toString('base64');
    await ui.page.evaluate((bg) => {
      const el = document.querySelector('.launcher-bg-layer');
      el.style.background = bg;
    }, REFERENCE);
    const reference = (await layer.screenshot()).toString('base64');
    const d = await difference(ui.page, drawn, reference, 2);
    const where = `${viewport.width} x ${viewport.height}`;
    assert.ok(d.sameSize, `${where}: photographs of different sizes`);
    // Rounding only: no band misplaced, no seam row left undarkened or darkened twice.
    assert.equal(d.over, 0, `${where}: ${d.over} pixels differ by more than 2 (largest ${d.largest})`);
    await done(ui);
  }
});

// The comparison sees a misplaced band: the same photograph with the right
// band of the horizontal ramp moved by 1 % of the width differs from the reference.
test('a band placed one per cent off is seen', async () => {
  const ui = await openPage(browser);
  const layer = ui.page.locator('.launcher-bg-layer');
  await ui.page.evaluate(() => {
    const root = document.getElementById('launcher-root');
    root.style.background = 'rgb(220, 214, 200)';
    for (const el of root.children) if (!el.classList.contains('launcher-bg-layer')) el.style.visibility = 'hidden';
    const el = document.querySelector('.launcher-bg-layer');
    const positions = getComputedStyle(el).backgroundPosition.split(',');
    positions[2] = ' 99% 0%';
    el.style.backgroundPosition = positions.join(',');
  });
  const drawn = (await layer.screenshot()).toString('base64');
  await ui.page.evaluate((bg) => { document.querySelector('.launcher-bg-layer').style.background = bg; }, REFERENCE);
  const reference = (await layer.screenshot()).toString('base64');
  const d = await difference(ui.page, drawn, reference, 2);
  assert.ok(d.sameSize);
  assert.ok(d.over > 500, `a misplaced band went unseen (${d.over} pixels differ, largest ${d.largest})`);
  await done(ui);
});
