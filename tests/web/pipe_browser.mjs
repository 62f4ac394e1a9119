// The system's Chromium driven over its DevTools pipe (fds 3 and 4, NUL-separated JSON) with
// no DevTools on its workers: only the pages the test opens are attached, and never by
// auto-attach. Playwright attaches to every service worker, which keeps an idle worker
// running; a visitor's browser lets it stop, and these tests need both. (A caller that wants
// the workers too asks for them itself, as the slow-link benchmark does.)

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromiumArgs, chromiumPath, closeWhenDone } from './browser.mjs';

/// Launches Chromium headless with a profile folder of its own, closed and removed when the
/// test ends (closeOpened). Resolves to { send(method, params, sessionId), on(method, listener),
/// open(url) } where open resolves to a page: { evaluate(expression), close() }.
export async function launchOverPipe() {
  const folder = mkdtempSync(join(tmpdir(), 'fluid-pipe-profile-'));
  // Chromium refuses to run as root with its sandbox (Playwright drops it there too).
  const sandbox = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  // Every tab in a window of its own, never throttled as a tab behind another: each one draws
  // its frames, as the tabs of a visitor's two windows do.
  const foreground = ['--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows',
    '--disable-renderer-backgrounding'];
  const browser = spawn(chromiumPath(), [...chromiumArgs, ...sandbox, ...foreground, '--headless', '--remote-debugging-pipe',
    `--user-data-dir=${folder}`, '--window-size=1000,640', 'about:blank'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const waiting = new Map();
  const exited = new Promise((resolve) => browser.once('exit', resolve)).then(() => {
    for (const { reject } of waiting.values()) reject(new Error('the browser has exited'));
  });
  const [input, output] = [browser.stdio[3], browser.stdio[4]];
  // The pipe ends when the browser does: the calls still waiting are refused then.
  for (const end of [input, output]) end.on('error', () => {});
  const listeners = [];
  let lastId = 0;
  let pending = '';
  output.setEncoding('utf8');
  output.on('data', (chunk) => {
    const parts = (pending + chunk).split('\0');
    pending = parts.pop();
    for (const part of parts) {
      const message = JSON.parse(part);
      if (message.id !== undefined) {
        const { resolve, reject } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} (${message.error.code})`));
        else resolve(message.result);
      } else {
        for (const { method, listener } of listeners) if (method === message.method) listener(message.params, message.sessionId);
      }
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = ++lastId;
    waiting.set(id, { resolve, reject });
    input.write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
  });
  const on = (method, listener) => listeners.push({ method, listener });
  closeWhenDone({ close: async () => {
    await send('Browser.close').catch(() => {});
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 10000))]);
    browser.kill('SIGKILL');
    rmSync(folder, { recursive: true, force: true });
  } });

  /// A new tab at `url`, attached alone: its errors collected in `errors` (console errors,
  /// uncaught exceptions and the browser's log errors, such as a file that failed to load).
  async function open(url) {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank', newWindow: true });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    const errors = [];
    on('Runtime.consoleAPICalled', (params, from) => {
      const text = params.args.map((a) => a.value ?? a.description ?? '').join(' ');
      if (from === sessionId && params.type === 'error' && !text.startsWith('WARNING: using emscripten GL')) errors.push(text);
    });
    on('Runtime.exceptionThrown', (params, from) => {
      if (from === sessionId) errors.push(params.exceptionDetails.exception?.description ?? params.exceptionDetails.text);
    });
    on('Log.entryAdded', ({ entry }, from) => { if (from === sessionId && entry.level === 'error') errors.push(entry.text); });
    await send('Runtime.enable', {}, sessionId);
    await send('Log.enable', {}, sessionId);
    await send('Page.enable', {}, sessionId);
    await send('Emulation.setFocusEmulationEnabled', { enabled: true }, sessionId);
    await send('Page.navigate', { url }, sessionId);
    return {
      errors,
      /// The value of `expression` (a promise's, once settled) in the page.
      async evaluate(expression) {
        const { result, exceptionDetails } = await send('Runtime.evaluate',
          { expression, awaitPromise: true, returnByValue: true }, sessionId);
        if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
        return result.value;
      },
      reload: () => send('Page.reload', {}, sessionId),
      /// Clicks the middle of the element `selector` with the mouse, as a visitor does.
      async click(selector) {
        const { x, y } = await this.evaluate(`(() => { const box = document.querySelector(${JSON.stringify(selector)})
          .getBoundingClientRect(); return { x: box.x + box.width / 2, y: box.y + box.height / 2 }; })()`);
        for (const type of ['mousePressed', 'mouseReleased']) {
          await send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 }, sessionId);
        }
      },
      close: () => send('Target.closeTarget', { targetId }),
    };
  }
  return { send, on, open };
}
