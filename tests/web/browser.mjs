// What the browser tests and the benchmark share: the folders they serve, the server, the
// system's Chromium launched as the tests need it, and the pixel rule for the liquid.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// A busy machine may take minutes over what takes seconds on a quiet one: the tests wait for
// what the page does, and only a page that has stopped fails on time.
const patience = 300000;

/// The site as published, and the tests' own pages beside it.
export const site = join(root, 'build-web', 'site');
export const testPages = join(root, 'build-web', 'test-pages');

/// Serves `folders` (a path is looked up in each in turn) on a free port of 127.0.0.1;
/// resolves to the address and a function that stops the server.
export async function serve(folders) {
  const portFile = join(mkdtempSync(join(tmpdir(), 'fluid-web-')), 'port');
  const server = spawn('python3', [join(root, 'script', 'lib', 'serve.py'), ...folders, '--port-file', portFile],
    { stdio: 'ignore' });
  // The server writes the port once it listens; on a busy machine that may take a while.
  let ended = false;
  server.on('exit', () => { ended = true; });
  const deadline = Date.now() + patience;
  while (!existsSync(portFile) && !ended && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  if (!existsSync(portFile)) throw new Error(`the page server did not start (${ended ? 'it ended' : 'no port'})`);
  return { address: `http://127.0.0.1:${readFileSync(portFile, 'utf8').trim()}`, stop: () => server.kill() };
}

/// The system's Chromium: FLUID_CHROMIUM, or chromium on the PATH.
export function chromiumPath() {
  if (process.env.FLUID_CHROMIUM) return process.env.FLUID_CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

/// Chromium with WebGL on SwiftShader, and none of the background traffic that a machine
/// without a network refuses; `args` are added to those, the other options go to Playwright.
export const chromiumArgs = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'];
export function launchBrowser({ args = [], ...options } = {}) {
  return chromium.launch({ executablePath: chromiumPath(), args: [...chromiumArgs, ...args], ...options });
}

/// The colour the particles are born with, as the build's own runner reports it (the last
/// three fields of a particle), red, green and blue from 0 to 1.
export function birthColour() {
  const report = execFileSync('node', [join(root, 'build-web', 'fluid-headless.js'), '--passes', '4'],
    { encoding: 'utf8' });
  const fields = report.split('\n')[1].trim().split(' ');
  return fields.slice(8, 11).map(parseHexFloat);
}

/// The value of a C hex float ("0x1.99999ap-4").
export function parseHexFloat(text) {
  const [, sign, whole, fraction = '', exponent] = /^(-?)0x([0-9a-f]+)\.?([0-9a-f]*)p([-+]?\d+)$/i.exec(text);
  const mantissa = parseInt(whole + fraction, 16) / 16 ** fraction.length;
  return (sign ? -1 : 1) * mantissa * 2 ** Number(exponent);
}

/// What the tests count as liquid in a picture, the desktop tests' rules
/// (tests/support/liquid_pixels.h, which explains them) worked out from the birth colour
/// [red, green, blue]: functions of a pixel's r, g and b, 0 to 255, whether the colour can be
/// judged at all (`judged`, else `why` says) and the channel that shows the core (`coreChannel`,
/// -1 for a colour that shows none, whose isCore is never true). Self-contained, so that a page
/// can run it too: pass liquidRules.toString() and the colour to page.evaluate.
export function liquidRules(colour) {
  const surfaceField = 0.85, glowShare = 0.3, coreField = 6.25, tolerance = 24, glowRounding = 4;
  const leastJudged = (tolerance + glowRounding) / (255 * surfaceField * (surfaceField - glowShare));
  const judged = Math.max(...colour) > leastJudged;
  const why = judged ? '' : `the liquid's colour (${colour.join(', ')}) is too dark to judge: its surface cannot be ` +
    `told from its glow or from black. The picture tests need a channel above ${leastJudged}.`;
  const distanceAt = (pixel, field) => Math.max(...colour.map(
    (c, i) => Math.abs(pixel[i] - 255 * Math.min(1, c * field) * Math.min(1, field))));
  const isLiquid = (r, g, b) => {
    const pixel = [r, g, b];
    const fields = [surfaceField];
    colour.forEach((c, i) => {
      if (c <= 0) return;
      const level = pixel[i] / (255 * c);
      fields.push(Math.sqrt(level), level);
    });
    return Math.min(...fields.map((f) => distanceAt(pixel, Math.max(f, surfaceField)))) <= tolerance;
  };
  // The brightest lit channel that a core's field does not drive past saturation.
  let coreChannel = -1;
  colour.forEach((c, i) => {
    if (c > 0 && c * coreField <= 1 && (coreChannel < 0 || c > colour[coreChannel])) coreChannel = i;
  });
  const isCore = (r, g, b) => coreChannel >= 0 &&
    [r, g, b][coreChannel] > 255 * colour[coreChannel] * coreField - 4 && isLiquid(r, g, b);
  const most = 1.5 * 255 * glowShare * surfaceField;
  return {
    judged,
    why,
    coreChannel,
    isLiquid,
    isCore,
    isSurface: (r, g, b) => isLiquid(r, g, b) && !isCore(r, g, b),
    isGlow: (r, g, b) => [r, g, b].every((v, i) => v <= colour[i] * most + 4),
  };
}

/// Page coordinates of world pixel (x, y): the canvas is scaled to fit the viewport.
export async function pagePoint(page, x, y) {
  const box = await page.locator('#canvas').boundingBox();
  return { x: box.x + (x * box.width) / 960, y: box.y + (y * box.height) / 540 };
}

// What the running test opened and must close, however it ends: see closeOpened.
const opened = [];

/// Registers `thing` (a browser, a context: anything with close()) to be closed when the
/// running test ends; returns it.
export function closeWhenDone(thing) {
  opened.push(thing);
  return thing;
}

/// Closes, newest first, everything the test opened: each test file runs it after every test
/// (afterEach), so that a test that fails leaves no page drawing behind it to slow the next.
export async function closeOpened() {
  while (opened.length > 0) await opened.pop().close().catch(() => {});
}

/// Collects every console error and page error of `page` in the array it returns
/// (Emscripten's notice that it emulates fixed-function GL is none).
export function errorsOf(page) {
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('WARNING: using emscripten GL')) errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

/// A new page in a context of its own at `url`, closed when the test ends (closeOpened), with
/// its errors collected in `errors` (errorsOf). `init`, a function and its argument, runs in
/// the page before any of its scripts.
export async function openPage(browser, url, { init, ...options } = {}) {
  const context = closeWhenDone(await browser.newContext(options));
  context.setDefaultTimeout(patience);
  const page = await context.newPage();
  const errors = errorsOf(page);
  if (init) await page.addInitScript(...init);
  await page.goto(url);
  return { page, errors, context };
}

/// Chromium with a profile of its own on the disk, as a returning visitor's browser keeps its
/// HTTP cache, service workers and caches from one load to the next; the profile is removed
/// when the test ends (closeOpened).
export async function openProfile() {
  const folder = mkdtempSync(join(tmpdir(), 'fluid-profile-'));
  const context = await chromium.launchPersistentContext(folder,
    { executablePath: chromiumPath(), args: chromiumArgs, viewport: { width: 1000, height: 640 } });
  context.setDefaultTimeout(patience);
  closeWhenDone({ close: () => context.close().finally(() => rmSync(folder, { recursive: true, force: true })) });
  return context;
}
