// The offline copy's update path, as a returning visitor meets it: one Chromium profile across
// loads, and a host the test controls that sends what many static hosts send, Last-Modified
// and no Cache-Control, with file dates that make the HTTP cache serve old files. The
// rebuild is build-web/update-tests/next/, the same page with marks of its own in the
// script and in the WebAssembly. Run by script/web-test, after `npm ci` in tests/web/.

import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { closeOpened, closeWhenDone, errorsOf, openProfile, root, site } from './browser.mjs';

afterEach(closeOpened);

const nextSite = join(root, 'build-web', 'update-tests', 'next');
const day = 24 * 3600;  // s
// How long a test waits for what the worker does in the background (a new build fetched and
// checked): far more than it takes, even on a busy machine, and a failing case ends in time.
const updateWait = 120000;  // ms

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

/// A static host on a free port of 127.0.0.1, closed when the test ends. site(prefix, folder,
/// { ages, instead }) serves the folder's files under the path prefix, from then on: each is
/// dated `ages[name]` seconds back (ages.all for the rest, else now), and `instead[name]`,
/// { body, times }, is sent in its place to the next `times` requests. Conditional requests
/// get 304 as usual.
async function startHost() {
  const sites = new Map();
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://host').pathname;
    const prefix = [...sites.keys()].find((p) => path.startsWith(p));
    const served = prefix && sites.get(prefix);
    const name = prefix && (path.slice(prefix.length) || 'index.html');
    const file = served?.files.get(name);
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Last-Modified': file.modified.toUTCString() };
    const since = Date.parse(request.headers['if-modified-since'] ?? '');
    const replaced = served.instead[name];
    if (!replaced?.times && since >= file.modified.getTime()) {
      response.writeHead(304, headers).end();
      return;
    }
    let body = file.body;
    if (replaced?.times > 0) {
      replaced.times -= 1;
      body = replaced.body;
    }
    response.writeHead(200, { ...headers, 'Content-Type': types[extname(name)], 'Content-Length': body.length });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  closeWhenDone({ close: () => new Promise((resolve) => { server.close(resolve); server.closeAllConnections(); }) });
  return {
    address: `http://127.0.0.1:${server.address().port}`,
    site(prefix, folder, { ages = {}, instead = {} } = {}) {
      const now = Math.floor(Date.now() / 1000);
      const files = new Map(readdirSync(folder).map((name) => [name,
        { body: readFileSync(join(folder, name)), modified: new Date((now - (ages[name] ?? ages.all ?? 0)) * 1000) }]));
      sites.set(prefix, { files, instead });
    },
  };
}

/// A copy of the built site with `change` applied to its files, and its service worker
/// written anew by the build's own step; removed when the test ends.
function changedSite(change) {
  const folder = mkdtempSync(join(tmpdir(), 'fluid-site-'));
  closeWhenDone({ close: async () => rmSync(folder, { recursive: true, force: true }) });
  cpSync(site, folder, { recursive: true });
  change(folder);
  const worker = JSON.parse(readFileSync(join(root, 'build-web', 'update-tests', 'write-worker.json'), 'utf8'));
  execFileSync('cmake', [`-DSITE=${folder}`, `-DTEMPLATE=${worker.template}`, `-DPROJECT_VERSION=${worker.version}`,
    '-P', worker.script]);
  return folder;
}

/// Waits until the page runs, says it cannot, or has an error (in `errors`), and resolves to
/// what it shows: whether it runs, the build marks of its script and its WebAssembly ('first'
/// where a build has none), and whether a worker controls it.
async function outcome(page, errors) {
  let watch;
  const erred = new Promise((resolve) => {
    watch = setInterval(() => errors.length > 0 && resolve(), 100);
  });
  await Promise.race([erred, page.waitForFunction(() => (window.Module?.fluidPassesRun ?? 0) > 30 ||
    document.getElementById('status').className === 'failed', null, { polling: 100 })]).finally(() => clearInterval(watch));
  return page.evaluate(() => ({
    runs: (Module.fluidPassesRun ?? 0) > 30 && document.getElementById('status').className !== 'failed',
    script: Module.fluidScriptBuild ?? 'first',
    wasm: Module.fluidWasmBuild ?? 'first',
    controlled: !!navigator.serviceWorker.controller,
  }));
}

/// Opens `url` in a new page of `profile`: the page, its errors, and its outcome.
async function visit(profile, url) {
  const page = await profile.newPage();
  const errors = errorsOf(page);
  await page.goto(url);
  return { page, errors, seen: await outcome(page, errors) };
}

/// Waits until the worker of `page`'s scope is active, that is, has kept its build.
async function kept(page) {
  const active = await page.evaluate((wait) => Promise.race([navigator.serviceWorker.ready.then(() => true),
    new Promise((resolve) => setTimeout(() => resolve(false), wait))]), updateWait);
  assert.ok(active, 'no worker has kept the site');
}

/// The page's "A new version is ready: reload", once the new build has been fetched and checked.
async function offered(page) {
  const button = page.locator('#status #reload');
  await button.waitFor({ timeout: updateWait });
  assert.equal(await page.locator('#status').textContent(), 'A new version is ready: reload');
  // While a page of the old build is open the new one waits, so no page gets files of both.
  assert.ok(await page.evaluate(async () => !!(await navigator.serviceWorker.getRegistration())?.waiting),
    'the new build took over under an open page');
  return button;
}

/// Clicks the offer on the page `visited` and resolves to the outcome of the load it reloads
/// into.
async function takeOffer({ page, errors }) {
  const button = await offered(page);
  await Promise.all([page.waitForEvent('load', { timeout: updateWait }), button.click()]);
  return outcome(page, errors);
}

/// Waits until the new build has taken over in the background, as it does once no page of the
/// old one is open: the registration's waiting worker has become its active one. (With no
/// worker running, nothing is under way, and the next visit shows what was decided.)
async function takenOver(profile) {
  const deadline = Date.now() + updateWait;
  while (Date.now() < deadline) {
    const workers = profile.serviceWorkers();
    if (workers.length === 0) return;
    for (const worker of workers) {
      const done = await worker.evaluate(() => self.registration.waiting === null &&
        self.registration.active?.state === 'activated').catch(() => false);
      if (done) return;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail('the new build did not take over once every page was closed');
}

/// The names of the caches on the page's origin.
const cacheNames = (page) => page.evaluate(() => caches.keys());

const first = { runs: true, script: 'first', wasm: 'first' };
const next = { runs: true, script: 'next', wasm: 'next' };
const pick = ({ runs, script, wasm }) => ({ runs, script, wasm });

// A returning visitor after a rebuild: the load after it still runs the old build, whole, and
// offers the new one; the new build runs on the next load, whether the offer is taken or every
// page of the site is closed first. The dates are those under which the HTTP cache served old
// files to a worker that did not look past it: all of them, or the old script with new
// WebAssembly, which then failed to link on every load.
const rebuilds = [
  { dates: 'every old file a day old', ages: { all: day }, arrives: 'by the offer' },
  { dates: 'the old script a day old, the old WebAssembly 30 s', ages: { all: day, 'index.wasm': 30 },
    arrives: 'on a visit after every page was closed' },
];
for (const { dates, ages, arrives } of rebuilds) {
  test(`after a rebuild (${dates}), the new build runs whole on the second load, ${arrives}`, async () => {
    const host = await startHost();
    host.site('/', site, { ages });
    const profile = await openProfile();
    const before = await visit(profile, `${host.address}/`);
    assert.deepEqual(pick(before.seen), first, 'the first visit');
    await kept(before.page);
    await before.page.reload();
    assert.deepEqual(await outcome(before.page, before.errors), { ...first, controlled: true }, 'the kept copy');
    await before.page.close();

    host.site('/', nextSite);
    const after = await visit(profile, `${host.address}/`);
    assert.deepEqual(pick(after.seen), first, 'the first load after the rebuild runs the old build');
    if (arrives === 'by the offer') {
      assert.deepEqual(pick(await takeOffer(after)), next, 'the load the offer reloads into');
    } else {
      await offered(after.page);
      await after.page.close();
      await takenOver(profile);
      const again = await visit(profile, `${host.address}/`);
      assert.deepEqual(pick(again.seen), next, 'the visit after every page was closed');
      assert.deepEqual(again.errors, []);
    }
    await profile.setOffline(true);
    const offline = await visit(profile, `${host.address}/`);
    assert.deepEqual(pick(offline.seen), next, 'offline, the kept copy is the new build');
    assert.deepEqual([...before.errors, ...after.errors, ...offline.errors], []);
  });
}

test('a change of the page alone reaches a returning visitor', async () => {
  const host = await startHost();
  host.site('/', site, { ages: { all: day } });
  const profile = await openProfile();
  const before = await visit(profile, `${host.address}/`);
  await kept(before.page);
  const [keptBefore] = await cacheNames(before.page);
  await before.page.close();

  const mark = '<meta name="fluid-test-build" content="retitled">';
  host.site('/', changedSite((folder) => {
    const page = join(folder, 'index.html');
    writeFileSync(page, readFileSync(page, 'utf8').replace('<meta charset="utf-8">', `<meta charset="utf-8">${mark}`));
  }));
  const after = await visit(profile, `${host.address}/`);
  assert.equal(after.seen.controlled, true);
  assert.deepEqual(pick(await takeOffer(after)), first);
  assert.equal(await after.page.locator('meta[name=fluid-test-build]').count(), 1, 'the changed page');
  // A build of its own, kept under a name of its own, not over the copy a page may be reading.
  const keptAfter = await cacheNames(after.page);
  assert.equal(keptAfter.length, 1);
  assert.notEqual(keptAfter[0], keptBefore, 'the changed build is kept under the old name');
  assert.deepEqual(after.errors, []);
});

// A download cut short or empty, but sent with status 200, to the page and to the worker (the
// first two requests), and whole from then on: the kept copy must not be made of it.
const brokenDownloads = [
  { download: 'cut short at 13,000 bytes', body: (whole) => whole.subarray(0, 13000) },
  { download: 'empty', body: () => Buffer.alloc(0) },
];
for (const { download, body } of brokenDownloads) {
  test(`a WebAssembly download ${download} is not kept, and the page recovers`, async () => {
    const wasm = readFileSync(join(site, 'index.wasm'));
    const host = await startHost();
    host.site('/', site, { ages: { all: day }, instead: { 'index.wasm': { body: body(wasm), times: 2 } } });
    const profile = await openProfile();
    let load = await visit(profile, `${host.address}/`);
    let loads = 1;
    for (; !load.seen.runs && loads < 4; ++loads) {
      await load.page.close();
      load = await visit(profile, `${host.address}/`);
    }
    assert.equal(load.seen.runs, true, `the page still fails after ${loads} loads`);
    const { page } = load;
    await kept(page);
    const keptSize = await page.evaluate(async () =>
      (await (await caches.match('index.wasm')).arrayBuffer()).byteLength);
    assert.equal(keptSize, wasm.length, 'the kept WebAssembly');
    await page.close();
    await profile.setOffline(true);
    assert.deepEqual(pick((await visit(profile, `${host.address}/`)).seen), first, 'offline');
  });
}

test('two copies of the site on one origin both work offline, each after its own update', async () => {
  // Dated now, the files are stale in the HTTP cache at once: offline, only a kept copy serves.
  const host = await startHost();
  host.site('/game/', site);
  host.site('/other/', site);
  const profile = await openProfile();
  for (const copy of ['game', 'other']) {
    const { page } = await visit(profile, `${host.address}/${copy}/`);
    await kept(page);
    await page.close();
  }
  // The update of one copy replaces that copy's build only.
  host.site('/other/', nextSite);
  const other = await visit(profile, `${host.address}/other/`);
  assert.deepEqual(pick(await takeOffer(other)), next);
  await other.page.close();

  await profile.setOffline(true);
  assert.deepEqual(pick((await visit(profile, `${host.address}/game/`)).seen), first, '/game/ offline');
  assert.deepEqual(pick((await visit(profile, `${host.address}/other/`)).seen), next, '/other/ offline');
});

test("an update removes this site's older build and leaves another application's cache", async () => {
  const host = await startHost();
  host.site('/', site, { ages: { all: day } });
  const profile = await openProfile();
  const before = await visit(profile, `${host.address}/`);
  await before.page.evaluate(async () => (await caches.open('another application')).put('/theirs', new Response('kept')));
  await kept(before.page);
  await before.page.close();

  host.site('/', nextSite);
  const after = await visit(profile, `${host.address}/`);
  assert.deepEqual(pick(await takeOffer(after)), next);
  const names = await cacheNames(after.page);
  assert.equal(names.filter((name) => name.startsWith('fluid-simulator / ')).length, 1, `caches: ${names}`);
  assert.ok(names.includes('another application'), `caches: ${names}`);
  assert.equal(await after.page.evaluate(async () => (await caches.match('/theirs'))?.text()), 'kept');
});
