// The booted page with the details panel and the operation log open (the
// costliest view while a download runs), for the page benchmarks.
import { launchBrowser, openPage, bootData } from '../tests/page/harness.mjs';

// Runs `body(ui)` on that page and closes the browser afterwards.
export async function withLogOpen(body) {
  const browser = await launchBrowser();
  try {
    const ui = await openPage(browser);
    await ui.boot(bootData());
    await ui.page.click('#details-panel-toggle');
    await ui.page.click('#operation-log-toggle');
    await body(ui);
    await ui.close();
  } finally {
    await browser.close();
  }
}
