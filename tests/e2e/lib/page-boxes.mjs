// Prints the centre "x y" (page pixels) of each selector in the booted page at
// a given size, so a window test can click the launcher's controls. An
// argument "click:SELECTOR" clicks that control first (to open a menu), and
// "box:SELECTOR" prints the whole box "x y width height" instead, and
// "patch:JSON" applies a host patch first (to open a dialog, or show the controls of a state):
//   node page-boxes.mjs WIDTH HEIGHT '#update-game-btn' click:'#lang-dropdown-trigger' '[data-lang="ru"]'
//   node page-boxes.mjs WIDTH HEIGHT 'patch:{"updateRunning":true}' '#cancel-download-btn'
import { bootData, launchBrowser, openPage } from '../../page/harness.mjs';

const [width, height, ...selectors] = process.argv.slice(2);
const browser = await launchBrowser();
try {
  const p = await openPage(browser, { viewport: { width: Number(width), height: Number(height) } });
  await p.boot(bootData({ updateMirrors: [], showMirrorPicker: false }));
  for (const sel of selectors) {
    if (sel.startsWith('patch:')) {
      await p.patch(JSON.parse(sel.slice(6)));
      continue;
    }
    if (sel.startsWith('click:')) {
      await p.page.locator(sel.slice(6)).first().click();
      continue;
    }
    const whole = sel.startsWith('box:');
    const box = await p.page.locator(whole ? sel.slice(4) : sel).first().boundingBox();
    if (!box) throw new Error(`${sel} is not shown`);
    if (whole) console.log([box.x, box.y, box.width, box.height].map(Math.round).join(' '));
    else console.log(`${Math.round(box.x + box.width / 2)} ${Math.round(box.y + box.height / 2)}`);
  }
} finally {
  await browser.close();
}
