// The offline copy's update path, as a returning visitor meets it: one Chromium profile across
// loads, and a host the test controls that sends what many static hosts send, Last-Modified
// and no Cache-Control, with file dates that make the HTTP cache serve old files. The
// rebuild is build-web/update-tests/next/, the same page with marks of its own in the
// script and in the WebAssembly. Run by script/web-test, after `npm ci` in tests/web/.

import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { closeOpened, closeWhenDone, errorsOf, openProfile, root, site } from './browser.mjs';
import { cacheNames, cameTrue, changedSite, day, first, kept, keptBuilds, keptFirstVisit, nameIn, next, nextSite, offered, outcome, pick, returningVisitor, startHost, takeOffer, takenOver, updateEnds, updateWait, visit } from './visitor.mjs';

afterEach(closeOpened);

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
  const { host, profile, visited: before } = await keptFirstVisit(site, { ages: { all: day } });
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
  const loading = await holdBeforeItsScript(profile, `${host.address}/`);
  await Promise.all([offering.page.waitForEvent('load', { timeout: updateWait }), button.click()]);
  assert.deepEqual(pick(await outcome(offering.page, offering.errors)), next, 'the tab that took the offer');
  await loading.resume();
  assert.deepEqual(pick(await outcome(loading.page, loading.errors)), first, 'the tab that was loading');
  assert.deepEqual([...offering.errors, ...loading.errors], []);
});

// The clean-up deletes the builds no page uses. A tab of the old build, open or still
// loading, keeps that build whole while the new build takes over in another tab and clears
// what it takes for unused; once the tab is closed, the next clean-up deletes the old build.
for (const tab of ['open', 'still loading']) {
  test(`a tab of the old build ${tab} keeps that build through the clean-up, and only while it is there`, async () => {
    const { host, profile } = await returningVisitor(site);
    const old = tab === 'open' ? await visit(profile, `${host.address}/`) : null;
    host.site('/', nextSite);
    const offering = await visit(profile, `${host.address}/`);
    const button = await offered(offering.page);
    let loading = null;
    if (tab === 'still loading') {
      loading = await holdBeforeItsScript(profile, `${host.address}/`);
    }
    await Promise.all([offering.page.waitForEvent('load', { timeout: updateWait }), button.click()]);
    assert.deepEqual(pick(await outcome(offering.page, offering.errors)), next, 'the tab that took the offer');
    const oldFiles = [nameIn(site, 'script'), nameIn(site, 'wasm')];
    const keptOld = () => offering.page.evaluate(async (names) =>
      (await Promise.all(names.map((name) => caches.match(name)))).every(Boolean), oldFiles);

    await cleanUp(profile);
    assert.equal(await keptOld(), true, `the old build was deleted under a tab ${tab}`);
    if (loading) {
      await loading.resume();
      assert.deepEqual(pick(await outcome(loading.page, loading.errors)), first, 'the tab that was loading');
    }
    await (old ?? loading).page.close();
    await cleanUp(profile);
    assert.equal(await keptOld(), false, 'the old build is still kept with no tab of it open');
    assert.equal((await keptBuilds(offering.page)).length, 1);
  });
}

/// Opens `url` in a new page of `profile` and holds it before it runs any script: its page
/// has arrived, its script and WebAssembly are still to be asked for. Resolves to the page,
/// its errors and resume(), which lets it go on.
async function holdBeforeItsScript(profile, url) {
  const page = await profile.newPage();
  const errors = errorsOf(page);
  const debug = await profile.newCDPSession(page);
  await debug.send('Debugger.enable');
  const { breakpointId } = await debug.send('Debugger.setInstrumentationBreakpoint',
    { instrumentation: 'beforeScriptExecution' });
  const paused = new Promise((resolve) => debug.once('Debugger.paused', resolve));
  const loaded = page.goto(url);
  await paused;
  return { page, errors, async resume() {
    await debug.send('Debugger.removeBreakpoint', { breakpointId });
    await debug.send('Debugger.resume');
    await loaded;
  } };
}

/// Runs the clean-up of the active worker of `profile` and waits until it has ended.
async function cleanUp(profile) {
  for (const worker of profile.serviceWorkers()) {
    const active = await worker.evaluate(() => self.serviceWorker?.state === 'activated').catch(() => false);
    if (active) {
      await worker.evaluate(() => removeUnusedBuilds());
      return;
    }
  }
  assert.fail('no active worker to clean up');
}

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
    const arrived = await cameTrue(after.page, (file) => caches.match(file).then(Boolean), name);
    assert.ok(arrived, `${name} was not kept once the host had it`);
    assert.deepEqual(after.errors.filter((e) => !missing.test(e)), []);
  });
}

// A CDN's Vary, with gzipped files: the kept copy matches whatever the browser sends.
for (const vary of ['Accept-Encoding, User-Agent', '*']) {
  test(`a host that sends Vary: ${vary} gives an offline copy and whole updates`, async () => {
    const { host, profile, visited: before } =
      await keptFirstVisit(site, { ages: { all: day }, headers: { Vary: vary }, gzip: true });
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
// WebAssembly, or another build's, under the name the script asks for; or, on a host that
// answers a missing path with its index page, the new page up and its script or WebAssembly
// not yet. The page says so.
const withoutFile = (kind) => () => changedSite((folder) => rmSync(join(folder, nameIn(folder, kind))));
const halfUploads = [
  { upload: 'the WebAssembly not there yet', fails: (s) => ({ [nameIn(s, 'wasm')]: 404 }), says: /Reload the page/ },
  { upload: 'the script not there yet', fails: (s) => ({ [nameIn(s, 'script')]: 404 }), says: /Reload the page/ },
  { upload: 'the WebAssembly of the build before', instead: (s) => ({ [nameIn(s, 'wasm')]:
    { body: readFileSync(join(site, nameIn(site, 'wasm'))), times: 1000 } }), says: /Reload the page/ },
  { upload: 'the script not there yet, on a host that answers with its index page', folder: withoutFile('script'),
    fallback: 'index.html', says: /script \(index\.[0-9a-f]{16}\.js\), so the site may be in the middle of an update\. Try again in a minute/ },
  { upload: 'the WebAssembly not there yet, on a host that answers with its index page', folder: withoutFile('wasm'),
    fallback: 'index.html', says: /WebAssembly \(index\.[0-9a-f]{16}\.wasm\), so the site may be in the middle of an update\. Try again in a minute/ },
];
for (const half of halfUploads) {
  test(`a page with ${half.upload} shows the failure and what to do`, async () => {
    const host = await startHost();
    const folder = half.folder?.() ?? nextSite;
    host.site('/', folder, { fails: half.fails?.(folder), instead: half.instead?.(folder), fallback: half.fallback });
    const profile = await openProfile();
    const { page, seen } = await visit(profile, `${host.address}/`, { allowed: /./ });
    assert.equal(seen.runs, false, 'it runs');
    await page.waitForFunction(() => document.getElementById('status').className === 'failed');
    const text = await page.locator('#status').textContent();
    assert.match(text, half.says);
    // The server's settings are not what is wrong.
    assert.doesNotMatch(text, /send \.js files|which browsers do not run/);
  });
}

// A first visit whose connection is lost while the program loads: the page says so and, once
// the files arrive, starts by itself. The host's connection drops half way through the script
// while the browser stays online (the page tries again on its own), or the browser goes
// offline with part of the script arrived (which Chromium still lets arrive whole: the
// WebAssembly's request is the one refused) and back online.
const lostConnections = [
  { lost: "the host's connection drops half way through the script", cut: true },
  { lost: 'the browser goes offline while the script arrives', offline: true },
];
for (const { lost, cut, offline } of lostConnections) {
  test(`a first visit where ${lost} starts once the connection is back`, async () => {
    const host = await startHost();
    const script = nameIn(site, 'script');
    host.site('/', site, { fails: cut ? { [script]: 'cut' } : {} });
    const profile = await openProfile();
    const page = await profile.newPage();
    const errors = errorsOf(page);
    // Slow enough to go offline with part of the script arrived: 50 KB/s, 100 ms each way;
    // offline and back through the same session, whose conditions are the page's.
    const cdp = offline && await profile.newCDPSession(page);
    const link = (isOffline) => cdp.send('Network.emulateNetworkConditions',
      { offline: isOffline, latency: 100, downloadThroughput: 50000, uploadThroughput: 50000 });
    if (offline) {
      await cdp.send('Network.enable');
      await link(false);
      await page.goto(`${host.address}/`, { waitUntil: 'commit' });
      await page.waitForFunction(() => /^Loading the program: [1-9]\d* of/.test(document.getElementById('status')?.textContent),
        null, { polling: 50 });
      await link(true);
    } else {
      await page.goto(`${host.address}/`);
    }
    const status = page.locator('#status');
    // The page's word on it: the connection's line, or a failure.
    await page.waitForFunction(() => /connection was lost/.test(document.getElementById('status')?.textContent) ||
      document.getElementById('status')?.className === 'failed', null, { polling: 100 });
    assert.match(await status.textContent(), /^The network connection was lost while the program was loading\. It will start by itself when the connection is back\.$/);
    assert.notEqual(await status.getAttribute('class'), 'failed', 'the page gave up');

    if (cut) host.site('/', site);
    if (offline) await link(false);
    const seen = await outcome(page, errors, { allowed: /./ });
    assert.deepEqual(pick(seen), first, 'once the connection is back');
    assert.match(await status.textContent(), /^Hold the left button/);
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
  const { host, profile, visited: before } = await keptFirstVisit(previous, { ages: { all: day } });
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
  const { host, profile, visited: { page } } = await keptFirstVisit(site);
  await page.reload();
  const answer = await page.evaluate(async (name) => {
    const response = await fetch(name, { headers: { Range: 'bytes=0-99' } });
    return { status: response.status, length: (await response.arrayBuffer()).byteLength };
  }, nameIn(site, 'wasm'));
  assert.deepEqual(answer, { status: 206, length: 100 });
});
