// Sharing what was made, in the system's Chromium: the row of controls under the canvas, the
// picture, the clip, the link that replays a run in a fresh profile (and offline), the link
// that holds the liquid instead, the saved run through fluid-headless and opened by the page,
// and links that are cut, altered or of another version. Run by script/web-test.

import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync, gzipSync } from 'node:zlib';
import { birthColour, closeOpened, closeWhenDone, launchBrowser, liquidRules, openPage, pagePoint, parseHexFloat,
  root, serve, site } from './browser.mjs';

let server;
let browser;
let address;
const scratch = mkdtempSync(join(tmpdir(), 'fluid-share-'));
const liquidColour = birthColour();

before(async () => {
  server = await serve([site]);
  address = `${server.address}/`;
  browser = await launchBrowser();
});

afterEach(closeOpened);

after(async () => {
  await browser?.close();
  server?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

const passesRun = (page) => page.evaluate(() => Module.fluidPassesRun ?? 0);
const statusOf = (page) => page.locator('#status').textContent();
const running = (page, passes = 30) => page.waitForFunction((n) => (Module.fluidPassesRun ?? 0) > n, passes);

/// A page of the site in a context of its own (a fresh profile), whose clipboard works.
async function open(url = address, options = {}) {
  const opened = await openPage(browser, url, { viewport: { width: 800, height: 520 }, ...options });
  await opened.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.address });
  return opened;
}

/// Notes in window.noted[id], whenever the control `id` is pressed, the pass and the
/// particles (their floats) as the page's own handler of that press saw them: the handler
/// runs first, in the same task, before any pass.
function noteAtPress(page, id) {
  return page.evaluate((id) => {
    window.noted = window.noted || {};
    document.getElementById(id).addEventListener('click', () => {
      const pass = Module._fluidShowParticles(Module.fluidRun);
      window.noted[id] = { pass, particles: Array.from(Module.fluidParticles) };
    });
  }, id);
}

/// Stirs the liquid for `passes` passes of the run: the pointer goes round and across the
/// canvas at a changing speed, with the left button, the right, both and none in turn.
async function stir(page, passes) {
  const end = (await passesRun(page)) + passes;
  const buttons = [['left'], ['right'], ['left', 'right'], []];
  let held = [];
  let angle = 0;
  for (let k = 0; (await passesRun(page)) < end; ++k) {
    const wanted = buttons[Math.floor(k / 150) % buttons.length];
    for (const b of held.filter((b) => !wanted.includes(b))) await page.mouse.up({ button: b });
    const world = { x: 480 + 300 * Math.cos(angle), y: 270 + 160 * Math.sin(2 * angle) };
    const point = await pagePoint(page, world.x, world.y);
    await page.mouse.move(point.x, point.y);
    for (const b of wanted.filter((b) => !held.includes(b))) await page.mouse.down({ button: b });
    held = wanted;
    angle += 0.03 + 0.02 * Math.sin(k / 40);
    await page.waitForTimeout(16);
  }
  for (const b of held) await page.mouse.up({ button: b });
}

/// Makes a link with the Link control and reads it back from the clipboard.
async function makeLink(page) {
  await page.click('#link');
  await page.waitForFunction(() => /copied|Copy it/.test(document.getElementById('status').textContent));
  assert.match(await statusOf(page), /It is copied/);
  return page.evaluate(() => navigator.clipboard.readText());
}

/// The particles fluid-headless (the WebAssembly build, under node) prints for `options`:
/// the pass of its report and the floats of its particles, in the page's order.
function runnerParticles(options) {
  const report = execFileSync('node', [join(root, 'build-web', 'fluid-headless.js'), ...options],
    { encoding: 'utf8', maxBuffer: 1 << 26 }).trim().split('\n');
  const [, pass, count] = /^pass (\d+) count (\d+)$/.exec(report[0]);
  const particles = report.slice(1).flatMap((line) => line.trim().split(' ').map(parseHexFloat));
  assert.equal(particles.length, Number(count) * 11);
  return { pass: Number(pass), particles };
}

/// Waits until the replay in `page` is over, and returns the pass it ended at.
async function replayOver(page) {
  await page.waitForFunction(() => /The replay is over at pass \d+/.test(document.getElementById('status').textContent));
  return Number(/over at pass (\d+)/.exec(await statusOf(page))[1]);
}

test('the controls sit under the canvas, Tab reaches each one, and each has a name', async () => {
  const { page, errors } = await open();
  await running(page);
  const names = ['Picture', 'Clip', 'Link', 'Save run', 'Open run'];
  for (const name of names) assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
  assert.equal(await page.getByRole('group', { name: 'Share what you made' }).count(), 1);
  await page.locator('#canvas').focus();
  const reached = [];
  for (let i = 0; i < names.length; ++i) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.textContent));
  }
  assert.deepEqual(reached, names);
  // A phone held either way, a small window and a desktop one: every control on the screen,
  // none over the canvas.
  for (const size of [{ width: 360, height: 740 }, { width: 740, height: 360 }, { width: 320, height: 240 },
    { width: 1280, height: 720 }]) {
    await page.setViewportSize(size);
    const canvas = await page.locator('#canvas').boundingBox();
    for (const name of names) {
      const box = await page.getByRole('button', { name, exact: true }).boundingBox();
      const where = `${size.width}x${size.height}, ${name} at ${JSON.stringify(box)}`;
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width && box.y + box.height <= size.height,
        `${where}: off the screen`);
      assert.ok(box.y >= canvas.y + canvas.height - 0.5, `${where}: over the canvas, which ends at ` +
        `${canvas.y + canvas.height}`);
    }
  }
  assert.deepEqual(errors, []);
});

test('where the browser cannot record, Clip is not offered and Tab passes it by', async () => {
  const { page, errors } = await open(address, { init: [() => { delete window.MediaRecorder; }] });
  await running(page);
  assert.equal(await page.getByRole('button', { name: 'Clip', exact: true }).count(), 0);
  await page.locator('#canvas').focus();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Link');
  assert.deepEqual(errors, []);
});

test('Picture saves the canvas at 960 by 540, whatever the scale, and shows the liquid', async () => {
  // Shown at 480 CSS pixels on a display of 1 device pixel each: half the world's size.
  const { page, errors } = await open(address, { viewport: { width: 480, height: 360 } });
  await running(page, 400);
  const download = page.waitForEvent('download');
  await page.click('#picture');
  const picture = await download;
  assert.match(picture.suggestedFilename(), /^fluid-simulator-\d+\.png$/);
  const png = readFileSync(await picture.path());
  const seen = await page.evaluate(async ({ b64, rulesSource, birth }) => {
    const image = new Image();
    image.src = `data:image/png;base64,${b64}`;
    await image.decode();
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    const g = c.getContext('2d');
    g.drawImage(image, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const { isLiquid } = new Function(`return ${rulesSource};`)()(birth);
    let liquid = 0;
    let opaque = true;
    for (let i = 0; i < d.length; i += 4) {
      if (isLiquid(d[i], d[i + 1], d[i + 2])) ++liquid;
      if (d[i + 3] !== 255) opaque = false;
    }
    return { width: c.width, height: c.height, liquid, opaque };
  }, { b64: png.toString('base64'), rulesSource: liquidRules.toString(), birth: liquidColour });
  assert.equal(seen.width, 960);
  assert.equal(seen.height, 540);
  assert.ok(seen.opaque, 'the picture is not on black');
  assert.ok(seen.liquid > 5000, `only ${seen.liquid} liquid pixels`);
  assert.match(await statusOf(page), /Saved the picture fluid-simulator-\d+\.png/);
  assert.deepEqual(errors, []);
});

/// The clip `download` brings, once the control has ended it: soon (well before a longer
/// limit would end it, however slowly this machine saves it), named for its pass, and the
/// control back at rest.
async function savedClip(page, download) {
  const began = Date.now();
  const clip = await download;
  assert.ok(Date.now() - began < 30000, `the clip ended after ${Date.now() - began} ms`);
  assert.match(clip.suggestedFilename(), /^fluid-simulator-\d+\.(webm|mp4)$/);
  assert.equal(await page.getAttribute('#clip', 'aria-pressed'), 'false');
  assert.equal(await page.locator('#clip').textContent(), 'Clip');
  return clip;
}

test('Clip records the canvas, says so, and its 3 s play back at 960 by 540', async () => {
  const { page, errors } = await open();
  await running(page, 300);
  await page.click('#clip');
  assert.equal(await page.getAttribute('#clip', 'aria-pressed'), 'true');
  assert.match(await page.locator('#clip').textContent(), /^Stop clip 0:0\d$/);
  assert.match(await statusOf(page), /Recording a clip/);
  // Three seconds recorded, by the control's own count, which starts with the first frame
  // drawn: on a busy machine that frame can come a second after the press.
  await page.waitForFunction(() => document.querySelector('#clip').textContent === 'Stop clip 0:03', null,
    { timeout: 60000 });
  const download = page.waitForEvent('download');
  await page.click('#clip');
  const clip = await savedClip(page, download);
  const bytes = readFileSync(await clip.path());
  const played = await page.evaluate(async ({ b64, type }) => {
    const body = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const video = document.createElement('video');
    video.muted = true;
    video.src = URL.createObjectURL(new Blob([body], { type }));
    await new Promise((resolve, reject) => { video.onloadedmetadata = resolve; video.onerror = reject; });
    // A recorder's WebM names no duration: seeking past the end makes the browser find it.
    if (!Number.isFinite(video.duration)) {
      video.currentTime = 1e9;
      await new Promise((resolve) => { video.ondurationchange = () => Number.isFinite(video.duration) && resolve(); });
    }
    // The bright pixels of the frame at `time`, once it is decoded (seeked can come first on
    // a busy machine).
    const litAt = async (time) => {
      video.currentTime = time;
      await new Promise((resolve) => { video.onseeked = resolve; });
      const c = document.createElement('canvas');
      c.width = video.videoWidth;
      c.height = video.videoHeight;
      const g = c.getContext('2d');
      // A busy decoder can hand over an empty frame for a while after the seek: a frame
      // that stays black for two seconds is black.
      let lit = 0;
      for (let tries = 0; tries < 20 && lit === 0; ++tries) {
        if (tries > 0) await new Promise((resolve) => setTimeout(resolve, 100));
        g.drawImage(video, 0, 0);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        for (let i = 0; i < d.length; i += 4) if (d[i + 1] > 128 && d[i + 2] > 128) ++lit;
      }
      return lit;
    };
    const duration = video.duration;
    const middle = await litAt(duration / 2);
    const first = await litAt(0);
    return { width: video.videoWidth, height: video.videoHeight, duration, first, middle };
  }, { b64: bytes.toString('base64'), type: clip.suggestedFilename().endsWith('mp4') ? 'video/mp4' : 'video/webm' });
  assert.equal(played.width, 960);
  assert.equal(played.height, 540);
  // Stopped once the control showed 0:03: three seconds and the click's way to the page.
  assert.ok(played.duration > 2.5 && played.duration < 5, `the clip lasts ${played.duration} s`);
  // A clip begins with a frame the page drew, never with an empty canvas.
  assert.ok(played.first > 5000, `only ${played.first} bright pixels in the clip's first frame`);
  assert.ok(played.middle > 5000, `only ${played.middle} bright pixels half way through the clip`);
  assert.deepEqual(errors, []);
});

test('a clip ends by itself after a minute, and saves what it recorded', async () => {
  // A minute on the page's timers is 2 s here: every other delay is as asked.
  const { page, errors } = await open(address, { init: [() => {
    const setTimer = window.setTimeout;
    window.setTimeout = (f, ms, ...rest) => setTimer(f, ms === 60000 ? 2000 : ms, ...rest);
  }] });
  await running(page, 100);
  const download = page.waitForEvent('download');
  await page.click('#clip');
  const clip = await savedClip(page, download);
  assert.ok(readFileSync(await clip.path()).length > 1000, 'the clip is empty');
  assert.deepEqual(errors, []);
});

test('a link made after a 60 s stir stays within 8 KB and replays the run bit for bit in a fresh profile, ' +
  'and its saved run through fluid-headless prints the same particles', async (t) => {
  const { page, errors } = await open();
  await running(page);
  await stir(page, 3600);
  await noteAtPress(page, 'link');
  await noteAtPress(page, 'save-run');
  const link = await makeLink(page);
  const made = await page.evaluate(() => window.noted.link);
  assert.ok(made.pass >= 3600, `the link was made at pass ${made.pass}`);
  assert.match(await statusOf(page), new RegExp(`replays this run from pass 1 to pass ${made.pass}\\b`));
  t.diagnostic(`a ${made.pass}-pass stir's link: ${link.length} characters`);
  assert.ok(link.length <= 8192, `the link is ${link.length} characters long`);
  assert.ok(link.startsWith(`${address}#run=`), link);

  // Saved: the runner replays it from its header alone.
  const download = page.waitForEvent('download');
  await page.click('#save-run');
  const saved = await download;
  const savedAt = await page.evaluate(() => window.noted['save-run']);
  assert.equal(saved.suggestedFilename(), `fluid-simulator-${savedAt.pass}.txt`);
  const script = join(scratch, saved.suggestedFilename());
  writeFileSync(script, readFileSync(await saved.path()));
  assert.match(readFileSync(script, 'utf8'), new RegExp(`^# seed \\d+ passes ${savedAt.pass}$`, 'm'));
  const runner = runnerParticles(['--input', script]);
  assert.equal(runner.pass, savedAt.pass);
  assert.deepEqual(runner.particles, savedAt.particles, 'the runner printed other particles than the page had');

  // Opened in a profile of its own: the same particles at the link's last pass.
  const other = await open(link);
  await other.page.waitForFunction(() => /^Replaying a shared run/.test(document.getElementById('status').textContent));
  assert.match(await statusOf(other.page), new RegExp(`from pass 1 to pass ${made.pass}, pass for pass`));
  assert.equal(await replayOver(other.page), made.pass);
  const replayed = await other.page.evaluate(() => Array.from(Module.fluidParticles));
  assert.equal(replayed.length, 200 * 11);
  assert.deepEqual(replayed, made.particles, 'the replay has other particles than the page that made the link');
  // Then the pointer is the visitor's, and the run goes on.
  const after = await passesRun(other.page);
  await running(other.page, after + 30);
  assert.deepEqual(errors, []);
  assert.deepEqual(other.errors, []);
});

test('a saved run chosen or dropped on the canvas replays as fluid-headless runs it', async () => {
  const script = join(scratch, 'stir-run.txt');
  writeFileSync(script, `# seed 11 passes 480\n${readFileSync(join(root, 'tests', 'golden', 'stir.input'), 'utf8')}`);
  const runner = runnerParticles(['--input', script]);
  assert.equal(runner.pass, 480);
  for (const way of ['chosen', 'dropped']) {
    const { page, errors } = await open();
    await running(page);
    if (way === 'chosen') {
      const chooser = page.waitForEvent('filechooser');
      await page.click('#open-run');
      await (await chooser).setFiles(script);
    } else {
      await page.evaluate((text) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([text], 'stir-run.txt', { type: 'text/plain' }));
        document.getElementById('canvas').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
          cancelable: true }));
      }, readFileSync(script, 'utf8'));
    }
    await page.waitForFunction(() => /^Replaying stir-run\.txt/.test(document.getElementById('status').textContent));
    assert.equal(await replayOver(page), 480, way);
    const replayed = await page.evaluate(() => Array.from(Module.fluidParticles));
    assert.deepEqual(replayed, runner.particles, `${way}: other particles than the runner's`);
    assert.deepEqual(errors, [], way);
  }
});

test('a long run\'s link holds the liquid and goes on from exactly there; a refused clipboard shows it to copy',
  async () => {
    const { page, errors } = await open(address, { init: [() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
    }] });
    await running(page);
    await stir(page, 200);
    // The page's own rule with a limit so small that any path passes it.
    const made = await page.evaluate(() => {
      const pass = Module._fluidShowParticles(Module.fluidRun);
      const particles = Array.from(Module.fluidParticles);
      return runAddress(100).then((m) => ({ ...m, particles, pass }));
    });
    assert.equal(made.fromState, true);
    // The control with the refused clipboard: the address shown, selected.
    await page.click('#link');
    await page.waitForSelector('#address');
    const shown = await page.evaluate(() => {
      const field = document.getElementById('address');
      return { value: field.value, selected: field.selectionEnd - field.selectionStart, focused: document.activeElement === field };
    });
    assert.ok(shown.value.startsWith(`${address}#run=`) && shown.focused, JSON.stringify(shown));
    assert.equal(shown.selected, shown.value.length);
    assert.match(await statusOf(page), /Copy it from here/);

    const other = await open(made.address);
    await other.page.waitForFunction(() => /^Going on from the liquid/.test(document.getElementById('status').textContent));
    assert.match(await statusOf(other.page), new RegExp(`at pass ${made.pass}, exactly as it was: the liquid is yours`));
    const restored = await other.page.evaluate(() => [Array.from(Module.fluidParticles), Module.fluidPassesRun]);
    assert.deepEqual(restored[0], made.particles, 'the liquid is not the one the link was made from');
    // The pass count goes on from there too: the emitter reads it.
    assert.ok(restored[1] >= made.pass && restored[1] < made.pass + 600, `at pass ${restored[1]}`);
    await running(other.page, made.pass + 30);
    assert.deepEqual(errors, []);
    assert.deepEqual(other.errors, []);
  });

/// `link` with its record's bytes passed through `change` (a Buffer in, a Buffer out).
function withRecord(link, change) {
  const [base, fragment] = link.split('#run=');
  const bytes = gunzipSync(Buffer.from(fragment, 'base64url'));
  return `${base}#run=${gzipSync(change(bytes)).toString('base64url')}`;
}

test('a link cut short, altered or of another version gets its line and a normal run', async () => {
  const { page } = await open();
  await running(page);
  await stir(page, 120);
  const link = await makeLink(page);
  const fragment = link.split('#')[1];
  const middle = Math.floor(fragment.length / 2);
  const swapped = (c) => (c === 'A' ? 'B' : 'A');
  const cases = [
    { what: 'cut short', url: link.slice(0, link.length - Math.floor(fragment.length / 3)),
      says: /This link cannot be replayed: it is cut short or was altered\. The liquid runs as usual\./ },
    { what: 'altered', url: link.slice(0, link.length - middle) + swapped(link.at(-middle)) + link.slice(link.length - middle + 1),
      says: /This link cannot be replayed: it is cut short or was altered\./ },
    { what: 'cut to its mark', url: `${address}#run`, says: /cut short or was altered/ },
    { what: 'of another version', url: withRecord(link, (bytes) => {
      const version = bytes.subarray(5, 5 + bytes[4]);
      version.fill('9'.charCodeAt(0));
      return bytes;
    }), says: /made by another version of Fluid simulator \(9+\), and this one \([\d.]+\) may compute other bits\. The liquid runs as usual\./ },
    { what: 'gzip whole, record cut', url: withRecord(link, (bytes) => bytes.subarray(0, bytes.length - 5)),
      says: /cut short or was altered/ },
  ];
  for (const c of cases) {
    const other = await open(c.url);
    await other.page.waitForFunction(() => /cannot be replayed/.test(document.getElementById('status').textContent));
    assert.match(await statusOf(other.page), c.says, c.what);
    // A normal run: passes go on, and the pointer is the visitor's from the start.
    await running(other.page, 60);
    assert.doesNotMatch(await statusOf(other.page), /Replaying|replay is over/, c.what);
    assert.deepEqual(other.errors, [], c.what);
    await other.context.close();
  }
});

test('a replay link works offline, from the copy the first visit kept', async () => {
  const { page, context, errors } = await open();
  await running(page);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await stir(page, 120);
  await noteAtPress(page, 'link');
  const link = await makeLink(page);
  const made = await page.evaluate(() => window.noted.link);
  await context.setOffline(true);
  const offline = closeWhenDone(await context.newPage());
  await offline.goto(link);
  assert.equal(await replayOver(offline), made.pass);
  assert.deepEqual(await offline.evaluate(() => Array.from(Module.fluidParticles)), made.particles);
  assert.deepEqual(errors, []);
});

test('the page downloads within 150 KB gzipped, and the site holds nothing new to fetch', async (t) => {
  const files = readdirSync(site);
  const page = files.filter((name) => /^index\./.test(name));
  const gzipped = page.reduce((sum, name) => sum + gzipSync(readFileSync(join(site, name)), { level: 9 }).length, 0);
  t.diagnostic(`the page (${page.join(', ')}): ${gzipped} bytes gzipped`);
  assert.ok(gzipped <= 150 * 1024, `${gzipped} bytes gzipped`);
  assert.deepEqual(files.map((name) => name.replace(/\.[0-9a-f]{16}\./, '.')).sort(),
    ['icon-128.png', 'icon-256.png', 'index.html', 'index.js', 'index.wasm', 'manifest.webmanifest',
      'service-worker.js']);
});
