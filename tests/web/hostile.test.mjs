// The page under hostile use, in the system's Chromium: buttons released anywhere, fingers
// beside the canvas, clock jumps, a jittery 60 Hz display, failures to start, offline use,
// the keyboard and small windows, and a hidden page. Run by script/web-test, after `npm ci` in
// tests/web/.

import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { closeOpened, closeWhenDone, launchBrowser, openPage, pagePoint, serve, site } from './browser.mjs';

let server;
let browser;

before(async () => {
  server = await serve([site]);
  browser = await launchBrowser();
});

afterEach(closeOpened);

after(async () => {
  await browser?.close();
  server?.stop();
});

const viewport = { width: 1000, height: 640 };
const open = (options = {}) => openPage(browser, `${server.address}/`, { viewport, ...options });
const counters = (page) =>
  page.evaluate(() => ({ passes: Module.fluidPassesRun ?? 0, x: Module.fluidPointerX, y: Module.fluidPointerY,
    buttons: Module.fluidButtons ?? 0 }));
// Polling by timer, not by animation frame: an emulated display counts every frame callback.
const running = (page, passes = 30) =>
  page.waitForFunction((n) => (Module.fluidPassesRun ?? 0) > n, passes, { polling: 50 });
/// Waits until the program has run `passes` more passes, so that it has read the mouse since.
async function passesLater(page, passes = 6) {
  const start = (await counters(page)).passes;
  await page.waitForFunction((n) => Module.fluidPassesRun >= n, start + passes, { polling: 50 });
  return counters(page);
}

test('a button pressed on the canvas is held until released anywhere, and followed outside', async () => {
  const { page, errors, context } = await open();
  await running(page);
  for (const [button, bit] of [['left', 1], ['right', 2]]) {
    const inside = await pagePoint(page, 480, 270);
    await page.mouse.move(inside.x, inside.y);
    await page.mouse.down({ button });
    assert.equal((await passesLater(page)).buttons, bit, `${button} pressed on the canvas`);
    // Dragged onto the status line below the canvas: still held, and seen there in world
    // pixels, below the world's bottom edge, as a desktop window sees it.
    const status = await page.locator('#status').boundingBox();
    const below = { x: inside.x, y: status.y + status.height / 2 };
    await page.mouse.move(below.x, below.y, { steps: 4 });
    const outside = await passesLater(page);
    assert.equal(outside.buttons, bit, `${button} held outside the canvas`);
    assert.ok(outside.y > 540 && Math.abs(outside.x - 480) <= 2, `seen at (${outside.x}, ${outside.y})`);
    // Released there, and back on the canvas with no button: nothing held.
    await page.mouse.up({ button });
    await page.mouse.move(inside.x, inside.y, { steps: 4 });
    const back = await passesLater(page);
    assert.equal(back.buttons, 0, `${button} released outside the canvas`);
    assert.ok(Math.abs(back.x - 480) <= 2 && Math.abs(back.y - 270) <= 2);
  }
  assert.deepEqual(errors, []);
});

test('losing the focus releases what is held', async () => {
  const { page, errors, context } = await open();
  await running(page);
  const inside = await pagePoint(page, 300, 200);
  await page.mouse.move(inside.x, inside.y);
  await page.mouse.down({ button: 'left' });
  assert.equal((await passesLater(page)).buttons, 1);
  await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
  assert.equal((await passesLater(page)).buttons, 0);
  await page.mouse.up({ button: 'left' });
  assert.deepEqual(errors, []);
});

test('only fingers that start on the canvas count, and a cancelled touch is released quietly', async () => {
  const { page, errors, context } = await open({ hasTouch: true });
  await running(page);
  const cdp = await context.newCDPSession(page);
  const touch = (type, touchPoints) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
  const status = await page.locator('#status').boundingBox();
  const beside = { x: status.x + 20, y: status.y + status.height / 2, id: 0 };
  const onCanvas = { ...(await pagePoint(page, 700, 150)), id: 1 };
  // A finger resting beside the canvas, then one on it: one finger pulls, at its own spot.
  await touch('touchStart', [beside]);
  await touch('touchStart', [beside, onCanvas]);
  const pulled = await passesLater(page);
  assert.equal(pulled.buttons, 1, 'the finger beside the canvas was counted');
  assert.ok(Math.abs(pulled.x - 700) <= 2 && Math.abs(pulled.y - 150) <= 2, `at (${pulled.x}, ${pulled.y})`);
  await touch('touchEnd', []);
  assert.equal((await passesLater(page)).buttons, 0, 'still held after both fingers lifted');
  // Two on the canvas push; a cancel releases them.
  await touch('touchStart', [{ ...onCanvas, id: 2 }, { ...onCanvas, x: onCanvas.x + 40, id: 3 }]);
  assert.equal((await passesLater(page)).buttons, 2);
  await touch('touchCancel', []);
  assert.equal((await passesLater(page)).buttons, 0);
  assert.deepEqual(errors, []);
});

// The display, emulated: requestAnimationFrame calls back, as a browser does, every callback
// asked for before a frame, at the frame times `frameAt(k)` gives in milliseconds, and
// performance.now reads those times (plus the real time the frame's callbacks take; between
// frames it stands still). The frames also come at that rate in real time, without the
// jitter, and each waits for the GPU to finish the last, as a display does: else the frames
// would pile up work for the GPU process until it stalls the page. A jump of the clock is one call of
// window.jumpClock(ms). Each frame's real length and the passes it ran are recorded.
const emulatedDisplay = ({ hertz, jitter }) => {
  const realNow = performance.now.bind(performance);
  let frame = 0;
  let base = 0;
  let frameStart = 0;
  let callbackStart = 0;
  let noise = 12345;
  const frameAt = (k) => {
    noise = (noise * 1103515245 + 12345) % 2147483648;
    return base + (k * 1000) / hertz + jitter * ((noise / 2147483648) * 2 - 1);
  };
  // Between frames the clock stands at the last frame's time: on a busy machine the test's
  // own steps between two frames can take longer than a frame, and a clock that ran on then
  // would put the page's schedule ahead of the frames still to come.
  let inFrame = false;
  performance.now = () => frameStart + (inFrame ? realNow() - callbackStart : 0);
  window.jumpClock = (ms) => {
    base += ms;
    frameStart += ms;
  };
  // A hidden page gets no frames: pauseFrames(true) holds them back until pauseFrames(false).
  let paused = false;
  let held = null;
  window.pauseFrames = (value) => {
    paused = value;
    if (!paused && held) {
      const run = held;
      held = null;
      run();
    }
  };
  window.frames = [];
  let waiting = [];
  const firstReal = realNow();
  window.requestAnimationFrame = (callback) => {
    waiting.push(callback);
    if (waiting.length > 1) return waiting.length;
    const frameTask = () => {
      if (paused) {
        held = frameTask;
        return;
      }
      const callbacks = waiting;
      waiting = [];
      frameStart = frameAt(frame++);
      callbackStart = realNow();
      const before = window.Module?.fluidPassesRun ?? 0;
      inFrame = true;
      for (const callback of callbacks) callback(frameStart);
      inFrame = false;
      window.frames.push({ took: realNow() - callbackStart, passes: (window.Module?.fluidPassesRun ?? 0) - before });
      document.getElementById('canvas').getContext('webgl')?.finish();
    };
    setTimeout(frameTask, Math.max(0, firstReal + (frame * 1000) / hertz - realNow()));
    return waiting.length;
  };
};
const framesSoFar = (page) => page.evaluate(() => window.frames.length);
const waitFrames = (page, n) =>
  page.waitForFunction((k) => window.frames.length >= k, n, { polling: 50 });

// (That a 60 Hz display runs exactly one pass a frame, in every phase of its frames against
// the schedule, is the phase lock's rule; its unit test chooses the phases, which here would
// fall as the page's start happens to.)
test('a display at 60, 30 or 144 Hz with jitter keeps 60 passes a second of its clock', async () => {
  for (const [hertz, jitter] of [[60, 1.5], [30, 1.5], [144, 1.5]]) {
    const { page, errors, context } = await open({ init: [emulatedDisplay, { hertz, jitter }] });
    await running(page, 1);
    // Half a second from the run's start to learn the display, then 4 s.
    const first = await framesSoFar(page);
    const learn = Math.round(hertz / 2);
    const frames = Math.round(4 * hertz);
    await waitFrames(page, first + learn + frames);
    const recorded = await page.evaluate(() => window.frames.map((f) => f.passes));
    const measured = recorded.slice(first + learn, first + learn + frames);
    const passes = measured.reduce((a, b) => a + b, 0);
    console.log(`${hertz} Hz with ${jitter} ms of jitter: ${(passes / 4).toFixed(2)} passes a second, ` +
      `frames with 0/1/2 passes: ${[0, 1, 2].map((n) => measured.filter((p) => p === n).length).join('/')}`);
    assert.ok(Math.abs(passes / 4 - 60) <= 1.5, `${passes / 4} passes a second at ${hertz} Hz`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('a clock jump: no frame runs the whole gap, a short backlog is worked off, a long one resumed from now', async () => {
  const { page, errors, context } = await open({ init: [emulatedDisplay, { hertz: 60, jitter: 0 }] });
  await waitFrames(page, 120);
  const usual = await page.evaluate(() => Math.max(...window.frames.slice(60).map((f) => f.took)));
  // (Before the budget and the resume, a 20 s gap made one callback of 732 ms and 600 s one of
  // 21.6 s; a stall of the machine can still make any one frame long.)
  for (const [gap, expected] of [[500, 30], [20000, 1], [600000, 1]]) {
    // The jump between two frames: the next frame is the first after the gap.
    const start = await page.evaluate((ms) => {
      window.jumpClock(ms);
      return window.frames.length;
    }, gap);
    await waitFrames(page, start + 60);
    const after = await page.evaluate((k) => window.frames.slice(k, k + 60), start);
    const longest = Math.max(...after.map((f) => f.took));
    const passes = after.reduce((sum, f) => sum + f.passes, 0);
    const framesRun = after.length;
    console.log(`after a ${gap / 1000} s gap: longest frame callback ${longest.toFixed(1)} ms (frame ${after.findIndex((f) => f.took === longest)}) ` +
      `(usual ${usual.toFixed(1)} ms), ${passes} passes in ${framesRun} frames`);
    // The gap's passes beyond the frames' own: all 30 of half a second, none of longer gaps.
    assert.ok(Math.abs(passes - framesRun - (expected - 1)) <= 2, `${passes} passes in ${framesRun} frames`);
    assert.ok(Math.max(...after.map((f) => f.passes)) <= expected + 1, 'a frame ran more than the gap');
    // The frame that ends the gap runs its passes, at least its share of them (0.25 s and one
    // more: 16); how long that takes is the machine's, which the longest callback shows.
    assert.ok(after[0].passes >= Math.min(expected, 16), `the frame after the gap ran ${after[0].passes} passes`);
  }
  // 40 times slower: 0.9 s of backlog is worked off over several frames, each within the
  // budget, and none of its passes is dropped.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 40 });
  const start = await page.evaluate(() => {
    window.jumpClock(900);
    return window.frames.length;
  });
  await waitFrames(page, start + 20);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  await waitFrames(page, start + 80);
  const slow = await page.evaluate((k) => window.frames.slice(k, k + 80), start);
  const mostInAFrame = Math.max(...slow.map((f) => f.passes));
  const worked = slow.reduce((sum, f) => sum + f.passes, 0) - slow.length;
  console.log(`40 times slower after a 0.9 s gap: at most ${mostInAFrame} passes a frame, ${worked} passes of backlog`);
  assert.ok(mostInAFrame < 54, 'the backlog ran in one frame');
  assert.ok(Math.abs(worked - 53) <= 2, `${worked} passes of a 54-pass backlog`);
  assert.deepEqual(errors, []);
});

test('failures to start say what happened and what to do', async () => {
  const cases = [
    { what: 'no WebGL', launch: { args: ['--disable-webgl', '--disable-3d-apis'] }, says: /WebGL/ },
    { what: 'the WebAssembly missing', route: '**/*.wasm', says: /WebAssembly is missing/ },
    { what: 'the script missing', route: '**/index.*.js', says: /script is missing/ },
    { what: 'opened from a file', url: `file://${join(site, 'index.html')}`, says: /over http/ },
    // WebGL works, but not on the page's canvas: the program's own message reaches the page.
    { what: 'no context on the canvas', says: /Couldn't open window!/,
      init: () => {
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (...args) {
          return this.id === 'canvas' ? null : getContext.apply(this, args);
        };
      } },
  ];
  for (const c of cases) {
    const own = c.launch ? closeWhenDone(await launchBrowser(c.launch)) : browser;
    const context = closeWhenDone(await own.newContext({ viewport }));
    context.setDefaultTimeout(300000);
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    if (c.route) await page.route(c.route, (route) => route.fulfill({ status: 404, body: 'missing' }));
    if (c.init) await page.addInitScript(c.init);
    await page.goto(c.url ?? `${server.address}/`);
    // A busy machine may take minutes; the assertions below say what the page shows if it never fails.
    await page.waitForFunction(() => document.getElementById('status').className === 'failed').catch(() => {});
    const status = await page.locator('#status').textContent();
    assert.match(status, c.says, `${c.what}: the page says '${status}'`);
    assert.ok(errors.some((e) => e.startsWith('Fluid simulator: ')), `${c.what}: no error logged (${errors})`);
    await context.close();
    if (own !== browser) await own.close();
  }
});

// The program's bytes as the build wrote them: its script and its WebAssembly, in KB of 1000.
const programKilobytes = Math.round(readdirSync(site).filter((name) => /^index\.[0-9a-f]{16}\.(js|wasm)$/.test(name))
  .reduce((sum, name) => sum + statSync(join(site, name)).size, 0) / 1000);
const instructions = /^Hold the left button to pull the liquid/;

test('a first visit on a slow link says the program is loading, and how much has arrived, until it runs', async () => {
  // Before any script runs, the page itself says so.
  const still = closeWhenDone(await browser.newContext({ viewport, javaScriptEnabled: false }));
  const stillPage = await still.newPage();
  await stillPage.goto(`${server.address}/`);
  assert.match(await stillPage.locator('#status').textContent(), /^Loading the program/);
  await still.close();

  // 400 kbit/s each way with 400 ms of latency, and no worker fetching the site beside the
  // page: the program's bytes alone take more than 5 s.
  const context = closeWhenDone(await browser.newContext({ viewport, serviceWorkers: 'block' }));
  context.setDefaultTimeout(300000);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions',
    { offline: false, latency: 400, downloadThroughput: 50000, uploadThroughput: 50000 });
  // The status line as the page goes, every 100 ms of its clock.
  await page.addInitScript(() => {
    window.statusSeen = [];
    setInterval(() => {
      const line = document.getElementById('status');
      if (line) window.statusSeen.push({ at: performance.now(), text: line.textContent });
    }, 100);
  });
  await page.goto(`${server.address}/`, { waitUntil: 'commit' });
  await page.waitForFunction(() => (window.Module?.fluidPassesRun ?? 0) > 1 ||
    document.getElementById('status')?.className === 'failed', null, { polling: 100 });
  // Running, it shows the instructions.
  assert.match(await page.locator('#status').textContent(), instructions);
  const seen = await page.evaluate(() => window.statusSeen);
  const lineAt = (ms) => seen.find((sample) => sample.at >= ms)?.text ?? 'nothing';
  const shares = [2000, 5000].map((ms) => {
    const [, arrived, total] = /^Loading the program: (\d+) of (\d+) KB\.$/.exec(lineAt(ms)) ??
      assert.fail(`at ${ms} ms the page says '${lineAt(ms)}'`);
    assert.equal(Number(total), programKilobytes, 'the program\'s size');
    return Number(arrived);
  });
  assert.ok(shares[0] < shares[1] && shares[1] <= programKilobytes, `arrived: ${shares.join(' KB, then ')} KB`);
  // Until the run, the loading line only; never the instructions over a black canvas.
  const lines = [...new Set(seen.map((sample) => sample.text))];
  const runsFrom = lines.findIndex((text) => instructions.test(text));
  assert.ok(lines.slice(0, runsFrom < 0 ? lines.length : runsFrom).every((text) => /^Loading the program/.test(text)), lines.join(' | '));
  console.log(`${seen.length} samples: ${lines.length} lines, ${shares.join(' and ')} KB at 2 and 5 s`);
});

test('a lost graphics context stops the run with a message', async () => {
  const { page, context } = await open();
  await running(page);
  await page.evaluate(() => document.getElementById('canvas').getContext('webgl').getExtension('WEBGL_lose_context')
    .loseContext());
  await page.waitForFunction(() => document.getElementById('status').className === 'failed');
  assert.match(await page.locator('#status').textContent(), /lost.*Reload/);
  const passes = (await counters(page)).passes;
  await page.waitForTimeout(1000);
  assert.equal((await counters(page)).passes, passes, 'passes ran on behind the lost context');
});

test('installable and offline: a manifest, and a service worker that keeps the site', async () => {
  // The server asks the browser to check with it before it uses a copy of the page or the
  // worker that it holds (tests/web/update.test.mjs tests a host that does not).
  for (const path of ['/', '/index.html', '/service-worker.js']) {
    assert.equal((await fetch(`${server.address}${path}`)).headers.get('cache-control'), 'no-cache', path);
  }
  // The rest is named by its content, and never changes.
  for (const name of readdirSync(site).filter((name) => /\.[0-9a-f]{16}\./.test(name))) {
    assert.match((await fetch(`${server.address}/${name}`)).headers.get('cache-control'), /immutable/, name);
  }
  const { page, errors, context } = await open();
  await running(page);
  const manifest = await page.evaluate(async () =>
    (await fetch(document.querySelector('link[rel=manifest]').href)).json());
  assert.equal(manifest.name, 'Fluid simulator');
  assert.equal(manifest.display, 'standalone');
  assert.equal(manifest.background_color, '#000000');
  assert.deepEqual(manifest.icons.map((i) => i.sizes), ['128x128', '256x256']);
  const names = await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    return caches.keys();
  });
  assert.ok(names.some((name) => /^fluid-simulator \/ \d+\.\d+\.\d+-[0-9a-f]{16}$/.test(name)), `caches: ${names}`);
  await context.setOffline(true);
  await page.reload();
  await running(page);
  assert.deepEqual(errors, []);
});

test('Tab leaves the canvas, Escape still ends the run, and the status line fits a small window', async () => {
  const { page, context } = await open();
  await running(page);
  await page.locator('#canvas').focus();
  await page.keyboard.press('Tab');
  assert.notEqual(await page.evaluate(() => document.activeElement?.id), 'canvas', 'Tab kept the focus');
  await page.keyboard.down('Escape');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('ended'));
  await page.keyboard.up('Escape');
  for (const size of [{ width: 320, height: 240 }, { width: 640, height: 360 }]) {
    await page.setViewportSize(size);
    const box = await page.locator('#status').boundingBox();
    const canvas = await page.locator('#canvas').boundingBox();
    assert.ok(box.y + box.height <= size.height && canvas.y >= 0, `${size.width}x${size.height}: status ends at ` +
      `${box.y + box.height}`);
  }
});

test('a hidden page pauses the run and resumes it without a jump', async () => {
  // Hidden as a browser hides a page: document.hidden set, visibilitychange sent, and no
  // frames until it is shown again, 0.6 s later on the clock (a backlog the page would work
  // off, were it not told the page was hidden).
  const { page, errors, context } = await open({ init: [emulatedDisplay, { hertz: 60, jitter: 0 }] });
  await running(page, 60);
  await page.evaluate(() => {
    let hidden = false;
    Object.defineProperty(document, 'hidden', { get: () => hidden });
    Object.defineProperty(document, 'visibilityState', { get: () => (hidden ? 'hidden' : 'visible') });
    window.setHidden = (value) => {
      hidden = value;
      document.dispatchEvent(new Event('visibilitychange'));
    };
  });
  const hidden = await page.evaluate(() => {
    window.pauseFrames(true);
    window.setHidden(true);
    return Module.fluidPassesRun;
  });
  const [start, atShow] = await page.evaluate(() => {
    window.jumpClock(600);
    window.setHidden(false);
    const shownAt = [window.frames.length, Module.fluidPassesRun];
    window.pauseFrames(false);
    return shownAt;
  });
  assert.equal(atShow, hidden, 'passes ran while hidden');
  await waitFrames(page, start + 30);
  const shown = await page.evaluate((k) => window.frames.slice(k, k + 30), start);
  const passes = shown.reduce((sum, f) => sum + f.passes, 0);
  assert.ok(Math.abs(passes - 30) <= 2, `${passes} passes in the first 30 frames after showing: a jump`);
  assert.deepEqual(errors, []);
});
