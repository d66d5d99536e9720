// The page's emulator: the WebAssembly machine core (k7800_core.js), the
// picture on a canvas, the keyboard, the sound through an AudioWorklet and
// the pace of the console's own frame rate. window.k7800 lets a test run it
// frame by frame.
import createK7800Core from './k7800_core.js';

const WIDTH = 320;
const MOST_FRAMES_AT_ONCE = 4;   // after a stall the emulator skips ahead instead of racing

// The desktop program's default keys (KeyboardEvent.code), as bits of
// k7800_set_controller: controller, bit.
const CONTROLLER_KEYS = {
  ArrowUp: [0, 1], ArrowDown: [0, 2], ArrowLeft: [0, 4], ArrowRight: [0, 8],
  ControlLeft: [0, 16], ShiftLeft: [0, 32],
  KeyE: [1, 1], KeyD: [1, 2], KeyS: [1, 4], KeyF: [1, 8],
  ControlRight: [1, 16], ShiftRight: [1, 32],
};
const SWITCH_KEYS = { F1: 1, F2: 2, F3: 4 };        // held: Reset, Select, Pause
const DIFFICULTY_KEYS = { F4: 8, F5: 16 };          // each press turns the switch over

const core = await createK7800Core();
const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const message = document.getElementById('message');

const held = [0, 0];
let switchesHeld = 0;
let difficulty = 0;
let testing = false;     // a test steps the frames itself
let sound = null;        // { context, node } once the player has clicked or pressed a key
let lastTime = null;
let owed = 0;            // milliseconds of console time not yet run

function sendInputs() {
  core._k7800_set_controller(0, held[0]);
  core._k7800_set_controller(1, held[1]);
  core._k7800_set_switches(switchesHeld | difficulty);
}

function draw() {
  const rows = core._k7800_picture_rows();
  if (canvas.height !== rows) canvas.height = rows;
  const bytes = new Uint8ClampedArray(core.HEAPU8.buffer, core._k7800_picture(), WIDTH * rows * 4);
  context.putImageData(new ImageData(new Uint8ClampedArray(bytes), WIDTH, rows), 0, 0);
}

function sendSound() {
  if (!sound || !sound.node) return;   // the worklet is still loading
  const count = core._k7800_sample_count();
  const samples = new Float32Array(core.HEAPU8.buffer, core._k7800_samples(), count);
  sound.node.port.postMessage(samples.slice());
}

function runFrames(count) {
  for (let i = 0; i < count; ++i) {
    core._k7800_step_frames(1);
    sendSound();
  }
  draw();
}

// Loads a cartridge image: true, or false with the one-line reason shown.
function loadCartridge(bytes) {
  core.HEAPU8.set(bytes, core._k7800_input_buffer(bytes.length));
  const refusal = core.UTF8ToString(core._k7800_load_cartridge(bytes.length));
  message.textContent = refusal;
  if (refusal === '') {
    sendInputs();
    draw();
    owed = 0;
  }
  return refusal === '';
}

async function loadFile(file) {
  loadCartridge(new Uint8Array(await file.arrayBuffer()));
}

function tick(time) {
  requestAnimationFrame(tick);
  if (testing || document.hidden || lastTime === null) {
    lastTime = time;
    return;
  }
  const frameTime = 1000 / core._k7800_frame_rate();
  owed += time - lastTime;
  lastTime = time;
  let due = Math.floor(owed / frameTime);
  if (due > MOST_FRAMES_AT_ONCE) {
    due = MOST_FRAMES_AT_ONCE;
    owed = 0;
  } else {
    owed -= due * frameTime;
  }
  if (due > 0) runFrames(due);
}

// Browsers let a page sound only after the player did something on it.
async function startSound() {
  if (sound) return;
  const audio = new AudioContext();
  sound = { context: audio, node: null };
  await audio.audioWorklet.addModule('sound_worklet.js');
  const node = new AudioWorkletNode(audio, 'k7800-sound', {
    outputChannelCount: [2],
    processorOptions: { sourceRate: core._k7800_sample_rate() },
  });
  node.connect(audio.destination);
  sound.node = node;
}

function ensureSound() {
  startSound().catch((error) => { message.textContent = `No sound: ${error.message}`; });
}

function onKey(event, down) {
  const code = event.code;
  if (code in CONTROLLER_KEYS) {
    const [n, bit] = CONTROLLER_KEYS[code];
    held[n] = down ? held[n] | bit : held[n] & ~bit;
  } else if (code in SWITCH_KEYS) {
    switchesHeld = down ? switchesHeld | SWITCH_KEYS[code] : switchesHeld & ~SWITCH_KEYS[code];
  } else if (code in DIFFICULTY_KEYS) {
    if (down && !event.repeat) difficulty ^= DIFFICULTY_KEYS[code];
  } else {
    return;
  }
  event.preventDefault();
  sendInputs();
  if (down) ensureSound();
}

window.addEventListener('keydown', (event) => onKey(event, true));
window.addEventListener('keyup', (event) => onKey(event, false));
window.addEventListener('blur', () => { held[0] = held[1] = switchesHeld = 0; sendInputs(); });
document.addEventListener('click', ensureSound);
document.addEventListener('visibilitychange', () => {
  if (!sound) return;
  if (document.hidden) sound.context.suspend(); else sound.context.resume();
});

document.getElementById('cartridge').addEventListener('change', (event) => {
  if (event.target.files.length > 0) loadFile(event.target.files[0]);
});
const drop = document.getElementById('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length > 0) loadFile(event.dataTransfer.files[0]);
});

// FNV-1a over the picture's RGBA bytes.
function pictureHash() {
  const rows = core._k7800_picture_rows();
  const bytes = new Uint8Array(core.HEAPU8.buffer, core._k7800_picture(), WIDTH * rows * 4);
  let hash = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) hash = Math.imul(hash ^ bytes[i], 0x01000193) >>> 0;
  return hash.toString(16).padStart(8, '0');
}

// For tests: every call stops the real-time loop for good, so that frames
// run only when asked.
window.k7800 = {
  stepFrames(count) { testing = true; runFrames(count); },
  pause() { testing = true; },
  pictureHash,
  pictureRows: () => core._k7800_picture_rows(),
  // The picture's RGB bytes, base64.
  pictureRgb() {
    const rows = core._k7800_picture_rows();
    const rgba = core.HEAPU8.subarray(core._k7800_picture(), core._k7800_picture() + WIDTH * rows * 4);
    let text = '';
    for (let i = 0; i < rgba.length; i += 4) text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    return btoa(text);
  },
  sampleCount: () => core._k7800_sample_count(),
  message: () => message.textContent,
  loadCartridge: (bytes) => loadCartridge(new Uint8Array(bytes)),
  saveState() {
    const size = core._k7800_save_state();
    return Array.from(core.HEAPU8.subarray(core._k7800_state_data(), core._k7800_state_data() + size));
  },
  loadState(bytes) {
    core.HEAPU8.set(bytes, core._k7800_input_buffer(bytes.length));
    const loaded = core._k7800_load_state(bytes.length) === 1;
    if (loaded) draw();
    return loaded;
  },
  ready: false,
};

// The demo cartridge beside the page starts at once.
const demo = await fetch('demo.a78');
if (demo.ok) loadCartridge(new Uint8Array(await demo.arrayBuffer()));
else message.textContent = 'No demo cartridge beside the page: choose a cartridge';
window.k7800.ready = true;
requestAnimationFrame(tick);
