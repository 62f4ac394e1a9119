// The browser build in the system's Chromium, headless, served from build-web/site/ (and the
// test pages beside it) on 127.0.0.1: the page, a picture test against the CPU model, the mouse
// and a finger on the liquid, Escape, and the schedule. Run by script/web-test, after
// `npm ci` in tests/web/ has installed the driver.

import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { birthColour, closeOpened, launchBrowser, liquidRules, openPage as openPageAt, pagePoint, serve, site, testPages } from
  './browser.mjs';

// The world is 960 by 540; the tests show it at 800 CSS pixels wide on a display of 1.2
// device pixels per CSS pixel, so the page scales the canvas down and a screenshot has one
// pixel per world pixel again.
const viewport = { width: 800, height: 520 };
const deviceScale = 1.2;

let server;
let browser;
let address;

before(async () => {
  assert.ok(existsSync(join(site, 'index.html')), 'build-web/site/index.html is missing: run script/web --build');
  assert.ok(existsSync(join(testPages, 'picture-test.html')),
    'build-web/test-pages/picture-test.html is missing: run FLUID_WEB_TEST_PAGES=1 script/web --build');
  server = await serve([site, testPages]);
  address = server.address;
  browser = await launchBrowser();
});

afterEach(closeOpened);

after(async () => {
  await browser?.close();
  server?.stop();
});

/// A new page on `path`, with every console error and page error collected.
function openPage(path, options = {}) {
  return openPageAt(browser, `${address}/${path}`, { viewport, deviceScaleFactor: deviceScale, ...options });
}

/// Measures the canvas as shown: surface pixels, the bright core where splats pile up, and
/// in the disc of `disc.radius` world pixels around `disc` the liquid's share and the core's
/// pixels. (A page screenshot of the canvas's box: an element screenshot would wait for the
/// page to be still, which a slow software renderer makes it seldom.)
async function measure(page, disc = { x: 0, y: 0, radius: 1 }) {
  const box = await page.locator('#canvas').boundingBox();
  const png = await page.screenshot({ clip: box, scale: 'device' });
  return page.evaluate(async ({ b64, disc, rulesSource, birth }) => {
    const image = new Image();
    image.src = `data:image/png;base64,${b64}`;
    await image.decode();
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    const g = c.getContext('2d');
    g.drawImage(image, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const { isSurface, isLiquid, isCore } = new Function(`return ${rulesSource};`)()(birth);
    const colour = (test, i) => test(d[i], d[i + 1], d[i + 2]);
    let count = 0, cores = 0, cx = 0, cy = 0, inside = 0, covered = 0, coreInside = 0;
    for (let y = 0; y < c.height; ++y) {
      for (let x = 0; x < c.width; ++x) {
        const i = (y * c.width + x) * 4;
        if (colour(isSurface, i)) ++count;
        const core = colour(isCore, i);
        if (core) { ++cores; cx += x; cy += y; }
        // Liquid: the surface, or the white-hot core where it piles up.
        const liquid = colour(isLiquid, i);
        if ((x - disc.x) ** 2 + (y - disc.y) ** 2 <= disc.radius ** 2) {
          ++inside;
          if (liquid) ++covered;
          if (core) ++coreInside;
        }
      }
    }
    return { width: c.width, height: c.height, surface: count, core: cores, coreX: cores ? cx / cores : 0,
      coreY: cores ? cy / cores : 0, coverage: inside ? covered / inside : 0, coreInside };
  }, { b64: png.toString('base64'), disc, rulesSource: liquidRules.toString(), birth: liquidColour });
}

// The colour the build's particles are born with, which the rules above judge from.
const liquidColour = birthColour();
const { judged, why, coreChannel } = liquidRules(liquidColour);

const passesRun = (page) => page.evaluate(() => Module.fluidPassesRun ?? 0);

/// Measures until `done` holds, for at most `passes` more passes of the run (60 a second of
/// simulated time, however slowly this machine runs them); the last measurement.
async function measureUntil(page, done, passes, disc) {
  const until = (await passesRun(page)) + passes;
  let m = await measure(page, disc);
  while (!done(m) && (await passesRun(page)) < until) {
    await page.waitForTimeout(250);
    m = await measure(page, disc);
  }
  return m;
}

// The rules judge any colour a contributor may choose, as the desktop's do
// (tests/liquid_pixels_test.cpp): each colour's surface, glow and core, worked out from the
// composition's formula, read as such, or the colour refused as too dark. coreChannel: the
// brightest lit channel of at most 1 / 6.25 = 0.16.
test('the pixel rules read surface, glow and core for every colour they do not refuse', () => {
  const colours = [
    { name: 'the shipped cyan', colour: [0.1, 0.8, 0.9], judged: true, coreChannel: 0 },
    { name: 'grey', colour: [0.6, 0.6, 0.6], judged: true, coreChannel: -1 },
    { name: 'white', colour: [1, 1, 1], judged: true, coreChannel: -1 },
    { name: 'yellow, two equal channels', colour: [0.9, 0.9, 0.2], judged: true, coreChannel: -1 },
    { name: 'teal, two equal channels and a core', colour: [0.1, 0.5, 0.5], judged: true, coreChannel: 0 },
    { name: 'orange, red saturating first', colour: [1, 0.4, 0.1], judged: true, coreChannel: 2 },
    { name: 'no red', colour: [0, 0.8, 0.9], judged: true, coreChannel: -1 },
    { name: 'two dim channels', colour: [0.05, 0.15, 0.9], judged: true, coreChannel: 1 },
    { name: 'dark grey', colour: [0.2, 0.2, 0.2], judged: false, coreChannel: -1 },
    { name: 'black', colour: [0, 0, 0], judged: false, coreChannel: -1 },
  ];
  const shownAt = (colour, field) => colour.map((c) => Math.round(field > 0.85
    ? 255 * Math.min(1, c * field) * Math.min(1, field) : 0.3 * 255 * Math.min(1, c * field)));
  for (const { name, colour, judged: canJudge, coreChannel: channel } of colours) {
    const rules = liquidRules(colour);
    assert.equal(rules.judged, canJudge, name);
    assert.equal(rules.why === '', canJudge, `${name}: ${rules.why}`);
    assert.equal(rules.coreChannel, channel, name);
    if (!canJudge) continue;
    for (let field = 0; field <= 0.85; field += 0.05) {
      const p = shownAt(colour, field);
      assert.ok(rules.isGlow(...p) && !rules.isLiquid(...p), `${name}: glow at field ${field}, ${p}`);
    }
    for (let field = 0.86; field <= 12; field *= 1.05) {
      const p = shownAt(colour, field);
      assert.ok(rules.isLiquid(...p) && !rules.isGlow(...p), `${name}: surface at field ${field}, ${p}`);
      if (field <= 3) assert.ok(rules.isSurface(...p), `${name}: a resting pool at field ${field}, ${p}`);
      if (field >= 6.3) assert.equal(rules.isCore(...p), channel >= 0, `${name}: core at field ${field}, ${p}`);
    }
  }
});

test('the page loads without errors and shows a 960 by 540 canvas with alpha on black', async () => {
  const { page, errors, context } = await openPage('');
  await page.waitForFunction(() => (Module.fluidPassesRun ?? 0) > 30);
  assert.equal(await page.title(), 'Fluid simulator');
  const canvas = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    const gl = c.getContext('webgl') || c.getContext('experimental-webgl');
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    return { width: c.width, height: c.height, alpha: gl.getContextAttributes().alpha,
      alphaBits: gl.getParameter(gl.ALPHA_BITS), backdrop: getComputedStyle(document.body).backgroundColor,
      canvasBackdrop: getComputedStyle(c).backgroundColor, menuOpens: c.dispatchEvent(menu) };
  });
  assert.deepEqual(canvas, { width: 960, height: 540, alpha: true, alphaBits: 8, backdrop: 'rgb(0, 0, 0)',
    canvasBackdrop: 'rgb(0, 0, 0)', menuOpens: false });
  assert.deepEqual(errors, []);
});

test('composed in WebGL, the picture matches the CPU model', async () => {
  const { page, errors, context } = await openPage('picture-test.html');
  await page.waitForFunction(() => Module.pictureResults !== undefined, null);
  const results = await page.evaluate(() => Module.pictureResults);
  assert.equal(results.length, 6);
  for (const r of results) assert.equal(r.mismatches, 0, `${r.name}: first at ${JSON.stringify(r.first)}`);
  assert.deepEqual(errors, []);
});

test('the liquid pours, the left button piles it at the pointer, the right clears a disc', async () => {
  assert.ok(judged, why);
  const { page, errors, context } = await openPage('');
  // Some seconds of pouring: the liquid is on screen, one world pixel per screenshot pixel.
  const poured = await measureUntil(page, (m) => m.surface > 5000, 1800);
  assert.equal(poured.width, 960);
  assert.ok(poured.surface > 5000, `only ${poured.surface} surface pixels`);

  // (800, 100) is off the diagonal and the middle line: x and y exchanged or y flipped would
  // pile the liquid elsewhere.
  // Piled there: the disc of 60 pixels round it white-hot, where nothing but the pull brings
  // the liquid (the pool on the floor grows bright too, so where the whole core lies says less);
  // for a colour that shows no core, the disc covered by the liquid.
  const pile = { x: 800, y: 100, radius: 60 };
  const near = (m) => (coreChannel >= 0 ? m.coreInside > 0.9 * Math.PI * pile.radius ** 2 : m.coverage > 0.95);
  assert.ok(!near(await measure(page, pile)), 'the liquid was piled there before the button');
  const target = await pagePoint(page, pile.x, pile.y);
  await page.mouse.move(target.x, target.y);
  await page.mouse.down({ button: 'left' });
  const piled = await measureUntil(page, near, 3600, pile);
  await page.mouse.up({ button: 'left' });
  assert.ok(near(piled), `${piled.coreInside} of ${piled.core} bright pixels near the pointer, ` +
    `centred at (${piled.coreX}, ${piled.coreY}), the disc ${piled.coverage} liquid`);

  // Gather at (480, 300), then push away from there.
  const disc = { x: 480, y: 300, radius: 50 };
  const middle = await pagePoint(page, disc.x, disc.y);
  await page.mouse.move(middle.x, middle.y);
  await page.mouse.down({ button: 'left' });
  const gathered = await measureUntil(page, (m) => m.coverage > 0.95, 3600, disc);
  await page.mouse.up({ button: 'left' });
  assert.ok(gathered.coverage > 0.95, `the left button covered only ${gathered.coverage} of the disc`);
  await page.mouse.down({ button: 'right' });
  const cleared = await measureUntil(page, (m) => m.coverage < 0.05, 3600, disc);
  await page.mouse.up({ button: 'right' });
  assert.ok(cleared.coverage < 0.05, `the right button left ${cleared.coverage} of the disc covered`);
  assert.deepEqual(errors, []);
});

test('one finger held pulls the liquid, two fingers push it', async () => {
  assert.ok(judged, why);
  const { page, errors, context } = await openPage('', { hasTouch: true });
  await measureUntil(page, (m) => m.surface > 5000, 1800);
  const cdp = await context.newCDPSession(page);
  const disc = { x: 480, y: 300, radius: 50 };
  const finger = await pagePoint(page, disc.x, disc.y);
  const points = (n) => Array.from({ length: n }, (_, k) => ({ x: finger.x + 40 * k, y: finger.y, id: k }));
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(1) });
  const gathered = await measureUntil(page, (m) => m.coverage > 0.95, 3600, disc);
  assert.ok(gathered.coverage > 0.95, `one finger covered only ${gathered.coverage} of the disc`);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(2) });
  const cleared = await measureUntil(page, (m) => m.coverage < 0.05, 3600, disc);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  assert.ok(cleared.coverage < 0.05, `two fingers left ${cleared.coverage} of the disc covered`);
  assert.deepEqual(errors, []);
});

test('Escape held ends the run: the last frame stays and the page says how to start again', async () => {
  assert.ok(judged, why);
  const { page, errors, context } = await openPage('');
  await measureUntil(page, (m) => m.surface > 2000, 1800);
  await page.locator('#canvas').focus();
  await page.keyboard.down('Escape');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('ended'));
  await page.keyboard.up('Escape');
  assert.match(await page.locator('#status').textContent(), /Reload the page to start again/);
  const passes = await passesRun(page);
  await page.waitForTimeout(1000);
  assert.equal(await passesRun(page), passes, 'passes ran after the end');
  assert.ok((await measure(page)).surface > 2000, 'the last frame did not stay');
  assert.deepEqual(errors, []);
});

// Each frame callback's decision, as the page published it after the frame: the passes
// whose slot began by the frame's horizon were due, and a frame may leave some of them for
// the next only once it has run its share and spent its budget. (How many passes a second
// that makes depends on how fast this machine draws: script/web-bench measures it.)
const recordFrames = () => {
  window.frameLog = [];
  const requestFrame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => requestFrame((time) => {
    callback(time);
    const m = window.Module;
    if (m?.fluidHorizon !== undefined) {
      window.frameLog.push({ horizon: m.fluidHorizon, nextSlot: m.fluidNextSlot, share: m.fluidShare, ran: m.fluidRan,
        spent: m.fluidSpent, passes: m.fluidPassesRun });
    }
  });
};
const passBudgetMs = 8;

test('every frame runs the passes due, leaving a backlog only beyond its share and budget', async () => {
  const { page, errors } = await openPage('', { init: [recordFrames] });
  await page.waitForFunction(() => (Module.fluidPassesRun ?? 0) > 60, null, { polling: 100 });
  // Two stretches of the main thread blocked, 0.4 s each, as a busy page's scripts block it:
  // the frames after them find some 24 passes due, more than a share.
  for (let k = 0; k < 2; ++k) {
    await page.waitForTimeout(1500);
    await page.evaluate(() => {
      const until = performance.now() + 400;
      while (performance.now() < until);
    });
  }
  await page.waitForTimeout(1500);
  const frames = await page.evaluate(() => window.frameLog);
  assert.ok(frames.length > 20, `only ${frames.length} frames`);
  let backlogged = 0;
  let mostDue = 0;
  for (let k = 1; k < frames.length; ++k) {
    const f = frames[k];
    const where = `frame ${k}: ${JSON.stringify(f)}`;
    mostDue = Math.max(mostDue, f.ran + Math.max(0, Math.floor((f.horizon - f.nextSlot) / (1000 / 60)) + 1));
    assert.equal(f.passes - frames[k - 1].passes, f.ran, `${where}: the counter moved by other than the passes run`);
    if (f.nextSlot <= f.horizon) {
      ++backlogged;
      assert.ok(f.ran >= f.share && f.spent >= passBudgetMs, `${where}: passes left due within the share or budget`);
    } else {
      assert.ok(f.nextSlot - f.horizon <= 1.5 * 1000 / 60, `${where}: passes ran that were not yet due`);
    }
  }
  console.log(`${frames.length} frames, ${frames.at(-1).passes - frames[0].passes} passes, at most ${mostDue} due ` +
    `in a frame, ${backlogged} frames left a backlog after their share and budget`);
  // (Behind by more than a second already, a busy machine resumes from now instead.)
  assert.ok(frames.some((f) => f.ran > 2), 'no frame ran more than 2 passes: no backlog was worked off');
  assert.deepEqual(errors, []);
});
