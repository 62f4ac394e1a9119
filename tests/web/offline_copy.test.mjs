// The offline copy as an adversarial visitor meets it: rollbacks, a neighbour on the origin
// that clears every cache, a browser short of storage, a host with its old dates, an upload in
// progress under the hosting advice, and addresses a host serves oddly. After each, a visitor
// offline sees a running build, or the worker's own page saying what happened, never the
// browser's error page. Run by script/web-test, after `npm ci` in tests/web/.

import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { closeOpened, closeWhenDone, errorsOf, openProfile, site } from './browser.mjs';
import { cameTrue, changedSite, day, first, kept, keptBuilds, keptFirstVisit, nameIn, next, nextSite, offered, outcome,
  pick, startHost, takeOffer, visit } from './visitor.mjs';

afterEach(closeOpened);

/// Resolves once `check` (a function run in `page`) is true, or fails the test naming `what`.
async function eventually(page, check, what, arg) {
  assert.ok(await cameTrue(page, check, arg), what);
}

/// Whether the page's build is kept whole at its scope: the page, its script and WebAssembly.
const keptWhole = (page, folder) => page.evaluate(async (names) => {
  for (const name of names) if (!(await caches.match(name))) return false;
  return true;
}, ['./', nameIn(folder, 'script'), nameIn(folder, 'wasm')]);

/// Limits what the browser stores for the host's origin to `bytes`, for as long as the
/// returned DevTools session stays open (the test's end closes it with the profile).
async function limitStorage(profile, host, bytes) {
  const page = await profile.newPage();
  const session = await profile.newCDPSession(page);
  await session.send('Storage.overrideQuotaForOrigin', { origin: host.address, quotaSize: bytes });
  return session;
}

/// What the origin stores now, as the browser counts it (bytes).
const storageUsed = (page) => page.evaluate(async () => (await navigator.storage.estimate()).usage);

test('a rollback with a tab of the rolled-back build open keeps that build whole, online and offline', async () => {
  const { host, profile, visited: old } = await keptFirstVisit(site, { ages: { all: day } });
  await old.page.reload();
  assert.deepEqual(pick(await outcome(old.page, old.errors)), first, 'the kept copy');

  // The next build takes over in another tab while the old build's tab stays open.
  host.site('/', nextSite);
  const updating = await visit(profile, `${host.address}/`);
  assert.deepEqual(pick(await takeOffer(updating)), next, 'the update');

  // The host goes back to the old build: its worker is installed again, and the tab of the
  // old build is closed while it waits.
  host.site('/', site, { ages: { all: day } });
  const back = await visit(profile, `${host.address}/`);
  assert.deepEqual(pick(back.seen), next, 'the load after the rollback');
  await offered(back.page);
  await old.page.close();
  // A page of the new build starts, and its worker clears what it takes for unused; then the
  // visitor goes offline and takes the offer: only a rolled-back build still kept whole runs.
  await back.page.reload();
  await outcome(back.page, back.errors);
  await back.page.waitForTimeout(2000);
  await profile.setOffline(true);
  assert.deepEqual(pick(await takeOffer({ page: back.page, errors: back.errors })), first, 'the rollback, offline');
  assert.equal(await keptWhole(back.page, site), true, 'the rolled-back build is not kept whole');
  await updating.page.close();
  await back.page.close();

  const offline = await visit(profile, `${host.address}/`);
  assert.deepEqual(pick(offline.seen), first, 'offline after the rollback');
  await eventually(offline.page, async () => (await caches.keys()).filter((n) => /^fluid-simulator \/ \d/.test(n)).length === 1,
    'the build rolled back from is still kept');
});

test('a neighbour that clears every cache: the worker says so offline, and one visit online mends the copy', async () => {
  // Another application of the origin, whose worker deletes every cache but its own when it
  // takes over, as some do.
  const neighbour = mkdtempSync(join(tmpdir(), 'fluid-neighbour-'));
  closeWhenDone({ close: async () => rmSync(neighbour, { recursive: true, force: true }) });
  writeFileSync(join(neighbour, 'index.html'), '<!doctype html><title>neighbour</title>'
    + "<script>navigator.serviceWorker.register('sw.js');</script>");
  writeFileSync(join(neighbour, 'sw.js'), "self.addEventListener('activate', (event) => event.waitUntil("
    + "caches.keys().then((names) => Promise.all(names.filter((n) => n !== 'mine').map((n) => caches.delete(n))))));");
  const host = await startHost();
  host.site('/game/', site);
  host.site('/neighbour/', neighbour);
  const profile = await openProfile();
  const before = await visit(profile, `${host.address}/game/`);
  await kept(before.page);
  await before.page.close();
  const other = await profile.newPage();
  await other.goto(`${host.address}/neighbour/`);
  await eventually(other, async () => (await caches.keys()).length === 0, 'the neighbour did not clear the caches');
  await other.close();

  // Offline with nothing kept: the worker's own page, not the browser's error page.
  await profile.setOffline(true);
  const lost = await profile.newPage();
  await lost.goto(`${host.address}/game/`);
  assert.match(await lost.locator('#status').textContent(), /offline\s+copy of the site has been removed[\s\S]*once while online/);
  await lost.close();
  await profile.setOffline(false);

  // One visit online runs the build and keeps it again, offering nothing.
  const mended = await visit(profile, `${host.address}/game/`);
  assert.deepEqual(pick(mended.seen), first, 'online after the clearing');
  await eventually(mended.page, async (names) => {
    for (const name of names) if (!(await caches.match(name))) return false;
    return true;
  }, 'the copy was not mended', ['./', nameIn(site, 'script'), nameIn(site, 'wasm')]);
  assert.equal(await mended.page.locator('#status #reload').count(), 0, 'an update was offered');
  await mended.page.close();

  await profile.setOffline(true);
  assert.deepEqual(pick((await visit(profile, `${host.address}/game/`)).seen), first, 'offline after one visit online');
});

/// The status line of `page`, once it says that nothing more can be kept.
async function saysStorageFull(page) {
  await eventually(page, () => /keeps no offline copy: storage is full/.test(document.getElementById('status').textContent),
    'the page does not say that storage is full');
}

/// Resolves once the scope '/' keeps exactly one build, whole: that of the site `folder`.
async function keepsOnly(page, folder) {
  await eventually(page, async (names) => {
    const builds = (await caches.keys()).filter((name) => /^fluid-simulator \/ \d/.test(name));
    if (builds.length !== 1) return false;
    for (const name of names) if (!(await caches.match(name, { cacheName: builds[0] }))) return false;
    return true;
  }, 'the new build did not replace the old one', ['./', nameIn(folder, 'script'), nameIn(folder, 'wasm')]);
}

// Room for one build, not two: the new build waits without a copy, the old one's stays while
// its page is open, and the new one takes its place once no page of the old one is open.
const roomForOne = [
  { change: 'a change of the worker alone', folder: () => changedSite(() => {}, { worker: (text) => `${text}\n// changed\n` }),
    runs: first, files: site },
  { change: 'a rebuild', folder: () => nextSite, runs: next, files: nextSite },
];
for (const { change, folder, runs, files } of roomForOne) {
  test(`${change} with room for one build, not two, never costs the copy in use`, async () => {
    const { host, profile, visited: before } = await keptFirstVisit(site, { ages: { all: day } });
    const [keptBefore] = await keptBuilds(before.page);
    const oneBuild = await storageUsed(before.page);
    await limitStorage(profile, host, Math.round(oneBuild * 1.3));

    host.site('/', folder());
    const after = await visit(profile, `${host.address}/`);
    await offered(after.page);
    // While a page of the old build is open, its copy stays whole.
    assert.ok((await keptBuilds(after.page)).includes(keptBefore), 'the copy in use was deleted');
    await profile.setOffline(true);
    const waiting = await visit(profile, `${host.address}/`);
    assert.deepEqual(pick(waiting.seen), first, 'offline while the new build waits');
    await waiting.page.close();
    await profile.setOffline(false);
    assert.deepEqual(pick(await takeOffer(after)), runs, 'the load the offer reloads into');
    await before.page.close();
    await after.page.close();

    const later = await visit(profile, `${host.address}/`);
    await keepsOnly(later.page, files);
    await later.page.close();
    await profile.setOffline(true);
    assert.deepEqual(pick((await visit(profile, `${host.address}/`)).seen), runs, 'offline at the end');
  });
}

// A first visit on a slow link must not wait for the offline copy: the worker is registered
// only once the liquid runs, and its install takes the files the page has just fetched from
// the HTTP cache (checked against their digests) instead of fetching them again. Dated now,
// the files are stale in the HTTP cache at once, as most hosts leave them.
test('a first visit asks for each of its files once, and for the worker only once the liquid runs', async () => {
  const { host, visited } = await keptFirstVisit(site);
  const { requests } = host;
  const asked = (name) => requests.filter((r) => r.path === `/${name}`);
  const wasmAsked = asked(nameIn(site, 'wasm'))[0]?.at;
  const workerAsked = asked('service-worker.js')[0]?.at;
  assert.ok(wasmAsked <= workerAsked, `the worker was asked for before the WebAssembly: ${JSON.stringify(requests)}`);
  const times = { page: asked('').length + asked('index.html').length, script: asked(nameIn(site, 'script')).length,
    wasm: asked(nameIn(site, 'wasm')).length };
  assert.deepEqual(times, { page: 1, script: 1, wasm: 1 }, 'how often each was asked for');
  assert.equal(await keptWhole(visited.page, site), true, 'the site is not kept whole');
});

test('a first visit without room for the site says so once, and runs', async () => {
  const host = await startHost();
  host.site('/', site);
  const profile = await openProfile();
  await limitStorage(profile, host, 50000);
  const { page, seen } = await visit(profile, `${host.address}/`);
  assert.equal(seen.runs, true);
  await saysStorageFull(page);
  const text = await page.locator('#status').textContent();
  assert.equal(text.split('storage is full').length, 2, `said more than once: ${text}`);
});

test('a rollback to files with their original dates reaches a returning visitor', async () => {
  // A host that answers If-Modified-Since by date (304 for anything not newer): the
  // rolled-back files are older than those the visitor's browser last saw, and must still
  // count as a change.
  const { host, profile, visited: before } = await keptFirstVisit(site, { ages: { all: 2 * day } });
  await before.page.close();
  host.site('/', nextSite, { ages: { all: day } });
  assert.deepEqual(pick(await takeOffer(await visit(profile, `${host.address}/`))), next, 'the update');

  host.site('/', site, { ages: { all: 2 * day } });
  const back = await visit(profile, `${host.address}/`);
  assert.deepEqual(pick(await takeOffer(back)), first, 'the rollback');
  await back.page.close();
  await profile.setOffline(true);
  assert.deepEqual(pick((await visit(profile, `${host.address}/`)).seen), first, 'offline after the rollback');
});

test('a visitor who met an upload in progress under the hosting advice runs the site once it is whole', async () => {
  // The hosting advice: files named by their content never change (immutable, a year), the
  // page and the worker are checked each time. The WebAssembly is half written when the
  // visitor comes, and every request gets that half until the upload ends.
  const wasmName = nameIn(nextSite, 'wasm');
  const wasm = readFileSync(join(nextSite, wasmName));
  const advice = (name) => (/\.[0-9a-f]{16}\./.test(name) ? 'public, max-age=31536000, immutable' : 'no-cache');
  const host = await startHost();
  host.site('/', nextSite, { cacheControl: advice, instead: { [wasmName]: { body: wasm.subarray(0, wasm.length >> 1), times: 1000 } } });
  const profile = await openProfile();
  const { page, errors, seen } = await visit(profile, `${host.address}/`, { allowed: /./ });
  assert.equal(seen.runs, false, 'it ran with half its WebAssembly');
  assert.match(await page.locator('#status').textContent(), /Reload the page/);

  // The upload has ended; the visitor reloads.
  host.site('/', nextSite, { cacheControl: advice });
  await page.reload();
  assert.deepEqual(pick(await outcome(page, errors, { allowed: /./ })), next, 'the reload after the upload');
});

test('a page at the address without its slash says to open it with the slash', async () => {
  const host = await startHost();
  host.site('/game', site);
  const profile = await openProfile();
  const { page, seen } = await visit(profile, `${host.address}/game`, { allowed: /./ });
  assert.equal(seen.runs, false);
  const text = await page.locator('#status').textContent();
  assert.match(text, /Open \/game\/ instead\./);
  assert.doesNotMatch(text, /script is missing/);
});

test('a copy nested in another copy\'s folder reacts only to its own worker', async () => {
  const host = await startHost();
  host.site('/b/', nextSite);
  host.site('/', site);
  const profile = await openProfile();
  const outer = await visit(profile, `${host.address}/`);
  await kept(outer.page);
  await outer.page.close();
  const nested = await visit(profile, `${host.address}/b/`);
  assert.deepEqual(pick(nested.seen), next);
  await eventually(nested.page, async () => (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated',
    'the nested copy\'s worker did not take over');
  assert.equal(await nested.page.locator('#status #reload').count(), 0, 'an update was offered');
  await nested.page.reload();
  assert.deepEqual(pick(await outcome(nested.page, nested.errors)), next);
  assert.equal(await nested.page.evaluate(() => navigator.serviceWorker.controller?.scriptURL),
    `${host.address}/b/service-worker.js`);
});

test('a script sent as text/plain with nosniff is named as such', async () => {
  const host = await startHost();
  host.site('/', site, { types: { [nameIn(site, 'script')]: 'text/plain' }, headers: { 'X-Content-Type-Options': 'nosniff' } });
  const profile = await openProfile();
  const page = await profile.newPage();
  errorsOf(page);
  await page.goto(`${host.address}/`);
  await page.waitForFunction(() => document.getElementById('status').className === 'failed', null, { polling: 100 });
  const text = await page.locator('#status').textContent();
  assert.match(text, /sends its script \(index\.[0-9a-f]{16}\.js\) as text\/plain/);
  assert.doesNotMatch(text, /missing/);
});
