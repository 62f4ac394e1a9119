// An earlier release's service worker, as published (version 1.0.0): it kept its copy under
// fluid-simulator-<version>-<digest>. The update tests start a visitor on it.
// Keeps the site's files for use offline, after the first visit. The cache's name carries the
// program's version and a digest of this build's script and WebAssembly: a new build is a new
// worker, which fetches the new files and removes the old cache once it takes over.
const cacheName = 'fluid-simulator-1.0.0-3f6c2a9e81d04b57';
const siteFiles = ['./', 'index.html', 'index.js', 'index.wasm', 'manifest.webmanifest', 'icon-128.png', 'icon-256.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(siteFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== cacheName).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The kept copy first; whatever else the page asks for, from the network.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(cacheName)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((kept) => kept || fetch(event.request)));
});
