// What the offline copy's tests share: a host the test controls, which sends what many static
// hosts send (Last-Modified and no Cache-Control, 304 for a conditional request) unless told
// otherwise, the built site and its rebuild, and a returning visitor's visits, one Chromium
// profile across loads.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';
import { dirname, extname, join } from 'node:path';
import { closeWhenDone, errorsOf, openProfile, root, site } from './browser.mjs';

export const nextSite = join(root, 'build-web', 'update-tests', 'next');
// The files of a build named by their content, by what they are.
export const kinds = { script: /^index\.[0-9a-f]{16}\.js$/, wasm: /^index\.[0-9a-f]{16}\.wasm$/,
  manifest: /^manifest\.[0-9a-f]{16}\.webmanifest$/, 'icon-256': /^icon-256\.[0-9a-f]{16}\.png$/ };
/// The name of the file of `kind` in the site `folder`.
export const nameIn = (folder, kind) => readdirSync(folder).find((name) => kinds[kind].test(name));
export const day = 24 * 3600;  // s
// How long a test waits for what the worker does in the background (a new build fetched and
// checked): far more than it takes, even on a busy machine, and a failing case ends in time.
export const updateWait = 120000;  // ms

export const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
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
///                  browser that accepts it, with Content-Encoding and Vary: Accept-Encoding;
///   cacheControl   a function of the file's name giving the Cache-Control of its 200s;
///   types[name]    the Content-Type sent for the file in place of its own;
///   fallback       a file name: any path under the prefix that names no file is answered with
///                  that file, 200, as single-page applications' hosts answer with their index
///                  page;
///   link           { latency, bytesPerSecond }: a slow link for the benchmarks, each answer
///                  sent `latency` ms late and every body sharing the one rate.
/// host.hold(path) answers `path` only once released: { reached, release }. Anything else: 404,
/// and 204 for /nothing. host.requests lists what was asked for, in order: { path, at } (the
/// time in ms since 1970).
export async function startHost() {
  const sites = new Map();
  const holds = new Map();
  const requests = [];
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://host').pathname;
    requests.push({ path, at: Date.now() });
    const hold = holds.get(path);
    if (hold) {
      hold.reach();
      hold.released.then(() => response.writeHead(200, { 'Content-Type': 'text/plain' }).end('released'));
      return;
    }
    const prefix = [...sites.keys()].find((p) => path.startsWith(p));
    const served = prefix && sites.get(prefix);
    let name = prefix && (path.slice(prefix.length) || 'index.html');
    if (served && !served.files.has(name) && served.fallback) name = served.fallback;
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
    const cacheControl = served.cacheControl?.(name);
    if (cacheControl) headers['Cache-Control'] = cacheControl;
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
    response.writeHead(200, { ...headers, 'Content-Type': served.types[name] ?? types[extname(name)],
      'Content-Length': body.length });
    if (fault === 'cut') {
      response.write(body.subarray(0, body.length >> 1), () => response.destroy());
      return;
    }
    if (served.link) {
      sendOverLink(response, body, served.link);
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
    requests,
    site(prefix, folder, { ages = {}, instead = {}, fails = {}, headers = {}, gzip = false, cacheControl,
      types: typeOf = {}, fallback, link } = {}) {
      const now = Math.floor(Date.now() / 1000);
      const files = new Map(readdirSync(folder).map((name) => [name,
        { body: readFileSync(join(folder, name)), modified: new Date((now - (ages[name] ?? ages.all ?? 0)) * 1000) }]));
      sites.set(prefix, { files, instead, fails, headers, gzip, cacheControl, types: typeOf, fallback,
        link: link && { ...link, free: 0 } });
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

/// Sends `body` on `response` over `link` ({ latency, bytesPerSecond, free }), in 1 KB pieces,
/// each once the link is free (`free`, in ms since 1970, is when the last piece ends).
async function sendOverLink(response, body, link) {
  const piece = 1024;
  await new Promise((resolve) => setTimeout(resolve, link.latency));
  for (let at = 0; at < body.length; at += piece) {
    const part = body.subarray(at, at + piece);
    link.free = Math.max(link.free, Date.now()) + (part.length * 1000) / link.bytesPerSecond;
    await new Promise((resolve) => setTimeout(resolve, link.free - Date.now()));
    if (response.destroyed) return;
    response.write(part);
  }
  response.end();
}

/// A copy of the built site with `change` applied to its files, and its service worker
/// written anew by the build's own step, from the worker's template changed by `worker` (a
/// function of its text) when given; removed when the test ends.
export function changedSite(change, { worker: changeWorker } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'fluid-site-'));
  closeWhenDone({ close: async () => rmSync(folder, { recursive: true, force: true }) });
  cpSync(site, folder, { recursive: true });
  change(folder);
  const worker = JSON.parse(readFileSync(join(root, 'build-web', 'update-tests', 'write-worker.json'), 'utf8'));
  let template = worker.template;
  if (changeWorker) {
    template = join(mkdtempSync(join(tmpdir(), 'fluid-worker-')), 'service-worker.js.in');
    closeWhenDone({ close: async () => rmSync(dirname(template), { recursive: true, force: true }) });
    writeFileSync(template, changeWorker(readFileSync(worker.template, 'utf8')));
  }
  execFileSync('cmake', [`-DSITE=${folder}`, `-DTEMPLATE=${template}`, `-DPROJECT_VERSION=${worker.version}`,
    '-P', worker.script]);
  return folder;
}

/// Waits until the page runs, says it cannot, or has an error (in `errors`, unless `allowed`
/// matches it), and resolves to what it shows: whether it runs, the build marks of its script and its WebAssembly ('first'
/// where a build has none), and whether a worker controls it.
export async function outcome(page, errors, options = {}) {
  // A page that reloads itself (after fetching its files anew) is judged by the load after.
  for (let tries = 0; ; ++tries) {
    try {
      return await outcomeOfThisLoad(page, errors, options);
    } catch (e) {
      if (tries >= 3 || !/context was destroyed|navigation/i.test(String(e))) throw e;
      await page.waitForLoadState('load');
    }
  }
}

async function outcomeOfThisLoad(page, errors, { allowed = /^$/ } = {}) {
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

/// Resolves to whether `check` (a function run in `page`, with `arg`, which may return a
/// promise) came true within the update wait, asking every 200 ms. (waitForFunction would
/// take a returned promise itself for true.)
export async function cameTrue(page, check, arg) {
  const deadline = Date.now() + updateWait;
  while (Date.now() < deadline) {
    if (await page.evaluate(check, arg).catch(() => false)) return true;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return false;
}

/// Opens `url` in a new page of `profile`: the page, its errors, and its outcome.
export async function visit(profile, url, options) {
  const page = await profile.newPage();
  const errors = errorsOf(page);
  await page.goto(url);
  return { page, errors, seen: await outcome(page, errors, options) };
}

/// Waits until the worker of `page`'s scope is active, that is, has kept its build.
export async function kept(page) {
  const active = await page.evaluate((wait) => Promise.race([navigator.serviceWorker.ready.then(() => true),
    new Promise((resolve) => setTimeout(() => resolve(false), wait))]), updateWait);
  assert.ok(active, 'no worker has kept the site');
}

/// The page's "A new version is ready: reload", once the new build has been fetched and checked.
export async function offered(page) {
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
export async function takeOffer({ page, errors }, options) {
  const button = await offered(page);
  await Promise.all([page.waitForEvent('load', { timeout: updateWait }), button.click()]);
  return outcome(page, errors, options);
}

/// Waits until the new build has taken over in the background, as it does once no page of the
/// old one is open: the registration's waiting worker has become its active one. (With no
/// worker running, nothing is under way, and the next visit shows what was decided.)
export async function takenOver(profile) {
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
export const cacheNames = (page) => page.evaluate(() => caches.keys());
/// The builds kept at the scope '/' (beside them is the record of which page runs which).
export const keptBuilds = async (page) => (await cacheNames(page)).filter((name) => /^fluid-simulator \/ [\d.]+-[0-9a-f]{16}$/.test(name));

export const first = { runs: true, script: 'first', wasm: 'first' };
export const next = { runs: true, script: 'next', wasm: 'next' };
export const pick = ({ runs, script, wasm }) => ({ runs, script, wasm });

/// Waits until the update the page's worker tries next has ended: resolves to 'kept' when
/// the new build was kept (it waits, or has taken over), 'failed' when its install failed.
export const updateEnds = (page) => page.evaluate(async () => {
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

/// A first visitor: a host serving `folder` at '/' (host.site's `options`), a profile, and its
/// first visit there (visit's page, errors and outcome), which has kept the site.
export async function keptFirstVisit(folder, options) {
  const host = await startHost();
  host.site('/', folder, options);
  const profile = await openProfile();
  const visited = await visit(profile, `${host.address}/`);
  await kept(visited.page);
  return { host, profile, visited };
}

/// A returning visitor: a host serving `folder` at '/' (host.site's `options`), and a profile
/// whose first visit there has kept the site, its page closed since.
export async function returningVisitor(folder, options) {
  const { host, profile, visited } = await keptFirstVisit(folder, options);
  await visited.page.close();
  return { host, profile };
}
