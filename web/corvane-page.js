// The page around the machine (corvane.js, built from web/page.cpp): shows
// the TV picture on a canvas at 4:3, plays the sound through Web Audio and
// asks the machine for as many fields as the sound card plays, takes the
// window's keys, and uses files dropped on the page as the demo's assets.
//
//   ?region=ntsc        the NTSC console (default PAL; PAL and NTSC in any case)
//   ?frames=N           run as fast as possible to TV frame N, stop, and put
//                       that frame's hash (as tests/golden/frames.txt has
//                       it) into #frame-hash
//   ?frames=N&sound     also the hash of the first 10 s of sound, #sound-hash
// Any other name or value is refused with a message, and nothing runs: the
// address did not say what to run.
//
// Before Play the page shows a still of the demo (its first frame, made by
// a silent run), the title and credits and the Play button. Then the bar
// under the picture holds the controls (pause, step, mute, volume,
// fullscreen; buttons, so that a touch works as a click), with the frame,
// the speed and the fields of silence folded under "details"; the rest
// waits in the "more" panel.
'use strict';

const params = new URLSearchParams(location.search);
// Why the address cannot be run as it stands, or ''.
function queryProblem() {
  for (const [name, value] of params) {
    if (name === 'region' && !/^(pal|ntsc)$/i.test(value))
      return `?region= takes pal or ntsc, not "${value}": nothing was run`;
    if (name === 'frames' && !(/^[0-9]+$/.test(value) && Number(value) >= 1))
      return `?frames= takes a frame number from 1, not "${value}": nothing was run`;
    if (name === 'sound' && value !== '') return `?sound takes no value, not "${value}": nothing was run`;
    if (!['region', 'frames', 'sound'].includes(name))
      return `the page takes ?region=, ?frames= and ?sound, not ?${name}=: nothing was run`;
  }
  return '';
}
const refusal = queryProblem();
const region = (params.get('region') || '').toLowerCase() === 'ntsc' ? 'ntsc' : 'pal';
// ?frames= takes a whole number of frames from 1; anything else is refused
// (testFrames -1) rather than run as something the address did not say.
const testFrames = !params.has('frames') ? 0 : refusal ? -1 : Number(params.get('frames'));
const testSound = params.has('sound');
const fieldRate = region === 'pal' ? 50 : 60000 / 1001;
const sampleRate = 48000;

const $ = (id) => document.getElementById(id);
const canvas = $('tv');
const context2d = canvas.getContext('2d');
const cover = $('cover');
const play = $('play');
const coverNote = $('cover-note');

let api = null;           // the machine's exports, once loaded
let audio = null;         // AudioContext, after the click
let gain = null;
let nextAudioTime = 0;    // where the next field's sound starts on the card's clock
let silenceFields = 0;    // fields of silence played when the machine fell behind
let paused = false;
let fast = false;         // Tab held
let muted = false;
let volume = 100;         // percent
let ended = '';           // why the run ended
let shownFrame = 0;
let speedFields = 0, speedSince = performance.now(), speed = 1;
let greeting = '';

// --- The machine ---------------------------------------------------------

var Module = {
  print(text) {
    console.log(text);
    if (!text.startsWith('corvane:')) greeting = text.trim();
  },
  printErr(text) {
    console.warn(text);
    if (text.startsWith('corvane: ')) showMessage(text.slice(9), true);
  },
  onRuntimeInitialized() {
    api = {
      start: Module.cwrap('web_start', null, ['string', 'number', 'number']),
      run: Module.cwrap('web_run', null, ['number']),
      stop: Module.cwrap('web_stop', null, []),
      running: Module.cwrap('web_running', 'number', []),
      frame: Module.cwrap('web_frame', 'number', []),
      endMessage: Module.cwrap('web_end_message', 'string', []),
      picture: Module.cwrap('web_picture', 'number', []),
      pictureWidth: Module.cwrap('web_picture_width', 'number', []),
      pictureHeight: Module.cwrap('web_picture_height', 'number', []),
      pictureFrame: Module.cwrap('web_picture_frame', 'number', []),
      sound: Module.cwrap('web_sound', 'number', []),
      soundValues: Module.cwrap('web_sound_values', 'number', []),
      soundClear: Module.cwrap('web_sound_clear', null, []),
      keepSound: Module.cwrap('web_keep_sound', null, ['number']),
      frameHash: Module.cwrap('web_frame_hash', 'string', []),
      soundHash: Module.cwrap('web_sound_hash', 'string', []),
      decodedPng: Module.cwrap('web_decoded_png', null, ['number', 'number', 'number']),
      useFile: Module.cwrap('web_use_file', 'string', ['string', 'string', 'string', 'number', 'number']),
      checkFile: Module.cwrap('web_check_file', 'string', ['string', 'string', 'string', 'number', 'number']),
      useBuiltInAssets: Module.cwrap('web_use_built_in_assets', null, []),
    };
    Module.FS.mkdir('/user');
    Module.FS.chdir('/user');
    if (testFrames) return runTest();
    if (refusal) {
      showMessage(refusal);
      coverNote.textContent = refusal;
      return;
    }
    showStill();
    coverNote.textContent = '';
    play.disabled = false;
    play.focus();
  },
};

// Opened from a file (file://) the browser does not load the machine's
// wasm: the page says how to serve it instead of loading forever.
function notServed() {
  play.disabled = true;
  coverNote.innerHTML = 'This page runs only when a web server sends it: in Corvane\'s source tree, ' +
    '<code>./web.sh</code> builds it and serves it on <code>http://127.0.0.1:8000/</code> ' +
    '(or <code>python3 web/serve.py build-web/cmake/web</code>).';
}
if (location.protocol === 'file:') notServed();

// A still of the demo under the Play button: its first frame, from a
// silent run with the assets as they are.
function showStill() {
  endRun();
  startRun(0, true);
  runTo(1);
  present();
}

// A new run; hashFrame: the frame to hash (0: none); silent: nobody hears
// it (the testing hook without &sound), so it renders no sound.
function startRun(hashFrame, silent) {
  api.start(region, hashFrame || 0, silent ? 0 : 1);
  ended = '';
  shownFrame = 0;
  nextAudioTime = 0;
}

// Runs the machine to the end of frame `until` (or the run's end).
function runTo(until) {
  api.run(until);
  if (!api.running() && !ended) {
    ended = api.endMessage();
    if (ended) showMessage(ended);
  }
}

// Ends the run at the next field (the machine's own stop), so that a new
// one can start.
function endRun() {
  if (!api.running()) return;
  api.stop();
  api.run(api.frame() + 2);
  ended = '';
}

let image = null;  // the canvas's pixels, reused

function present() {
  const frame = api.pictureFrame();
  if (!frame || frame === shownFrame) return;
  const w = api.pictureWidth(), h = api.pictureHeight();
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  if (!image || image.width !== w || image.height !== h) image = new ImageData(w, h);
  image.data.set(new Uint8Array(Module.HEAPU8.buffer, api.picture(), w * h * 4));
  context2d.putImageData(image, 0, 0);
  shownFrame = frame;
}

// --- Sound and pacing ----------------------------------------------------

// The machine makes as many fields as the sound card plays: the sound
// queued ahead of the card is kept at about `lead` seconds. The lead grows
// when the card runs dry (a busy machine, a slow tab) and shrinks back
// slowly while the sound is steady. A start (Play, a resume, the end of a
// fast spell) begins with 0.4 s more queued, fading over 8 s: the first
// seconds are the slowest (the machine boots, the browser compiles the
// wasm code again for speed), and the card must not run dry then.
let lead = 0.1;
let steadySince = 0;
let startedAt = 0;  // on the card's clock
function wantedLead() {
  return lead + 0.4 * Math.max(0, 1 - (audio.currentTime - startedAt) / 8);
}

function queueSound() {
  const values = api.soundValues();
  if (!values) return;
  const samples = new Int16Array(Module.HEAP16.buffer, api.sound(), values);
  const frames = values / 2;
  const buffer = audio.createBuffer(2, frames, sampleRate);
  const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
  for (let i = 0; i < frames; i++) {
    left[i] = samples[2 * i] / 32768;
    right[i] = samples[2 * i + 1] / 32768;
  }
  api.soundClear();
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(gain);
  if (nextAudioTime < audio.currentTime) {
    // The card ran dry: what it played meanwhile was silence.
    if (nextAudioTime > 0) {
      silenceFields += Math.round((audio.currentTime - nextAudioTime) * fieldRate);
      lead = Math.min(lead + 0.05, 0.4);
    }
    nextAudioTime = audio.currentTime + 0.02;
    steadySince = audio.currentTime;
  } else if (audio.currentTime - steadySince > 10 && lead > 0.1) {
    lead = Math.max(0.1, lead - 0.02);
    steadySince = audio.currentTime;
  }
  source.start(nextAudioTime);
  nextAudioTime += buffer.duration;
  queued.add(source);
  source.onended = () => queued.delete(source);
}

// The sound stops with the picture (a pause, a fast spell): what was
// queued is dropped, as the window drops it, so that it does not play on.
const queued = new Set();
function dropSound() {
  for (const source of queued) source.stop();
  queued.clear();
  nextAudioTime = 0;
}

// Runs at every display refresh, and from a timer while the page is
// hidden (no refreshes then), so that the sound goes on.
function frameTick() {
  requestAnimationFrame(frameTick);
  tick();
  present();
}
function hiddenTick() {
  if (document.hidden) tick();
}

function tick() {
  if (!api || !audio || paused || !api.running()) return updateStatus();
  const before = api.frame();
  if (fast) {
    // As fast as the machine goes for most of a display refresh, silent.
    api.keepSound(0);
    const until = performance.now() + 12;
    let step = 5;
    while (performance.now() < until && api.running()) {
      runTo(api.frame() + step);
      step = Math.min(step * 2, 50);
    }
    api.keepSound(1);
    api.soundClear();
    dropSound();
  } else {
    if (nextAudioTime === 0) startedAt = audio.currentTime;
    const ahead = nextAudioTime - audio.currentTime;
    const fields = Math.min(25, Math.ceil((wantedLead() - Math.max(ahead, 0)) * fieldRate));
    if (fields > 0) {
      runTo(api.frame() + fields);
      queueSound();
    }
  }
  speedFields += api.frame() - before;
  updateStatus();
}

function updateStatus() {
  if (!audio && !testFrames) return;  // before Play: the still alone
  const now = performance.now();
  if (paused) {
    // Paused time is not running time: the speed is measured afresh on resume.
    speedFields = 0;
    speedSince = now;
  } else if (now - speedSince >= 1000) {
    speed = speedFields / ((now - speedSince) / 1000) / fieldRate;
    speedFields = 0;
    speedSince = now;
  }
  const parts = [`frame ${api ? api.frame() : 0}`, region.toUpperCase()];
  if (paused) parts.push('paused');
  else parts.push(`speed ${speed.toFixed(2)}x` + (fast ? ' (fast)' : ''));
  if (muted) parts.push(volume !== 100 ? `muted, volume ${volume}%` : 'muted');
  else if (volume !== 100) parts.push(`volume ${volume}%`);
  parts.push(`${silenceFields} field${silenceFields === 1 ? '' : 's'} of silence`);
  if (greeting) parts.push(greeting);
  // Written only when it changes, a few times a second: each change costs
  // the page a layout and a paint.
  const text = parts.join(' · ');
  if (text !== statusText && (now - statusAt >= 250 || !api || !api.running() || paused || testFrames)) {
    $('status').textContent = statusText = text;
    statusAt = now;
  }
}
let statusText = '', statusAt = 0;

function showMessage(text, note) {
  const m = $('message');
  m.textContent = text || '';
  m.className = note ? 'note' : '';
}

// --- The picture at 4:3 --------------------------------------------------

// The largest 4:3 box in the room the header and the bar leave, laid out
// again whenever the window or either of them changes size (a message, the
// panel, the details, the hash row). The stage is given the picture's
// height, so that the bar follows right under it. In fullscreen the screen
// element fills the screen and the browser letterboxes the canvas.
function fit() {
  const room = innerHeight - document.querySelector('header').offsetHeight - $('bar').offsetHeight;
  const w = Math.max(0, Math.floor(Math.min(document.documentElement.clientWidth, room * 4 / 3)));
  const h = Math.floor(w * 3 / 4);
  $('stage').style.height = `${h}px`;
  $('screen').style.width = `${w}px`;
  $('screen').style.height = `${h}px`;
}
const resized = new ResizeObserver(fit);
resized.observe(document.querySelector('header'));
resized.observe($('bar'));
window.addEventListener('resize', fit);

// On a phone held upright the picture is as wide as the screen: fullscreen
// turns it to landscape too, where the browser allows it.
function toggleFullscreen() {
  if (document.fullscreenElement) return document.exitFullscreen();
  $('screen').requestFullscreen().then(() => screen.orientation?.lock?.('landscape')).catch(() => {});
}

function screenshot() {
  if (!shownFrame) return;
  canvas.toBlob((blob) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = `frame_${String(shownFrame).padStart(5, '0')}.png`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }, 'image/png');
}

// --- Keys, as in the window ----------------------------------------------

function setGain() {
  if (gain) gain.gain.value = muted ? 0 : volume / 100;
}

// The controls: the same actions from the keys and from the buttons under
// the picture (a touch on a button is a click).
function togglePause() {
  if (!audio) return;
  paused = !paused;
  dropSound();
}
function stepFrame() {
  if (paused && api && api.running()) {
    runTo(api.frame() + 1);
    api.soundClear();
    present();
  }
}
function toggleMute() {
  muted = !muted;
  setGain();
}
function changeVolume(by) {
  volume = Math.min(100, Math.max(0, volume + by));
  setGain();
}

// The buttons show the state: Pause or Resume, Step only while paused,
// Mute or Unmute, the volume.
function updateControls() {
  $('pause').textContent = paused ? 'Resume' : 'Pause';
  $('pause').setAttribute('aria-pressed', paused);
  $('step').disabled = !paused;
  $('mute').textContent = muted ? 'Unmute' : 'Mute';
  $('mute').setAttribute('aria-pressed', muted);
  $('volume').textContent = `${volume}%`;
  $('volume-down').disabled = volume === 0;
  $('volume-up').disabled = volume === 100;
}

function control(action) {
  action();
  updateControls();
  updateStatus();
}
$('pause').addEventListener('click', () => control(togglePause));
$('step').addEventListener('click', () => control(stepFrame));
$('mute').addEventListener('click', () => control(toggleMute));
$('volume-down').addEventListener('click', () => control(() => changeVolume(-10)));
$('volume-up').addEventListener('click', () => control(() => changeVolume(10)));

document.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
  // Space on a focused button is that button's click.
  if (e.key === ' ' && e.target instanceof HTMLButtonElement && e.target !== play) return;
  let handled = true;
  switch (e.key) {
    case ' ': togglePause(); break;
    case '.': stepFrame(); break;
    case 'Tab': fast = true; break;
    case 'm': case 'M': toggleMute(); break;
    case '-': changeVolume(-10); break;
    case '=': case '+': changeVolume(10); break;
    case 'F12': screenshot(); break;
    case 'F11': toggleFullscreen(); break;
    default: handled = false;
  }
  if (handled) {
    e.preventDefault();
    updateControls();
    updateStatus();
  }
});
document.addEventListener('keyup', (e) => {
  if (e.key === 'Tab') fast = false;
});
window.addEventListener('blur', () => { fast = false; });

// --- Play: the browser plays sound only after a click ------------------

play.addEventListener('click', () => {
  if (!api || audio) return;
  audio = new AudioContext({ sampleRate });
  gain = audio.createGain();
  gain.connect(audio.destination);
  setGain();
  cover.hidden = true;
  play.blur();
  $('controls').classList.remove('waiting');
  updateControls();
  endRun();
  startRun(0);
  speedSince = performance.now();
  requestAnimationFrame(frameTick);
  setInterval(hiddenTick, 20);
});

$('fullscreen').addEventListener('click', toggleFullscreen);
$('shot').addEventListener('click', screenshot);
$('region').value = region;
$('region').addEventListener('change', (e) => {
  params.set('region', e.target.value);
  location.search = params.toString();
});

// --- Your own files --------------------------------------------------------

function slotFor(name) {
  const lower = name.toLowerCase();
  if (lower.endsWith('.3ds')) return 'scene';
  if (lower.endsWith('.mod')) return 'module';
  return $('picture-slot').value;
}

// The browser decodes PNG files; the machine's side converts and checks.
async function decodePicture(file) {
  try {
    const bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    const c = document.createElement('canvas');
    c.width = bitmap.width;
    c.height = bitmap.height;
    const g = c.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    return g.getImageData(0, 0, c.width, c.height);
  } catch (e) {
    return null;
  }
}

async function useFile(file) {
  if (!api) return;
  const slot = slotFor(file.name);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const png = bytes.length >= 8 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47;
  if (png) {
    const image = await decodePicture(file);
    if (image) {
      const ptr = Module._malloc(image.data.length);
      Module.HEAPU8.set(image.data, ptr);
      api.decodedPng(image.width, image.height, ptr);
      Module._free(ptr);
    } else {
      api.decodedPng(0, 0, 0);
    }
  }
  const name = file.name.replace(/\//g, '_');
  Module.FS.writeFile(name, bytes);
  // A refused file changes nothing: the demo goes on as it was. A file
  // that is used replaces bytes the run in progress holds: the run ends
  // first.
  const fit = $('fit').checked ? 1 : 0, square = $('square').checked ? 1 : 0;
  let error = api.checkFile(slot, name, region, fit, square);
  if (!error) {
    endRun();
    error = api.useFile(slot, name, region, fit, square);
    restart();
  }
  Module.FS.unlink(name);
  showMessage(error ? pageWords(error) : `${name} is the ${slot}` + (png && square ? ', its height halved' : ''), !error);
}

// The command line's message in the page's terms: its tool for halving a
// picture is the "square pixels" choice.
function pageWords(message) {
  return message.replace('iifconv to-iif --square-pixels halves its height',
                         'tick "square pixels" (under "more") to halve its height');
}

// A new run with the assets as they are now; before Play, a new still.
function restart() {
  endRun();
  if (audio) startRun(0);
  else showStill();
}

$('file').addEventListener('change', (e) => {
  if (e.target.files.length) useFile(e.target.files[0]);
  e.target.value = '';
});
$('builtin').addEventListener('click', () => {
  if (!api) return;
  endRun();
  api.useBuiltInAssets();
  showMessage('');
  restart();
});
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  if (e.dataTransfer.files.length) useFile(e.dataTransfer.files[0]);
});

// --- The testing hook: ?frames=N -----------------------------------------

// The hash fields, shown only under ?frames=.
function hashRow() {
  const row = document.createElement('div');
  row.id = 'hashes';
  row.innerHTML = 'frame hash <span id="frame-hash"></span>' + (testSound ? ' · sound hash <span id="sound-hash"></span>' : '');
  $('bar').insertBefore(row, $('controls'));
}

function runTest() {
  cover.hidden = true;
  $('controls').classList.remove('waiting');
  $('details').open = true;
  hashRow();
  if (testFrames < 0) {
    showMessage(refusal);
    $('frame-hash').textContent = 'none';
    return;
  }
  startRun(testFrames, !testSound);
  api.keepSound(0);
  const started = performance.now();
  let step = 10;
  const frameHash = $('frame-hash'), soundHash = $('sound-hash') || {};
  function slice() {
    const until = performance.now() + 50;
    while (performance.now() < until && api.running()) {
      const frame = api.frame();
      const target = frame < testFrames ? Math.min(frame + step, testFrames) : frame + step;
      runTo(target);
      step = Math.min(step * 2, 200);
      if (frame < testFrames && api.frame() >= testFrames) present();
      if (api.frame() >= testFrames && (!testSound || api.soundHash())) break;
    }
    const seconds = (performance.now() - started) / 1000;
    const done = api.frame() >= testFrames && (!testSound || api.soundHash());
    if (done || !api.running()) {
      frameHash.textContent = api.frameHash() || 'none';
      if (testSound) soundHash.textContent = api.soundHash() || 'none';
      document.body.dataset.fps = (api.frame() / seconds).toFixed(1);
      document.body.dataset.seconds = seconds.toFixed(2);
      endRun();
      updateStatus();
      $('status').textContent += ` · ${api.frame()} frames in ${seconds.toFixed(2)} s`;
      return;
    }
    updateStatus();
    setTimeout(slice, 0);
  }
  setTimeout(slice, 0);
}

fit();
