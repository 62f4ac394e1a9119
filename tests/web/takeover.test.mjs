// The offer taken in one tab at the moment another tab of the old build reloads: the takeover
// stops the old worker, and the reloading tab's requests used to start it again, after which
// the browser held the new build back until that worker stopped once more (never while
// DevTools are attached to it, 30 s idle without) and every tab of the site froze. Driven
// both ways: by Playwright, which attaches DevTools to the workers, and over Chromium's pipe
// with only the pages attached. Run by script/web-test, after `npm ci` in tests/web/.

import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeOpened, errorsOf, openProfile, site } from './browser.mjs';
import { launchOverPipe } from './pipe_browser.mjs';
import { first, next, nextSite, startHost, updateWait } from './visitor.mjs';

afterEach(closeOpened);

// Takeovers a test tries, each with a browser and a host of its own. Without the routes and
// the page's message to the waiting worker, a try froze 3 times in 37 driven by Playwright.
const tries = 20;
// How long each tab has, from the click, to run a whole build (ms): far more than a try takes
// on a busy machine (3 to 7 s on four shared cores). With DevTools on the workers a frozen tab
// never recovers until it is reloaded once more, so the limit judges no speed; without them a
// freeze ends when the old worker idles out (30 s), which no limit could tell from a slow
// machine, and the pipe's tries prove that both tabs end on a whole build, never left frozen.
const tryLimit = updateWait;
// The click comes this long after the reload is asked for (ms), in turn: the reloading
// tab's requests must reach the old worker just as the takeover stops it, and how long a
// click takes to arrive differs between the two ways of driving the browser. Playwright's
// click waits until the reloading tab's page has been answered: a navigation that reaches
// the old worker after the takeover has stopped it still starts it again (docs/browser.md).
const clickDelays = { playwright: [0, 10, 20], pipe: [0, 30, 60, 90, 120] };

/// What the page shows: whether it has settled (runs, or says it cannot), whether it runs, the
/// build marks of its script and its WebAssembly, and whether it is the document the test
/// marked before the reload.
const shown = `(() => {
  const status = document.getElementById('status');
  const runs = (window.Module?.fluidPassesRun ?? 0) > 30 && status?.className !== 'failed';
  return { settled: runs || status?.className === 'failed', runs, script: window.Module?.fluidScriptBuild ?? 'first',
    wasm: window.Module?.fluidWasmBuild ?? 'first', marked: !!window.fluidBeforeTakeover };
})()`;

/// Resolves to `promise`'s value, or to `fallback` once `deadline` (Date.now()) has passed:
/// a frozen page answers nothing.
const byDeadline = (promise, deadline, fallback) => Promise.race([promise.catch(() => fallback),
  new Promise((resolve) => setTimeout(() => resolve(fallback), Math.max(0, deadline - Date.now())))]);

/// Waits until `tab` (evaluate(expression)) shows a new document that has settled, or
/// `deadline`; resolves to what it shows (null: nothing by then).
async function settledAfterReload(tab, deadline) {
  while (Date.now() < deadline) {
    const seen = await byDeadline(tab.evaluate(shown), deadline, null);
    if (seen && !seen.marked && seen.settled) return { runs: seen.runs, script: seen.script, wasm: seen.wasm };
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return null;
}

/// Waits (the update wait at most) until `expression` is true in `tab`.
async function until(tab, expression, what) {
  const deadline = Date.now() + updateWait;
  while (Date.now() < deadline) {
    if (await byDeadline(tab.evaluate(expression), deadline, false)) return;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.fail(what);
}

const runs = `(window.Module?.fluidPassesRun ?? 0) > 30`;
const offered = `!!document.querySelector('#status #reload')`;
const kept = 'navigator.serviceWorker.ready.then(() => true)';

/// One try, in a browser of its own (`launch`), closed at its end: a returning visitor of the
/// old build with two tabs open and the new build waiting; tab 1 takes the offer `clickDelay`
/// ms after tab 2 is reloaded. Both must run a whole build within the try's limit: tab 1 the
/// new one, tab 2 whichever it loaded.
async function tryTakeover(launch, clickDelay, label) {
  const browser = await launch();
  const host = await startHost();
  host.site('/', site);
  const url = `${host.address}/`;
  const visit = await browser.open(url);
  await until(visit, kept, `${label}: no worker kept the site`);
  await visit.close();
  host.site('/', nextSite);
  const tabs = [await browser.open(url), await browser.open(url)];
  for (const tab of tabs) await until(tab, `${runs} && ${offered}`, `${label}: the new build was not offered`);
  for (const tab of tabs) await tab.evaluate('window.fluidBeforeTakeover = true');

  const reloaded = tabs[1].reload().catch(() => {});
  await byDeadline(tabs[1].answered ?? Promise.resolve(), Date.now() + tryLimit);
  await new Promise((resolve) => setTimeout(resolve, clickDelay));
  const deadline = Date.now() + tryLimit;
  await tabs[0].clickOffer();
  // The reloading tab is asked only once the other has settled: a question while it loads
  // would shift its requests away from the moment the takeover stops the old worker.
  const taker = await settledAfterReload(tabs[0], deadline);
  const reloader = await settledAfterReload(tabs[1], deadline);
  await byDeadline(reloaded, deadline);
  assert.deepEqual(taker, next, `${label}: the tab that took the offer (null: it did nothing or froze)`);
  assert.ok(reloader?.runs && [first, next].some((build) => build.script === reloader.script &&
    build.wasm === reloader.wasm), `${label}: the tab that reloaded shows ${JSON.stringify(reloader)}`);
  assert.deepEqual(tabs.flatMap((tab) => tab.errors), [], label);
  await closeOpened();
}

/// A Playwright profile with the pipe's interface.
async function overPlaywright() {
  const profile = await openProfile();
  return {
    async open(url) {
      const page = await profile.newPage();
      const errors = errorsOf(page);
      await page.goto(url);
      const tab = {
        errors,
        evaluate: (expression) => page.evaluate(expression),
        // The reload, and `answered`: the moment its page's answer arrives.
        reload() {
          tab.answered = page.waitForResponse((response) => response.request().isNavigationRequest());
          return page.reload();
        },
        answered: null,
        clickOffer: () => page.locator('#status #reload').click(),
        close: () => page.close(),
      };
      return tab;
    },
  };
}

const drivers = [
  { name: 'playwright', how: 'with DevTools on the workers (Playwright)', launch: overPlaywright },
  { name: 'pipe', how: 'without DevTools on the workers (the pipe)', launch: async () => {
    const browser = await launchOverPipe();
    return { open: async (url) => {
      const tab = await browser.open(url);
      return { ...tab, clickOffer: () => tab.click('#status #reload') };
    } };
  } },
];
for (const { name, how, launch } of drivers) {
  test(`the offer taken while another tab reloads leaves both tabs running a whole build, ${how}`, async () => {
    for (let i = 0; i < tries; ++i) {
      const delay = clickDelays[name][i % clickDelays[name].length];
      await tryTakeover(launch, delay, `try ${i + 1} (click ${delay} ms after the reload)`);
    }
  });
}
