// Measures a first visit on a slow link, 400 kbit/s each way and 400 ms of latency: the
// seconds until the liquid runs, with the offline copy's worker and with service workers
// blocked, in pairs, and their medians. Two links: Chromium's DevTools emulation, which the
// page and its worker each get for themselves, and a host whose answers all share the one
// rate, as on a real slow link. A benchmark, not a test: it prints figures and judges
// nothing. Run by script/web-bench.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromiumArgs, chromiumPath, closeOpened, site } from './browser.mjs';
import { startHost } from './visitor.mjs';

const pairs = Number(process.env.FLUID_BENCH_PAIRS ?? 3);
const latency = 400;  // ms
const bytesPerSecond = 50000;
const emulated = { offline: false, latency, downloadThroughput: bytesPerSecond, uploadThroughput: bytesPerSecond };

/// Chromium on a profile of its own, driven over its DevTools pipe: send(method, params,
/// sessionId) resolves to the result; on(method, listener) hears events.
function launch(folder) {
  const browser = spawn(chromiumPath(), [...chromiumArgs, '--headless', '--no-sandbox', '--remote-debugging-pipe',
    `--user-data-dir=${folder}`, 'about:blank'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const waiting = new Map();
  const listeners = new Map();
  let id = 0;
  let pending = '';
  browser.stdio[4].on('data', (chunk) => {
    const parts = (pending + chunk.toString('utf8')).split('\0');
    pending = parts.pop();
    for (const part of parts) {
      const message = JSON.parse(part);
      if (message.id && waiting.has(message.id)) {
        const { resolve, reject } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(message.error.message)); else resolve(message.result);
      } else {
        for (const listener of listeners.get(message.method) ?? []) listener(message.params, message.sessionId);
      }
    }
  });
  return {
    send(method, params = {}, sessionId) {
      const message = { id: ++id, method, params, ...(sessionId ? { sessionId } : {}) };
      browser.stdio[3].write(`${JSON.stringify(message)}\0`);
      return new Promise((resolve, reject) => waiting.set(message.id, { resolve, reject }));
    },
    on(method, listener) {
      listeners.set(method, [...(listeners.get(method) ?? []), listener]);
    },
    // Asked to close over the pipe: the system's chromium may be a script that starts it.
    close() {
      const ended = new Promise((resolve) => browser.on('exit', resolve));
      this.send('Browser.close').catch(() => {});
      return ended;
    },
  };
}

/// Seconds from the start of a first visit to `address` until the liquid's first pass, with
/// the page's service worker or with service workers `blocked`, the link `emulate`d by
/// DevTools for every target or not.
async function firstVisit(address, { blocked, emulate }) {
  const folder = mkdtempSync(join(tmpdir(), 'fluid-bench-'));
  const browser = launch(folder);
  try {
    // Every target, the page and the worker, starts on the emulated link.
    const slow = async (sessionId) => {
      if (!emulate) return;
      await browser.send('Network.enable', {}, sessionId).catch(() => {});
      await browser.send('Network.emulateNetworkConditions', emulated, sessionId).catch(() => {});
    };
    browser.on('Target.attachedToTarget', async ({ sessionId, targetInfo }) => {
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
    await browser.send('Page.navigate', { url: address }, sessionId);
    const check = '(window.Module && Module.fluidPassesRun || 0) > 0';
    while (!(await browser.send('Runtime.evaluate', { expression: check }, sessionId)).result.value) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return (Date.now() - start) / 1000;
  } finally {
    await browser.close();
    rmSync(folder, { recursive: true, force: true, maxRetries: 10 });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
try {
  for (const emulate of [true, false]) {
    const host = await startHost();
    host.site('/', site, emulate ? {} : { link: { latency, bytesPerSecond } });
    const times = { worker: [], blocked: [] };
    const how = emulate ? 'emulated by DevTools for each target' : 'one link shared by every request';
    for (let i = 0; i < pairs; ++i) {
      times.worker.push(await firstVisit(`${host.address}/`, { blocked: false, emulate }));
      times.blocked.push(await firstVisit(`${host.address}/`, { blocked: true, emulate }));
      console.log(`first visit, ${how}: ${times.worker[i].toFixed(2)} s with the worker, ` +
        `${times.blocked[i].toFixed(2)} s with service workers blocked`);
    }
    const [worker, blocked] = [median(times.worker), median(times.blocked)];
    console.log(`median of ${pairs}, ${how}: ${worker.toFixed(2)} s with the worker, ${blocked.toFixed(2)} s ` +
      `without: ${(worker / blocked).toFixed(2)} times as long`);
  }
} finally {
  await closeOpened();
}
