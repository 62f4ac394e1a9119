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
import { gzipSync } from 'node:zlib';
import { extname, join } from 'node:path';
import { closeOpened, closeWhenDone, errorsOf, openProfile, root, site } from './browser.mjs';

afterEach(closeOpened);

const nextSite = join(root, 'build-web', 'update-tests', 'next');
// The files of a build named by their content, by what they are.
const kinds = { script: /^index\.[0-9a-f]{16}\.js$/, wasm: /^index\.[0-9a-f]{16}\.wasm$/,
  manifest: /^manifest\.[0-9a-f]{16}\.webmanifest$/, 'icon-256': /^icon-256\.[0-9a-f]{16}\.png$/ };
/// The name of the file of `kind` in the site `folder`.
const nameIn = (folder, kind) => readdirSync(folder).find((name) => kinds[kind].test(name));
const day = 24 * 3600;  // s
// How long a test waits for what the worker does in the background (a new build fetched and
// checked): far more than it takes, even on a busy machine, and a failing case ends in time.
const updateWait = 120000;  // ms

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

/// A static host on a free port of 127.0.0.1, closed when the test ends, that behaves as
/// plain hosts and CDNs do: Last-Modified and no Cache-Control, 304 for a conditional request,
/// 206 for a range. host.site(prefix, folder, options) serves the folder's files under the path
/// prefix from then on; the options, each by file name:
///   ages[name]     the file is dated that many seconds back (ages.all for the rest; else now);
///   instead[name]  { body, times }: sent in its place to the next `times` requests;
///   fails[name]    answered with that status every time, or 'cut' for a connection that ends
///                  half way through the file, as a host that goes down;
///   headers        sent with every file (a CDN's Vary, say); gzip: bodies gzipped for a
///                  browser that accepts it, with Content-Encoding and Vary: Accept-Encoding.
/// host.hold(path) answers `path` only once released: { reached, release }. Anything else: 404,
/// and 204 for /nothing.
async function startHost() {
  const sites = new Map();
  const holds = new Map();
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://host').pathname;
    const hold = holds.get(path);
    if (hold) {
      hold.reach();
      hold.released.then(() => response.writeHead(200, { 'Content-Type': 'text/plain' }).end('released'));
      return;
    }
    const prefix = [...sites.keys()].find((p) => path.startsWith(p));
    const served = prefix && sites.get(prefix);
    const name = prefix && (path.slice(prefix.length) || 'index.html');
    const file = served?.files.get(name);
    if (!file) {
      response.writeHead(path === '/nothing' ? 204 : 404).end();
      return;
    }
    const fault = served.fails[name];
    if (typeof fault === 'number') {
      response.writeHead(fault).end();
      return;
    }
    const headers = { 'Last-Modified': file.modified.toUTCString(), ...served.headers };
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
    const range = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range ?? '');
    if (range) {
      const [from, to] = [Number(range[1]), Math.min(Number(range[2]), body.length - 1)];
      response.writeHead(206, { ...headers, 'Content-Range': `bytes ${from}-${to}/${body.length}` });
      response.end(body.subarray(from, to + 1));
      return;
    }
    if (served.gzip && /gzip/.test(request.headers['accept-encoding'] ?? '')) {
      body = gzipSync(body);
      headers['Content-Encoding'] = 'gzip';
      headers.Vary = [headers.Vary, 'Accept-Encoding'].filter(Boolean).join(', ');
    }
    response.writeHead(200, { ...headers, 'Content-Type': types[extname(name)], 'Content-Length': body.length });
    if (fault === 'cut') {
      response.write(body.subarray(0, body.length >> 1), () => response.destroy());
      return;
    }
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  closeWhenDone({ close: () => new Promise((resolve) => {
    for (const hold of holds.values()) hold.release();
    server.close(resolve);
    server.closeAllConnections();
  }) });
  return {
    address: `http://127.0.0.1:${server.address().port}`,
    site(prefix, folder, { ages = {}, instead = {}, fails = {}, headers = {}, gzip = false } = {}) {
      const now = Math.floor(Date.now() / 1000);
      const files = new Map(readdirSync(folder).map((name) => [name,
        { body: readFileSync(join(folder, name)), modified: new Date((now - (ages[name] ?? ages.all ?? 0)) * 1000) }]));
      sites.set(prefix, { files, instead, fails, headers, gzip });
    },
    hold(path) {
      let reach;
      let release;
      const reached = new Promise((resolve) => { reach = resolve; });
      const released = new Promise((resolve) => { release = resolve; });
      holds.set(path, { reach, released, release });
      return { reached, release };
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

/// Waits until the page runs, says it cannot, or has an error (in `errors`, unless `allowed`
/// matches it), and resolves to what it shows: whether it runs, the build marks of its script and its WebAssembly ('first'
/// where a build has none), and whether a worker controls it.
async function outcome(page, errors, { allowed = /^$/ } = {}) {
  let watch;
  const erred = new Promise((resolve) => {
    watch = setInterval(() => errors.some((e) => !allowed.test(e)) && resolve(), 100);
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
async function visit(profile, url, options) {
  const page = await profile.newPage();
  const errors = errorsOf(page);
  await page.goto(url);
  return { page, errors, seen: await outcome(page, errors, options) };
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
async function takeOffer({ page, errors }, options) {
  const button = await offered(page);
  await Promise.all([page.waitForEvent('load', { timeout: updateWait }), button.click()]);
  return outcome(page, errors, options);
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
/// The builds kept at the scope '/' (beside them is the record of which page runs which).
const keptBuilds = async (page) => (await cacheNames(page)).filter((name) => /^fluid-simulator \/ [\d.]+-[0-9a-f]{16}$/.test(name));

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
  { dates: 'the old script a day old, the old WebAssembly 30 s', ages: { all: day, [nameIn(site, 'wasm')]: 30 },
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
  const [keptBefore] = await keptBuilds(before.page);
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
  const keptAfter = await keptBuilds(after.page);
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
    const wasmName = nameIn(site, 'wasm');
    const wasm = readFileSync(join(site, wasmName));
    const host = await startHost();
    host.site('/', site, { ages: { all: day }, instead: { [wasmName]: { body: body(wasm), times: 2 } } });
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
    const keptSize = await page.evaluate(async (name) =>
      (await (await caches.match(name)).arrayBuffer()).byteLength, wasmName);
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
  assert.equal((await keptBuilds(after.page)).length, 1, `caches: ${names}`);
  assert.ok(names.includes('another application'), `caches: ${names}`);
  assert.equal(await after.page.evaluate(async () => (await caches.match('/theirs'))?.text()), 'kept');
});

/// Waits until the update the page's worker tries next has ended: resolves to 'kept' when
/// the new build was kept (it waits, or has taken over), 'failed' when its install failed.
const updateEnds = (page) => page.evaluate(async () => {
  const registration = await navigator.serviceWorker.getRegistration();
  return new Promise((resolve) => {
    const watch = (worker) => worker?.addEventListener('statechange', () => {
      if (worker.state === 'redundant') resolve('failed');
      if (worker.state === 'installed' || worker.state === 'activated') resolve('kept');
    });
    watch(registration.installing);
    registration.addEventListener('updatefound', () => watch(registration.installing));
    registration.update().catch(() => resolve('failed'));
  });
});

/// A returning visitor: a host serving `folder` at '/' (host.site's `options`), and a profile
/// whose first visit there has kept the site, its page closed since.
async function returningVisitor(folder, options) {
  const host = await startHost();
  host.site('/', folder, options);
  const profile = await openProfile();
  const { page } = await visit(profile, `${host.address}/`);
  await kept(page);
  await page.close();
  return { host, profile };
}

// The race on the offer: a tab of the old build whose page has arrived, held by the test
// before it runs a script, while the visitor takes the offer in another tab. The
// loading tab must get its own build's script and WebAssembly, not the new build's.
test('a tab of the old build still loading when the offer is taken elsewhere runs its own build, whole', async () => {
  // Dated now, the old files are stale in the HTTP cache at once: only a kept copy has them.
  const { host, profile } = await returningVisitor(site);

  host.site('/', nextSite);
  const offering = await visit(profile, `${host.address}/`);
  const button = await offered(offering.page);
  // The loading tab stops before it runs any script: its page has arrived, its WebAssembly is
  // still to be asked for.
  const loading = await profile.newPage();
  const loadingErrors = errorsOf(loading);
  const debug = await profile.newCDPSession(loading);
  await debug.send('Debugger.enable');
  const { breakpointId } = await debug.send('Debugger.setInstrumentationBreakpoint',
    { instrumentation: 'beforeScriptExecution' });
  const paused = new Promise((resolve) => debug.once('Debugger.paused', resolve));
  const loaded = loading.goto(`${host.address}/`);
  await paused;
  await Promise.all([offering.page.waitForEvent('load', { timeout: updateWait }), button.click()]);
  assert.deepEqual(pick(await outcome(offering.page, offering.errors)), next, 'the tab that took the offer');
  await debug.send('Debugger.removeBreakpoint', { breakpointId });
  await debug.send('Debugger.resume');
  await loaded;
  assert.deepEqual(pick(await outcome(loading, loadingErrors)), first, 'the tab that was loading');
  assert.deepEqual([...offering.errors, ...loadingErrors], []);
});

// What the page runs without never holds an update back: kept when it arrives, else later.
// The browser says it could not load the file, and that is all.
const missing = /^(Failed to load resource|Manifest)/;
for (const kind of ['icon-256', 'manifest']) {
  test(`a host without the ${kind} still gives an offline copy and its updates, and the ${kind} once it has it`, async () => {
    const { host, profile } = await returningVisitor(site, { fails: { [nameIn(site, kind)]: 404 } });
    await profile.setOffline(true);
    // Offline, the file the host never had fails to load, and nothing else.
    const offline = await visit(profile, `${host.address}/`, { allowed: missing });
    assert.deepEqual(pick(offline.seen), first, 'offline');
    await profile.setOffline(false);

    host.site('/', nextSite, { fails: { [nameIn(nextSite, kind)]: 404 } });
    const after = await visit(profile, `${host.address}/`);
    // Online, the file the host does not have fails to load, and nothing else.
    assert.deepEqual(pick(await takeOffer(after, { allowed: missing })), next, 'the update');
    host.site('/', nextSite);
    const name = nameIn(nextSite, kind);
    await after.page.reload();
    const arrived = await after.page.waitForFunction((file) => caches.match(file).then(Boolean), name,
      { polling: 200, timeout: updateWait }).then(() => true, () => false);
    assert.ok(arrived, `${name} was not kept once the host had it`);
    assert.deepEqual(after.errors.filter((e) => !missing.test(e)), []);
  });
}

// A CDN's Vary, with gzipped files: the kept copy matches whatever the browser sends.
for (const vary of ['Accept-Encoding, User-Agent', '*']) {
  test(`a host that sends Vary: ${vary} gives an offline copy and whole updates`, async () => {
    const host = await startHost();
    host.site('/', site, { ages: { all: day }, headers: { Vary: vary }, gzip: true });
    const profile = await openProfile();
    const before = await visit(profile, `${host.address}/`);
    await kept(before.page);
    await before.page.close();
    await profile.setOffline(true);
    assert.deepEqual(pick((await visit(profile, `${host.address}/`)).seen), first, 'offline');
    await profile.setOffline(false);

    host.site('/', nextSite, { headers: { Vary: vary }, gzip: true });
    const after = await visit(profile, `${host.address}/`);
    assert.deepEqual(pick(after.seen), first, 'the first load after the rebuild');
    assert.deepEqual(pick(await takeOffer(after)), next, 'the load the offer reloads into');
    await profile.setOffline(true);
    const offline = await visit(profile, `${host.address}/`);
    assert.deepEqual(pick(offline.seen), next, 'offline after the update');
    assert.deepEqual([...before.errors, ...after.errors, ...offline.errors], []);
  });
}

// A new build that does not arrive whole is not kept: the visitor stays on the old one, whole,
// online and offline, and gets the new one once the host has it.
const badUpdates = [
  { host: 'answers 404 for the WebAssembly', fails: (s) => ({ [nameIn(s, 'wasm')]: 404 }) },
  { host: 'answers 500 for the script', fails: (s) => ({ [nameIn(s, 'script')]: 500 }) },
  { host: 'goes down half way through the WebAssembly', fails: (s) => ({ [nameIn(s, 'wasm')]: 'cut' }) },
  { host: 'sends a cut WebAssembly', instead: (s) => ({ [nameIn(s, 'wasm')]:
    { body: readFileSync(join(s, nameIn(s, 'wasm'))).subarray(0, 13000), times: 1000 } }) },
  { host: 'sends the old WebAssembly under the new name', instead: (s) => ({ [nameIn(s, 'wasm')]:
    { body: readFileSync(join(site, nameIn(site, 'wasm'))), times: 1000 } }) },
];
for (const bad of badUpdates) {
  test(`an update from a host that ${bad.host} leaves the visitor on the old build, whole`, async () => {
    const { host, profile } = await returningVisitor(site, { ages: { all: day } });

    host.site('/', nextSite, { fails: bad.fails?.(nextSite), instead: bad.instead?.(nextSite) });
    const after = await visit(profile, `${host.address}/`);
    assert.deepEqual(pick(after.seen), first, 'online');
    assert.equal(await updateEnds(after.page), 'failed', 'the broken build was kept');
    assert.equal(await after.page.locator('#status #reload').count(), 0, 'an update was offered');
    await after.page.close();
    await profile.setOffline(true);
    assert.deepEqual(pick((await visit(profile, `${host.address}/`)).seen), first, 'offline');
    await profile.setOffline(false);
    host.site('/', nextSite);
    assert.deepEqual(pick(await takeOffer(await visit(profile, `${host.address}/`))), next, 'once the host has it');
  });
}

// A new visitor on a host half way through an upload: a page and script of one build and no
// WebAssembly, or another build's, under the name the script asks for. The page says so.
const halfUploads = [
  { upload: 'the WebAssembly not there yet', fails: (s) => ({ [nameIn(s, 'wasm')]: 404 }) },
  { upload: 'the script not there yet', fails: (s) => ({ [nameIn(s, 'script')]: 404 }) },
  { upload: 'the WebAssembly of the build before', instead: (s) => ({ [nameIn(s, 'wasm')]:
    { body: readFileSync(join(site, nameIn(site, 'wasm'))), times: 1000 } }) },
];
for (const half of halfUploads) {
  test(`a page with ${half.upload} shows the failure and what to do`, async () => {
    const host = await startHost();
    host.site('/', nextSite, { fails: half.fails?.(nextSite), instead: half.instead?.(nextSite) });
    const profile = await openProfile();
    const { page, seen } = await visit(profile, `${host.address}/`);
    assert.equal(seen.runs, false, 'it runs');
    await page.waitForFunction(() => document.getElementById('status').className === 'failed');
    assert.match(await page.locator('#status').textContent(), /Reload the page/);
  });
}

test("the previous release's visitor gets this build, and its old copy is deleted", async () => {
  // The previous release's worker, over a site with the files it lists.
  const previous = mkdtempSync(join(tmpdir(), 'fluid-previous-'));
  closeWhenDone({ close: async () => rmSync(previous, { recursive: true, force: true }) });
  cpSync(site, previous, { recursive: true });
  cpSync(join(root, 'tests', 'web', 'previous-release', 'service-worker.js'), join(previous, 'service-worker.js'));
  for (const [name, kind] of [['index.js', 'script'], ['index.wasm', 'wasm'], ['manifest.webmanifest', 'manifest'],
    ['icon-256.png', 'icon-256']]) cpSync(join(site, nameIn(site, kind)), join(previous, name));
  cpSync(join(root, 'data', 'icons', '128.png'), join(previous, 'icon-128.png'));
  const host = await startHost();
  host.site('/', previous, { ages: { all: day } });
  const profile = await openProfile();
  const before = await visit(profile, `${host.address}/`);
  await kept(before.page);
  assert.ok((await cacheNames(before.page)).includes('fluid-simulator-1.0.0-3f6c2a9e81d04b57'));
  await before.page.close();

  host.site('/', nextSite);
  const after = await visit(profile, `${host.address}/`);
  assert.deepEqual(pick(await takeOffer(after)), next, 'the update');
  const names = await cacheNames(after.page);
  assert.ok(!names.some((name) => name.startsWith('fluid-simulator-')), `caches: ${names}`);
  await after.page.close();
  await profile.setOffline(true);
  assert.deepEqual(pick((await visit(profile, `${host.address}/`)).seen), next, 'offline');
});

// A navigation in the site whose page never comes (a 204) holds nothing: once the last page
// of the old build is closed, the new build takes over at once. (Held, it would wait a minute.)
test('a navigation that never arrives does not hold back a waiting build', async () => {
  const { host, profile } = await returningVisitor(site, { ages: { all: day } });

  host.site('/', nextSite);
  const after = await visit(profile, `${host.address}/`);
  await offered(after.page);
  await after.page.evaluate(() => { location.href = '/nothing'; });
  await after.page.waitForTimeout(500);
  await after.page.close();
  const closed = Date.now();
  await takenOver(profile);
  const waited = (Date.now() - closed) / 1000;
  assert.ok(waited < 20, `the new build took over ${waited} s after the last page closed`);
});

test('a range request goes to the host', async () => {
  const host = await startHost();
  host.site('/', site);
  const profile = await openProfile();
  const { page } = await visit(profile, `${host.address}/`);
  await kept(page);
  await page.reload();
  const answer = await page.evaluate(async (name) => {
    const response = await fetch(name, { headers: { Range: 'bytes=0-99' } });
    return { status: response.status, length: (await response.arrayBuffer()).byteLength };
  }, nameIn(site, 'wasm'));
  assert.deepEqual(answer, { status: 206, length: 100 });
});
