// The page in headless Chromium: loads it from a local server with
// ?frames=N (and &sound) and checks the hashes it shows against the golden
// table that the native build is held to (tests/golden/frames.txt), PAL
// and NTSC.
//
// Then files are given to the page as a person picks them, and what it
// says about each must be what corvane says about the same file on the
// command line (CORVANE_EXE); a refused file leaves the demo running.
//
// And the page as a visitor meets it: a still of the demo with the title,
// the credits and one Play button, the controls folded away, everything
// sent compressed (at most 1.2 MB) and nothing but the page's files; the
// picture the largest the window holds beside the title and the controls,
// at three window shapes, after a file pick and with the hash row;
// ?frames=abc, ?region=secam and other unknown values refused; opened from
// disk, it says how to serve it. On a phone (390x844) and a laptop
// (1280x800) the controls under the picture work by touch, and the sound
// starts without fields of silence.
//
// Usage: node page_test.mjs PAGE_DIR GOLDEN_TABLE
//        node page_test.mjs PAGE_DIR --speed [FRAMES]    (frames per second)
//        node page_test.mjs PAGE_DIR --screenshot FILE [WxH]  (the page, paced)
//        node page_test.mjs PAGE_DIR --cpu [SECONDS]     (CPU the paced page uses)
//        node page_test.mjs PAGE_DIR --start [RUNS]      (silence in the first seconds)
// Exits 77 (skipped) when Chromium is not installed.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { get as httpGet } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [pageDir, mode, arg] = process.argv.slice(2);
if (!pageDir || !mode) {
  console.error('usage: node page_test.mjs PAGE_DIR GOLDEN_TABLE | --speed [FRAMES] | --screenshot FILE');
  process.exit(2);
}
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromiumPath)) {
  console.log(`page_test: no Chromium at ${chromiumPath}; skipped`);
  process.exit(77);
}
if (!existsSync(join(pageDir, 'corvane.wasm'))) {
  console.error(`page_test: no page in ${pageDir} (build it with ./web.sh --build)`);
  process.exit(1);
}

const children = [];
function cleanUp() {
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
}
process.on('exit', cleanUp);

// The page's server, on 127.0.0.1 and a free port.
function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', [join(here, 'serve.py'), '--quiet', '--port', '0', pageDir],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    children.push(server);
    server.stdout.once('data', (d) => resolve(d.toString().trim()));
    server.once('exit', (code) => reject(new Error(`the server stopped (${code})`)));
  });
}

// Chromium, driven over its DevTools pipe (fd 3 in, fd 4 out): no port of its own.
class Browser {
  constructor() {
    this.profile = mkdtempSync(join(tmpdir(), 'corvane-chromium-'));
    this.proc = spawn(chromiumPath, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required', '--window-size=1000,820',
      `--user-data-dir=${this.profile}`, '--remote-debugging-pipe', 'about:blank',
    ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    children.push(this.proc);
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr = (this.stderr + d).slice(-4000); });
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffered = '';
    this.proc.stdio[4].on('data', (d) => {
      buffered += d.toString();
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const { resolve, reject } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(message.error.message));
          else resolve(message.result);
        } else {
          for (const l of this.listeners) l(message);
        }
      }
    });
  }
  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    this.proc.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }
  async open(url) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = {
      evaluate: async (expression) => {
        const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, sessionId);
        // While the page loads, its elements may not be there yet: the
        // callers poll, and keep the reason for their messages.
        if (r.exceptionDetails) page.lastError = r.exceptionDetails.exception?.description || r.exceptionDetails.text;
        return r.result.value;
      },
      send: (method, params) => this.send(method, params, sessionId),
      close: () => this.send('Target.closeTarget', { targetId }),
      errors: [],
    };
    this.listeners.push((m) => {
      if (m.sessionId !== sessionId) return;
      if (m.method === 'Runtime.exceptionThrown') page.errors.push(m.params.exceptionDetails.exception?.description);
      if (m.method === 'Runtime.consoleAPICalled' && m.params.type === 'error')
        page.errors.push(m.params.args.map((a) => a.value).join(' '));
    });
    await page.send('Runtime.enable');
    await page.send('Page.enable');
    await page.send('Page.navigate', { url });
    return page;
  }
  async close() {
    const exited = new Promise((r) => (this.proc.exitCode !== null ? r() : this.proc.once('exit', r)));
    try { await Promise.race([this.send('Browser.close'), sleep(3000)]); } catch (e) { /* gone already */ }
    await Promise.race([exited, sleep(5000)]);
    this.proc.kill('SIGKILL');
    await sleep(200);
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

// CPU time used by a process and all its descendants, in seconds.
function cpuSeconds(root) {
  const stats = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(pid), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch (e) { /* gone */ }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = stats.get(p)?.parent ?? 0) if (p === root) return true;
    return false;
  };
  let ticks = 0;
  for (const [pid, s] of stats) if (inTree(pid)) ticks += s.ticks;
  if (process.env.CPU_DETAIL)
    for (const [pid, s] of stats) if (inTree(pid)) {
      const type = (readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/) || [0, 'browser'])[1];
      const sub = (readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--utility-sub-type=([a-zA-Z.]+)/) || [0, ''])[1];
      console.log(`  ${pid} ${type} ${sub} ${s.ticks / 100} s`);
    }
  return ticks / 100;  // USER_HZ
}

// Polls until test() holds (true) or `ms` have passed (false): the machine
// may be busy, so nothing relies on a fixed delay.
async function waitFor(test, ms = 10000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await test()) return true;
  return false;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits for the page's test run to finish; returns what it shows.
async function finished(page, seconds) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const state = await page.evaluate(`({
      frame: document.getElementById('frame-hash')?.textContent,
      sound: document.getElementById('sound-hash')?.textContent,
      fps: document.body.dataset.fps || '',
      message: document.getElementById('message').textContent,
      status: document.getElementById('status').textContent })`);
    if (state && state.frame) return state;
    if (page.errors.length) throw new Error(`the page failed: ${page.errors.join('; ')}`);
    if (Date.now() > deadline) throw new Error(`no hash after ${seconds} s (${state && state.status})`);
    await sleep(200);
  }
}

// Clicks Play once the page is ready for it.
async function clickToStart(page) {
  if (!(await waitFor(() => page.evaluate(`!document.getElementById('play').disabled`), 60000)))
    throw new Error('the page never offered Play');
  await page.evaluate(`document.getElementById('play').click()`);
}

// Where the picture and the bars lie, and whether the picture is the
// largest 4:3 box that fits between them, inside the window.
const layoutProbe = `(() => {
  const r = (id) => document.getElementById(id).getBoundingClientRect();
  const tv = r('tv'), bar = r('bar'), header = document.querySelector('header').getBoundingClientRect();
  const room = innerHeight - header.height - bar.height;
  const fits = Math.abs(tv.width - Math.min(document.documentElement.clientWidth, room * 4 / 3)) <= 2;
  const problems = [];
  if (tv.left < -0.5 || tv.right > innerWidth + 0.5) problems.push('the picture runs past the sides of the window');
  if (tv.top < header.bottom - 0.5) problems.push('the picture covers the title');
  if (tv.bottom > bar.top + 0.5) problems.push('the picture covers the controls');
  if (bar.bottom > innerHeight + 0.5 && bar.height < innerHeight) problems.push('the controls run past the window');
  if (Math.abs(tv.width / tv.height - 4 / 3) > 0.01) problems.push('the picture is not 4:3');
  if (!fits) problems.push('the picture is not the largest that fits beside the title and the controls');
  if (tv.top - header.bottom > 2 || bar.top - tv.bottom > 2) problems.push('room is left empty around the picture');
  return { problems, picture: Math.round(tv.width) + 'x' + Math.round(tv.height), window: innerWidth + 'x' + innerHeight,
           chrome: Math.round(header.height + bar.height) };
})()`;

// Checks the layout once the page has laid itself out again.
async function checkLayout(page, what, check) {
  let state;
  const measure = async () => (state = (await page.evaluate(layoutProbe)) ||
    { problems: [`not measured: ${page.lastError}`], window: '?', picture: '?' });
  const good = await waitFor(async () => (await measure()).problems.length === 0, 3000);
  check(`layout ${what} (${state.window}: picture ${state.picture})`, good, state.problems.join(', '));
}

async function setWindow(page, width, height) {
  await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
}

// The window's keys on the page: what the status line and the run show.
async function checkKeys(browser, origin) {
  const page = await browser.open(`${origin}?region=pal`);
  const status = () => page.evaluate(`document.getElementById('status').textContent`);
  const frame = () => page.evaluate('Module._web_frame()');
  const press = async (key, code) => {
    for (const type of ['keyDown', 'keyUp'])
      await page.send('Input.dispatchKeyEvent', { type, key, code, text: type === 'keyDown' && key.length === 1 ? key : undefined });
  };
  let passed = 0, failed = 0;
  const check = (what, ok, detail) => {
    console.log(`${ok ? 'ok' : 'FAILED'} keys: ${what}${ok ? '' : ` (${detail})`}`);
    if (ok) passed++; else failed++;
  };
  try {
    await clickToStart(page);
    await sleep(1000);
    await waitFor(async () => (await frame()) > 0);
    await press(' ', 'Space');
    await waitFor(async () => (await status()).includes('paused'));
    const paused = await frame();
    await sleep(500);
    check('Space pauses', (await status()).includes('paused') && (await frame()) === paused, await status());
    await press('.', 'Period');
    check('. steps one frame while paused', await waitFor(async () => (await frame()) === paused + 1),
          `${paused} -> ${await frame()}`);
    await press('m', 'KeyM');
    check('M mutes', await waitFor(async () => (await status()).includes('muted')), await status());
    await press('m', 'KeyM');
    await press('-', 'Minus');
    check('- turns the volume down',
          await waitFor(async () => (await status()).includes('volume 90%') && !(await status()).includes('muted')),
          await status());
    await press('m', 'KeyM');
    await press('-', 'Minus');
    check('- while muted shows the volume', await waitFor(async () => (await status()).includes('muted, volume 80%')),
          await status());
    await press('m', 'KeyM');
    await sleep(2500);  // paused time, which the speed must not count
    await press(' ', 'Space');
    check('Space resumes',
          await waitFor(async () => (await frame()) > paused + 1 && !(await status()).includes('paused')),
          await status());
    // Every speed shown in the seconds after the resume is the running
    // speed (about 1.00x, less on a busy machine: measured here too), none
    // counting the 2.5 paused seconds.
    const speeds = [], frame0 = await frame(), t0 = Date.now();
    for (const end = Date.now() + 3500; Date.now() < end; await sleep(100)) {
      const m = (await status()).match(/speed ([0-9.]+)x/);
      if (m && (speeds.length === 0 || speeds[speeds.length - 1] !== m[1])) speeds.push(m[1]);
    }
    const running = ((await frame()) - frame0) / ((Date.now() - t0) / 1000) / 50;
    check('the speed after a resume leaves out the paused time',
          speeds.length > 0 && speeds.every((v) => Number(v) > 0.5 * running),
          `speeds shown: ${speeds.join(', ')}; running at ${running.toFixed(2)}x`);
  } finally {
    await page.close();
  }
  return { passed, failed };
}

// The controls under the picture by touch, on a phone held upright and on
// a laptop: a tap on Pause, Step, Mute and the volume does what the key
// does. The picture is as large as the window allows beside the title and
// the controls, and the sound starts without fields of silence.
async function checkTouch(browser, origin, width, height) {
  const phone = width < height;
  const page = await browser.open('about:blank');
  let passed = 0, failed = 0;
  const check = (what, ok, detail) => {
    console.log(`${ok ? 'ok' : 'FAILED'} touch at ${width}x${height}: ${what}${ok ? '' : ` (${detail})`}`);
    if (ok) passed++; else failed++;
  };
  const status = () => page.evaluate(`document.getElementById('status').textContent`);
  const frame = () => page.evaluate('Module._web_frame()');
  // A finger on the middle of the element, lifted again: the browser makes
  // the click of it, as on a phone.
  const tap = async (id) => {
    const at = await page.evaluate(`(() => { const r = document.getElementById('${id}').getBoundingClientRect();
                                             return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
    await page.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: at.x, y: at.y }] });
    await page.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  };
  try {
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: phone ? 3 : 1, mobile: phone });
    await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    await page.send('Page.navigate', { url: `${origin}?region=pal` });
    if (!(await waitFor(() => page.evaluate(`!document.getElementById('play').disabled`), 60000)))
      throw new Error('the page never offered Play');
    await tap('play');
    check('Play starts the demo', await waitFor(async () => (await frame()) > 0), 'no frame');
    // The first second and a half of sound is the hardest: the machine boots
    // and the browser compiles its code again for speed. (Later, a machine
    // loaded far past its cores may still starve the page.)
    await sleep(1500);
    check('the sound starts without fields of silence', (await status()).includes(' 0 fields of silence'), await status());
    await checkLayout(page, 'while playing', check);
    const size = await page.evaluate(layoutProbe);
    console.log(`touch at ${width}x${height}: picture ${size.picture}, title and controls ${size.chrome} px high`);
    if (phone) check('the picture is as wide as the phone', size.picture.startsWith(`${width}x`), size.picture);
    else check('the title and the controls leave the picture most of the height', size.chrome <= 0.15 * height,
               `${size.chrome} of ${height} px`);
    const visible = await page.evaluate(`[...document.querySelectorAll('#controls button')]
      .filter((e) => e.checkVisibility({ visibilityProperty: true })).map((e) => e.id)`);
    check('shows the controls', ['pause', 'step', 'mute', 'volume-down', 'volume-up'].every((id) => visible.includes(id)),
          visible.join(', '));

    await tap('pause');
    check('Pause pauses', await waitFor(async () => (await status()).includes('paused')), await status());
    const paused = await frame();
    await sleep(500);
    check('paused, the frame holds', (await frame()) === paused, `${paused}, then ${await frame()}`);
    await tap('step');
    check('Step goes one frame forward', await waitFor(async () => (await frame()) === paused + 1),
          `${paused} -> ${await frame()}`);
    await tap('mute');
    check('Mute mutes', await waitFor(async () => (await status()).includes('muted')), await status());
    await tap('mute');
    await tap('volume-down');
    await tap('volume-down');
    check('the volume goes down in steps of 10%',
          await waitFor(async () => (await status()).includes('volume 80%') && !(await status()).includes('muted') &&
                                    (await page.evaluate(`document.getElementById('volume').textContent`)) === '80%'),
          await status());
    await tap('volume-up');
    check('and up', await waitFor(async () => (await status()).includes('volume 90%')), await status());
    await tap('pause');
    check('Resume runs on', await waitFor(async () => (await frame()) > paused + 1 && !(await status()).includes('paused')),
          await status());
  } catch (e) {
    check('the page', false, e.message);
  } finally {
    await page.close();
  }
  return { passed, failed };
}

// A PNG file of one colour, RGB.
function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x50)]);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(Buffer.concat(Array(height).fill(row)))), chunk('IEND', Buffer.alloc(0))]);
}

// Each file picked on the page: its message against corvane's own for the
// same file (its first line on standard error, or none when it is used).
async function checkFiles(browser, origin) {
  const exe = process.env.CORVANE_EXE;
  if (!exe) {
    console.log('page_test: no CORVANE_EXE; the files are not checked');
    return { passed: 0, failed: 0 };
  }
  const dir = mkdtempSync(join(tmpdir(), 'corvane-files-'));
  const repo = join(here, '..');
  const cases = [
    { name: 'bad.3ds', bytes: Buffer.from('not a scene\n'), slot: 'scene' },
    { name: 'short.mod', bytes: readFileSync(join(repo, 'program/assets/demo.mod')).subarray(0, 100), slot: 'module' },
    { name: 'tall.png', bytes: png(320, 300), slot: 'banner' },
    // Drawn with square pixels: halved on the way in, as iifconv does it.
    { name: 'square.png', bytes: png(320, 300), slot: 'banner', square: true },
    { name: 'small.png', bytes: png(64, 32), slot: 'flash' },
    { name: 'scene.3ds', bytes: readFileSync(join(repo, 'program/assets/scene.3ds')), slot: 'scene' },
  ];
  const page = await browser.open(`${origin}?region=pal`);
  let passed = 0, failed = 0;
  try {
    await clickToStart(page);
    await page.evaluate(`document.getElementById('more').open = true`);
    for (const c of cases) {
      const path = join(dir, c.name);
      writeFileSync(path, c.bytes);
      // With "square pixels" ticked, corvane is given the file iifconv
      // makes of it with --square-pixels.
      let given = c.name;
      if (c.square) {
        given = `${c.name}.iif`;
        spawnSync(join(dirname(exe), '../tools/iifconv'), ['to-iif', '--type', '0', '--square-pixels', c.name, given], { cwd: dir });
      }
      const cli = spawnSync(exe, [`--${c.slot}`, given, '--headless', '--frames', '1'], { cwd: dir, encoding: 'utf8' });
      // The page names its own control where corvane names iifconv.
      const expected = cli.status === 0 ? '' : cli.stderr.split('\n')[0].replace(/^corvane: /, '')
        .replace('iifconv to-iif --square-pixels halves its height', 'tick "square pixels" (under "more") to halve its height');
      await page.evaluate(`document.getElementById('square').checked = ${!!c.square}`);
      if (c.slot === 'banner' || c.slot === 'flash')
        await page.evaluate(`document.getElementById('picture-slot').value = '${c.slot}'`);
      await page.evaluate(`(() => { const m = document.getElementById('message'); m.className = ''; m.textContent = 'waiting'; })()`);
      const before = await page.evaluate('Module._web_frame()');
      const { root } = await page.send('DOM.getDocument');
      const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#file' });
      await page.send('DOM.setFileInputFiles', { nodeId, files: [path] });
      let shown = 'waiting';
      await waitFor(async () => {
        shown = await page.evaluate(`document.getElementById('message').className === 'note' ? '' :
                                     document.getElementById('message').textContent`);
        return shown !== 'waiting';
      }, 20000);
      const since = await page.evaluate('Module._web_frame()');
      const running = await waitFor(async () => (await page.evaluate('Module._web_frame()')) > since);
      // A refused file leaves the run as it was: it does not start again.
      const restarted = expected !== '' && since < before;
      if (shown === expected && running !== false && !restarted) {
        console.log(`ok ${c.name} as the ${c.slot}: ${expected || 'used'}`);
        passed++;
      } else {
        console.log(`FAILED ${c.name} as the ${c.slot}: the page says "${shown}", corvane "${expected}"` +
                    (running === false ? '; the demo did not go on' : '') +
                    (restarted ? `; the demo started again (frame ${before}, then ${since})` : ''));
        failed++;
      }
      const state = await page.evaluate(layoutProbe);
      if (!state || state.problems.length) {
        console.log(`FAILED layout after ${c.name}: ${state ? state.problems.join(', ') : page.lastError}`);
        failed++;
      }
    }
  } finally {
    await page.close();
    rmSync(dir, { recursive: true, force: true });
  }
  return { passed, failed };
}

// The page as a visitor first meets it, what it transfers, what the server
// serves, its layout at three window shapes, and the refusals.
async function checkFirstView(browser, origin) {
  let passed = 0, failed = 0;
  const check = (what, ok, detail) => {
    console.log(`${ok ? 'ok' : 'FAILED'} page: ${what}${ok ? '' : ` (${detail})`}`);
    if (ok) passed++; else failed++;
  };
  const page = await browser.open('about:blank');
  try {
    // Every response of the load, and the bytes that came over the wire.
    await page.send('Network.enable');
    const responses = new Map(), sizes = new Map();
    browser.listeners.push((m) => {
      if (m.method === 'Network.responseReceived') responses.set(m.params.requestId, m.params.response);
      if (m.method === 'Network.loadingFinished') sizes.set(m.params.requestId, m.params.encodedDataLength);
    });
    await page.send('Page.navigate', { url: `${origin}?region=pal` });
    const ready = await waitFor(() => page.evaluate(`!document.getElementById('play').disabled`), 60000);
    check('offers Play once loaded', ready, 'Play stays disabled');
    await sleep(500);
    let total = 0;
    const plain = [];
    for (const [id, response] of responses) {
      total += sizes.get(id) || 0;
      const encoding = Object.entries(response.headers).find(([k]) => k.toLowerCase() === 'content-encoding');
      if (!encoding || encoding[1] !== 'gzip') plain.push(response.url);
    }
    console.log(`page: ${responses.size} files, ${total} bytes transferred`);
    check('transfers at most 1.2 MB', total > 0 && total <= 1200000, `${total} bytes`);
    check('sends every file compressed', plain.length === 0, plain.join(' '));
    const view = await page.evaluate(`(() => {
      const c = document.getElementById('tv'), g = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let lit = 0;
      for (let i = 0; i < g.length; i += 4) lit += g[i] + g[i + 1] + g[i + 2] > 60;
      const shown = (e) => e.checkVisibility({ contentVisibilityAuto: true, visibilityProperty: true });
      return {
        lit: lit / (g.length / 4),
        title: document.querySelector('h1').textContent, credits: document.getElementById('credits').textContent,
        buttons: [...document.querySelectorAll('button, select, input, label.file')].filter(shown).map((e) => e.id || e.textContent),
        hashes: !!document.getElementById('frame-hash'), status: document.getElementById('status').textContent,
      };
    })()`);
    check('shows a still of the demo', view.lit > 0.3, `${(100 * view.lit).toFixed(0)}% of the picture lit`);
    check('shows the title and the credits', /CORVANE/i.test(view.title) && view.credits.includes('Orrin Vastel'),
          `${view.title} / ${view.credits}`);
    check('shows one control, Play', view.buttons.length === 1 && view.buttons[0] === 'play', view.buttons.join(', '));
    check('shows no hash fields and no status before Play', !view.hashes && view.status === '', view.status);
    for (const [w, h] of [[1000, 820], [1400, 480], [420, 900]]) {
      await setWindow(page, w, h);
      await checkLayout(page, `at ${w}x${h} before Play`, check);
    }
    await page.evaluate(`document.getElementById('more').open = true`);
    for (const [w, h] of [[1000, 820], [1400, 480], [420, 900]]) {
      await setWindow(page, w, h);
      await checkLayout(page, `at ${w}x${h} with the panel open`, check);
    }
    await page.send('Emulation.clearDeviceMetricsOverride');
  } finally {
    await page.close();
  }

  // Only the page's files: the build folder's others are not found.
  for (const [path, want] of [['CMakeFiles/', 404], ['cmake_install.cmake', 404], ['../CMakeCache.txt', 404],
                              ['corvane.wasm', 200], ['', 200]]) {
    const status = await new Promise((resolve, reject) => {
      const url = new URL(origin);
      httpGet({ host: url.hostname, port: url.port, path: '/' + path }, (r) => { r.resume(); resolve(r.statusCode); })
        .on('error', reject);
    });
    check(`serves /${path} with ${want}`, status === want, `status ${status}`);
  }

  // ?frames= with no number, and the hash row's layout.
  const refused = await browser.open(`${origin}?frames=abc`);
  try {
    const said = await waitFor(() => refused.evaluate(`document.getElementById('message').textContent.includes('not "abc"')`), 60000);
    check('?frames=abc is refused', said && (await refused.evaluate('Module._web_frame()')) === 0,
          await refused.evaluate(`document.getElementById('message').textContent`));
    await checkLayout(refused, 'with the hash row and a message', check);
  } finally {
    await refused.close();
  }
  // Other values the page does not know are refused the same way, before
  // anything runs; the regions' own names are taken in any case.
  for (const [query, says] of [['?region=secam', 'not "secam"'], ['?region=pal&frames=3x', 'not "3x"'],
                               ['?frame=89', 'not ?frame='], ['?sound=yes', 'not "yes"'], ['?region=PAL', '']]) {
    const other = await browser.open(`${origin}${query}`);
    try {
      const message = async () => (await other.evaluate(`document.getElementById('message')?.textContent`)) ?? '';
      const settled = await waitFor(async () => says ? (await message()).includes(says) :
        other.evaluate(`!document.getElementById('play').disabled`), 60000);
      if (says) {
        // Nothing ran, not even the still, and nothing can be started.
        const idle = (await other.evaluate('Module._web_frame()')) === 0 &&
                     (await other.evaluate(`document.getElementById('play').disabled`));
        check(`${query} is refused`, settled && idle, await message());
      } else {
        check(`${query} is taken`, settled && (await message()) === '', await message());
      }
    } finally {
      await other.close();
    }
  }

  // Opened from disk: the page says how to serve it.
  const disk = await browser.open(`file://${pageDir.startsWith('/') ? '' : process.cwd() + '/'}${pageDir}/index.html`);
  try {
    const says = await waitFor(() => disk.evaluate(`document.getElementById('cover-note').textContent.includes('./web.sh')`));
    check('opened from disk, says how to serve it', says, await disk.evaluate(`document.getElementById('cover-note').textContent`));
  } finally {
    await disk.close();
  }
  return { passed, failed };
}

async function main() {
  const origin = await startServer();
  const browser = new Browser();
  try {
    if (mode === '--speed') {
      const frames = parseInt(arg || '3000', 10);
      for (const region of ['pal', 'ntsc']) {
        const page = await browser.open(`${origin}?region=${region}&frames=${frames}`);
        const s = await finished(page, 600);
        console.log(`${region}: ${frames} frames, ${s.fps} frames per second in the page`);
        await page.close();
      }
      return 0;
    }
    if (mode === '--cpu') {
      const seconds = parseFloat(arg || '20');
      const page = await browser.open(`${origin}?region=pal`);
      await clickToStart(page);
      await sleep(3000);
      if (process.env.CPU_DETAIL) {
        await page.send('Profiler.enable');
        await page.send('Profiler.start');
        await sleep(5000);
        const { profile } = await page.send('Profiler.stop');
        const self = new Map(), byId = new Map(profile.nodes.map((n) => [n.id, n]));
        for (const id of profile.samples) {
          const name = byId.get(id).callFrame.functionName || byId.get(id).callFrame.url || '(anon)';
          self.set(name, (self.get(name) || 0) + 1);
        }
        const total = profile.samples.length;
        for (const [name, n] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15))
          console.log(`  ${(100 * n / total).toFixed(1)}% ${name.slice(0, 90)}`);
      }
      const before = cpuSeconds(browser.proc.pid), t0 = Date.now();
      const frame0 = await page.evaluate('Module._web_frame()');
      await sleep(seconds * 1000);
      const used = cpuSeconds(browser.proc.pid) - before, wall = (Date.now() - t0) / 1000;
      const frames = (await page.evaluate('Module._web_frame()')) - frame0;
      console.log(`paced PAL page: ${(100 * used / wall).toFixed(1)}% of one core (all of Chromium's processes), ` +
                  `${(frames / wall).toFixed(1)} fields per second; ` +
                  await page.evaluate(`document.getElementById('status').textContent`));
      return 0;
    }
    if (mode === '--start') {
      // When the card ran dry in the first seconds after Play, in each of
      // a few runs: the start is where the page is slowest.
      for (let run = 0; run < parseInt(arg || '5', 10); run++) {
        const page = await browser.open(`${origin}?region=pal`);
        await clickToStart(page);
        const t0 = Date.now(), dry = [];
        let before = 0;
        while (Date.now() - t0 < 6000) {
          const m = (await page.evaluate(`document.getElementById('status').textContent`)).match(/(\d+) fields? of silence/);
          const now = m ? Number(m[1]) : 0;
          if (now > before) dry.push(`${now - before} at ${((Date.now() - t0) / 1000).toFixed(1)} s`);
          before = now;
          await sleep(100);
        }
        console.log(`start ${run + 1}: ${before} fields of silence in 6 s${dry.length ? ': ' + dry.join(', ') : ''}`);
        await page.close();
      }
      return 0;
    }
    if (mode === '--screenshot') {
      // At the window's size, or WIDTHxHEIGHT (narrower than high: a phone).
      const page = await browser.open(`${origin}?region=pal`);
      const [width, height] = (process.argv[5] || '').split('x').map(Number);
      if (width && height)
        await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: width < height });
      await clickToStart(page);
      await sleep(4000);
      const shot = await page.send('Page.captureScreenshot', { format: 'png' });
      writeFileSync(arg, Buffer.from(shot.data, 'base64'));
      console.log(`page_test: ${arg}: ${await page.evaluate(`document.getElementById('status').textContent`)}`);
      return 0;
    }

    // "pal 89 9619c05dffb26d3b" and "pal sound-10s ..." lines.
    const golden = new Map(readFileSync(mode, 'utf8').trim().split('\n').map((line) => {
      const [region, what, hash] = line.split(' ');
      return [`${region} ${what}`, hash];
    }));
    let passed = 0, failed = 0;
    for (const region of ['pal', 'ntsc']) {
      for (const frame of [1, 89, 361]) {
        const sound = frame === 361;
        const page = await browser.open(`${origin}?region=${region}&frames=${frame}${sound ? '&sound' : ''}`);
        let s;
        try {
          s = await finished(page, 300);
        } catch (e) {
          console.log(`FAILED ${region} frame ${frame}: ${e.message}`);
          failed++;
          await page.close();
          continue;
        }
        const checks = [[`${region} ${frame}`, s.frame]];
        if (sound) checks.push([`${region} sound-10s`, s.sound]);
        for (const [key, got] of checks) {
          const want = golden.get(key);
          if (got === want) {
            console.log(`ok ${key} ${got}`);
            passed++;
          } else {
            console.log(`FAILED ${key}: the page shows ${got}, the table has ${want}`);
            failed++;
          }
        }
        await page.close();
      }
    }
    const first = await checkFirstView(browser, origin);
    passed += first.passed;
    failed += first.failed;
    const keys = await checkKeys(browser, origin);
    passed += keys.passed;
    failed += keys.failed;
    for (const [w, h] of [[390, 844], [1280, 800]]) {
      const touch = await checkTouch(browser, origin, w, h);
      passed += touch.passed;
      failed += touch.failed;
    }
    const files = await checkFiles(browser, origin);
    passed += files.passed;
    failed += files.failed;
    console.log(`${passed} passed, ${failed} failed`);
    return failed ? 1 : 0;
  } finally {
    await browser.close();
  }
}

main().then((code) => process.exit(code), (e) => {
  console.error(`page_test: ${e.stack || e}`);
  process.exit(1);
});
