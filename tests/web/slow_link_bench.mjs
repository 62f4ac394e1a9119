// Measures a first visit on a slow link, 400 kbit/s each way and 400 ms of latency: the
// seconds until the liquid runs, with the offline copy's worker and with service workers
// blocked, in pairs, and their medians. Two links: Chromium's DevTools emulation, which the
// page and its worker each get for themselves, and a host whose answers all share the one
// rate, as on a real slow link. A benchmark, not a test: it prints figures and judges
// nothing. Run by script/web-bench.

import { closeOpened, site } from './browser.mjs';
import { launchOverPipe } from './pipe_browser.mjs';
import { startHost } from './visitor.mjs';

const pairs = Number(process.env.FLUID_BENCH_PAIRS ?? 3);
const latency = 400;  // ms
const bytesPerSecond = 50000;
const emulated = { offline: false, latency, downloadThroughput: bytesPerSecond, uploadThroughput: bytesPerSecond };

/// Seconds from the start of a first visit until the liquid's first pass, in a browser and a
/// host of their own: with the page's service worker or with service workers `blocked`, on
/// the link DevTools `emulate` for every target, or on the host's shared link.
async function firstVisit({ blocked, emulate }) {
  const host = await startHost();
  host.site('/', site, emulate ? {} : { link: { latency, bytesPerSecond } });
  const browser = await launchOverPipe();
  try {
    // Every target, the page and the worker, starts on the emulated link.
    const slow = async (sessionId) => {
      if (!emulate) return;
      await browser.send('Network.enable', {}, sessionId).catch(() => {});
      await browser.send('Network.emulateNetworkConditions', emulated, sessionId).catch(() => {});
    };
    browser.on('Target.attachedToTarget', async ({ sessionId }) => {
      await slow(sessionId);
      await browser.send('Runtime.runIfWaitingForDebugger', {}, sessionId).catch(() => {});
    });
    await browser.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true });
    const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
    await slow(sessionId);
    if (blocked) {
      await browser.send('Page.enable', {}, sessionId);
      await browser.send('Page.addScriptToEvaluateOnNewDocument',
        { source: 'delete Navigator.prototype.serviceWorker;' }, sessionId);
    }
    const start = Date.now();
    await browser.send('Page.navigate', { url: `${host.address}/` }, sessionId);
    const check = '(window.Module && Module.fluidPassesRun || 0) > 0';
    while (!(await browser.send('Runtime.evaluate', { expression: check }, sessionId)).result.value) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return (Date.now() - start) / 1000;
  } finally {
    await closeOpened();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
for (const emulate of [true, false]) {
  const times = { worker: [], blocked: [] };
  const how = emulate ? 'emulated by DevTools for each target' : 'one link shared by every request';
  for (let i = 0; i < pairs; ++i) {
    times.worker.push(await firstVisit({ blocked: false, emulate }));
    times.blocked.push(await firstVisit({ blocked: true, emulate }));
    console.log(`first visit, ${how}: ${times.worker[i].toFixed(2)} s with the worker, ` +
      `${times.blocked[i].toFixed(2)} s with service workers blocked`);
  }
  const [worker, blocked] = [median(times.worker), median(times.blocked)];
  console.log(`median of ${pairs}, ${how}: ${worker.toFixed(2)} s with the worker, ${blocked.toFixed(2)} s ` +
    `without: ${(worker / blocked).toFixed(2)} times as long`);
}
