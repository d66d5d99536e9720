// The browser build in Debian's chromium, headless: the page draws what the
// desktop program draws, frame for frame; the keyboard moves the demo's
// sprite; a bad cartridge gets its one-line reason; states go and come back;
// and the page asks for nothing beyond its own folder.
// Needs build-web/ (scripts/web.sh) and build/k7800; K7800_WEB_DIR and
// K7800_BIN name others.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, normalize, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(process.env.K7800_WEB_DIR ?? join(here, '../../build-web'));
const desktop = resolve(process.env.K7800_BIN ?? join(here, '../../build/k7800'));
const WIDTH = 320;
const NTSC_ROWS = 243;

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
let server, origin, browser, page;
const served = [];      // every path the server was asked for
const requested = [];   // every URL the page asked for

// The build folder over HTTP on the loopback, as scripts/web.sh --serve does.
function serve() {
  return new Promise((resolveStart) => {
    server = createServer((req, res) => {
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      served.push(path);
      const file = normalize(join(webDir, path === '/' ? 'index.html' : path));
      if (!file.startsWith(webDir) || !existsSync(file)) {
        res.writeHead(404).end();
        return;
      }
      const type = TYPES[file.slice(file.lastIndexOf('.'))] ?? 'application/octet-stream';
      res.writeHead(200, { 'Content-Type': type }).end(readFileSync(file));
    });
    server.listen(0, '127.0.0.1', () => {
      origin = `http://127.0.0.1:${server.address().port}`;
      resolveStart();
    });
  });
}

// An 8-bit RGB or RGBA PNG, not interlaced, as the desktop program writes
// it: its RGB bytes.
function decodePng(bytes) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'PNG bit depth');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `PNG colour type ${body[9]}`);
      assert.equal(body[12], 0, 'PNG interlace');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = pixels.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = up[i];
      const c = i >= channels ? up[i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = (line[i] + predicted) & 0xff;
    }
  }
  if (channels === 3) return { width, height, rgb: pixels };
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, j = 0; i < pixels.length; i += 4, j += 3) pixels.copy(rgb, j, i, i + 3);
  return { width, height, rgb };
}

function desktopSnapshot(frames) {
  const dir = mkdtempSync(join(tmpdir(), 'k7800-web-'));
  try {
    execFileSync(desktop, [join(webDir, 'demo.a78'), '-headless', '-nosound', '-nolimit', '-norewind',
                           `-frames=${frames}`, `-snap=${join(dir, 'x.png')}`],
                 { cwd: dir, env: { ...process.env, HOME: dir }, stdio: 'pipe', timeout: 60000 });
    return decodePng(readFileSync(join(dir, 'x.png')));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The demo from power-on, the real-time loop stopped.
async function restartDemo() {
  await page.evaluate(async () => {
    window.k7800.pause();
    const bytes = new Uint8Array(await (await fetch('demo.a78')).arrayBuffer());
    if (!window.k7800.loadCartridge(bytes)) throw new Error(window.k7800.message());
  });
}

const pictureRgb = async () => Buffer.from(await page.evaluate(() => window.k7800.pictureRgb()), 'base64');

before(async () => {
  await serve();
  browser = await chromium.launch({
    executablePath: process.env.K7800_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--no-first-run'],
  });
  page = await browser.newPage();
  page.on('request', (request) => requested.push(request.url()));
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.k7800 && window.k7800.ready === true, null, { timeout: 30000 });
  assert.deepEqual(errors, []);
});

after(async () => {
  await browser?.close();
  server?.close();
});

test('the demo starts on load and the page runs it by itself', async () => {
  assert.equal(await page.evaluate(() => window.k7800.message()), '');
  // The real-time loop has the picture change as the demo's ball rolls.
  const first = await page.evaluate(() => window.k7800.pictureHash());
  await page.waitForFunction((hash) => window.k7800.pictureHash() !== hash, first, { timeout: 10000 });
});

test('frames of the demo are the desktop program\'s, pixel for pixel', async () => {
  await restartDemo();
  let ran = 0;
  for (const frames of [1, 60, 200]) {
    await page.evaluate((n) => window.k7800.stepFrames(n), frames - ran);
    ran = frames;
    const snap = desktopSnapshot(frames);
    assert.equal(snap.width, WIDTH);
    assert.equal(snap.height, NTSC_ROWS);
    assert.equal(await page.evaluate(() => window.k7800.pictureRows()), NTSC_ROWS);
    const ours = await pictureRgb();
    let differing = 0;
    for (let i = 0; i < ours.length; i += 3) {
      if (ours[i] !== snap.rgb[i] || ours[i + 1] !== snap.rgb[i + 1] || ours[i + 2] !== snap.rgb[i + 2]) ++differing;
    }
    assert.equal(differing, 0, `frame ${frames}: ${differing} pixels differ`);
  }
  assert.ok(await page.evaluate(() => window.k7800.sampleCount()) > 500, 'a frame\'s sound');
});

test('holding Right moves the picture on from a state, and the state comes back exactly', async () => {
  await restartDemo();
  await page.evaluate(() => window.k7800.stepFrames(30));
  const state = await page.evaluate(() => window.k7800.saveState());
  await page.evaluate(() => window.k7800.stepFrames(10));
  const still = await page.evaluate(() => window.k7800.pictureHash());

  assert.ok(await page.evaluate((s) => window.k7800.loadState(s), state), 'the state loads');
  await page.keyboard.down('ArrowRight');
  await page.evaluate(() => window.k7800.stepFrames(10));
  await page.keyboard.up('ArrowRight');
  const moved = await page.evaluate(() => window.k7800.pictureHash());
  assert.notEqual(moved, still, 'holding Right changes the picture');

  // Without the key the same ten frames give the picture without the move.
  assert.ok(await page.evaluate((s) => window.k7800.loadState(s), state));
  await page.evaluate(() => window.k7800.stepFrames(10));
  assert.equal(await page.evaluate(() => window.k7800.pictureHash()), still, 'a state comes back exactly');
});

test('a bad cartridge through the file input gets one line, and the demo keeps running', async () => {
  await restartDemo();
  await page.evaluate(() => window.k7800.stepFrames(10));
  const tenFrames = await page.evaluate(() => window.k7800.pictureHash());
  await restartDemo();
  await page.evaluate(() => window.k7800.stepFrames(5));
  const running = await page.evaluate(() => window.k7800.pictureHash());
  for (const [name, bytes] of [['garbage.a78', Buffer.from('not a cartridge at all')],
                               ['empty.a78', Buffer.alloc(0)],
                               ['headeronly.a78', Buffer.concat([Buffer.from('\x01ATARI7800'), Buffer.alloc(200)])]]) {
    await page.setInputFiles('#cartridge', { name, mimeType: 'application/octet-stream', buffer: bytes });
    await page.waitForFunction(() => window.k7800.message() !== '', null, { timeout: 10000 });
    const line = await page.evaluate(() => window.k7800.message());
    assert.ok(line.length > 10 && !line.includes('\n'), `${name}: "${line}"`);
    assert.equal(await page.evaluate(() => window.k7800.pictureHash()), running, `${name}: the demo is kept`);
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
  }
  await page.evaluate(() => window.k7800.stepFrames(5));
  assert.equal(await page.evaluate(() => window.k7800.pictureHash()), tenFrames, 'the demo goes on where it was');
});

test('the page asks for nothing outside its own origin', async () => {
  assert.ok(requested.length >= 4, requested.join(' '));
  for (const url of requested) assert.ok(url.startsWith(`${origin}/`), url);
  for (const path of ['/', '/k7800.js', '/k7800_core.js', '/k7800_core.wasm', '/demo.a78']) {
    assert.ok(served.includes(path), `${path} among ${served.join(' ')}`);
  }
});
