// Measures the browser build in headless Chromium at 200 particles: simulation passes and
// frames presented per second, and the download size of the page. A benchmark, not a test:
// it prints figures and judges nothing. Run by script/web-bench.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchBrowser, serve, site } from './browser.mjs';

const seconds = Number(process.env.FLUID_BENCH_SECONDS ?? 10);

// The page, its script and its WebAssembly (the last two named by their content).
for (const file of readdirSync(site).filter((name) => /^index\./.test(name))) {
  const bytes = readFileSync(join(site, file));
  console.log(`${file.padEnd(27)} ${String(statSync(join(site, file)).size).padStart(8)} bytes, ` +
    `${String(gzipSync(bytes).length).padStart(7)} gzipped`);
}

const server = await serve([site]);
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await page.goto(`${server.address}/`);
  // The 200th particle is born in pass 800.
  await page.waitForFunction(() => (Module.fluidPassesRun ?? 0) >= 800, null, { timeout: 120000 });
  const counters = () =>
    page.evaluate(() => [Module.fluidCountedAt, Module.fluidPassesRun, Module.fluidFramesDrawn]);
  const start = await counters();
  await page.waitForTimeout(seconds * 1000);
  const end = await counters();
  const elapsed = (end[0] - start[0]) / 1000;
  console.log(`at 200 particles over ${elapsed.toFixed(1)} s: ${((end[1] - start[1]) / elapsed).toFixed(2)} passes ` +
    `and ${((end[2] - start[2]) / elapsed).toFixed(2)} frames presented per second`);
} finally {
  await browser.close();
  server.stop();
}
