#!/usr/bin/env node
// Says which Node.js was found and which the browser driver needs, and fails, when they do
// not fit: the driver's own declared engines, as tests/web/package-lock.json pins them.
import { readFileSync } from 'node:fs';

const lock = JSON.parse(readFileSync(new URL('package-lock.json', import.meta.url), 'utf8'));
const driver = lock.packages['node_modules/playwright-core'];
const needed = driver.engines?.node ?? '';
const floor = /^>=\s*(\d+)(?:\.(\d+))?/.exec(needed);
const [major, minor] = process.versions.node.split('.').map(Number);
if (floor && (major < Number(floor[1]) || (major === Number(floor[1]) && minor < Number(floor[2] ?? 0)))) {
  console.error(`web-test: found Node.js ${process.version} at ${process.execPath}; ` +
                `playwright-core ${driver.version} needs Node.js ${needed}`);
  process.exit(1);
}
