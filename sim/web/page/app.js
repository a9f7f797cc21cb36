// The board's page: the protocol of docs/protocol.md on /ws of the server that sent it.
'use strict';

const WIDTH = 320, HEIGHT = 240;
const LCD_ROWS = 1, SCREENSHOT = 2, STATE = 3;

const $ = (id) => document.getElementById(id);
const lcd = $('lcd');
const context = lcd.getContext('2d');
const picture = context.createImageData(WIDTH, HEIGHT);
const term = new Terminal({ convertEol: true, cols: 100, rows: 30, scrollback: 2000 });
term.open($('terminal'));

let driving = false, paused = false, paced = true, nextId = 1;
const socket = new WebSocket(`ws://${location.host}/ws`);
socket.binaryType = 'arraybuffer';

function send(message) {
  if (socket.readyState === WebSocket.OPEN)
    socket.send(JSON.stringify(message));
}
function command(line) {
  if (driving)
    send({ op: 'command', id: nextId++, line });
}
function say(text) {
  $('message').textContent = text;
}

// A text for the control language's "TEXT": its escapes, and \xHH for what does not print.
function quoted(text) {
  let out = '"';
  for (const c of text) {
    const code = c.charCodeAt(0);
    if (c === '"' || c === '\\') out += '\\' + c;
    else if (c === '\n') out += '\\n';
    else if (c === '\r') out += '\\r';
    else if (c === '\t') out += '\\t';
    else if (code < 0x20 || code >= 0x7f) out += '\\x' + code.toString(16).padStart(2, '0');
    else out += c;
  }
  return out + '"';
}

function download(bytes, name, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}
function stamp() {
  const d = new Date(), two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-` +
         `${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
}

// The rows sent: first row and count (16 bits each, little-endian), then two pixels a byte.
function drawRows(view) {
  for (let at = 1; at + 4 <= view.byteLength;) {
    const first = view.getUint16(at, true), count = view.getUint16(at + 2, true);
    at += 4;
    for (let y = first; y < first + count; ++y) {
      for (let x = 0; x < WIDTH; x += 2, ++at) {
        const byte = view.getUint8(at);
        for (const [dx, level] of [[0, byte >> 4], [1, byte & 15]]) {
          const grey = 255 - 17 * level, i = 4 * (y * WIDTH + x + dx);
          picture.data[i] = picture.data[i + 1] = picture.data[i + 2] = grey;
          picture.data[i + 3] = 255;
        }
      }
    }
  }
  context.putImageData(picture, 0, 0);
}

function showRole(driven) {
  const role = $('role');
  role.className = 'role' + (driving ? ' driving' : driven ? ' busy' : '');
  role.textContent = driving ? 'driving the board'
                   : driven ? 'watching: another browser drives the board' : 'watching';
  $('drive').hidden = driving;
  $('drive').textContent = 'Drive';
}

const events = {
  hello(e) {
    term.write(e.console);
    send({ op: 'drive' });
  },
  console(e) { term.write(e.text); },
  leds(e) {
    $('led-left').classList.toggle('on', e.left);
    $('led-right').classList.toggle('on', e.right);
  },
  segments(e) {
    for (const s of document.querySelectorAll('.segment'))
      s.classList.toggle('on', ((e.value >> s.dataset.bit) & 1) === 0);
  },
  screen(e) { lcd.dataset.text = e.runs.map((r) => r.text).join('\n'); },
  time(e) {
    paused = e.paused;
    paced = e.paced;
    $('clock').textContent = `${(e.ms / 1000).toFixed(3)} s  ${e.speed.toFixed(2)}x` +
                             (paused ? '  paused' : '') + (paced ? '' : '  unpaced');
    $('pause').textContent = paused ? 'Resume' : 'Pause';
    $('pace').textContent = paced ? 'Unpaced' : 'Paced';
  },
  driver(e) {
    driving = e.you;
    showRole(e.driven);
  },
  busy(e) {
    driving = false;
    showRole(true);
    say(e.reason);
  },
  fault(e) { say('fault: ' + e.report.split('\n')[0]); },
  answer(e) {
    if (!e.ok)
      say((e.op === 'load-state' ? 'State refused: ' : e.op + ': ') + e.error);
    else if (e.op === 'load-state')
      say('State loaded');
  },
};

socket.onmessage = (m) => {
  if (typeof m.data === 'string') {
    const e = JSON.parse(m.data);
    if (events[e.event]) events[e.event](e);
    return;
  }
  const view = new DataView(m.data);
  const kind = view.getUint8(0), body = m.data.slice(1);
  if (kind === LCD_ROWS) drawRows(view);
  else if (kind === SCREENSHOT) download(body, `s3cev40-${stamp()}.png`, 'image/png');
  else if (kind === STATE) download(body, `s3cev40-${stamp()}.state`, 'application/octet-stream');
};
socket.onclose = (e) => {
  driving = false;
  $('role').className = 'role';
  $('role').textContent = 'disconnected';
  say(`The connection closed (${e.code}${e.reason ? ': ' + e.reason : ''})`);
};

// The LCD: a press is a touch where it is, moved with the pointer, let go when it is.
function lcdPixel(e) {
  const box = lcd.getBoundingClientRect();
  const x = Math.floor((e.clientX - box.left - lcd.clientLeft) * WIDTH / lcd.clientWidth);
  const y = Math.floor((e.clientY - box.top - lcd.clientTop) * HEIGHT / lcd.clientHeight);
  return [Math.min(Math.max(x, 0), WIDTH - 1), Math.min(Math.max(y, 0), HEIGHT - 1)];
}
let touching = null;
lcd.addEventListener('pointerdown', (e) => {
  if (e.button !== 0 || touching) return;
  lcd.setPointerCapture(e.pointerId);
  touching = lcdPixel(e);
  command(`touch ${touching[0]} ${touching[1]}`);
});
lcd.addEventListener('pointermove', (e) => {
  if (!touching) return;
  const [x, y] = lcdPixel(e);
  if (x !== touching[0] || y !== touching[1]) {
    touching = [x, y];
    command(`touch ${x} ${y}`);
  }
});
for (const end of ['pointerup', 'pointercancel']) {
  lcd.addEventListener(end, () => {
    if (!touching) return;
    touching = null;
    command('release');
  });
}

// Keys and push buttons, held by the mouse or by the keyboard (each let go by its own).
const held = new Map(); // part name -> set of holders
function hold(part, line, by, down, element) {
  const holders = held.get(part) || new Set();
  const was = holders.size > 0;
  if (down) holders.add(by); else holders.delete(by);
  held.set(part, holders);
  if (holders.size > 0 && !was) command(`${line} down`);
  if (holders.size === 0 && was) command(`${line} up`);
  if (element) element.classList.toggle('pressed', holders.size > 0);
}
function clickable(element, part, line) {
  element.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    element.setPointerCapture(e.pointerId);
    hold(part, line, 'mouse', true, element);
  });
  for (const end of ['pointerup', 'pointercancel'])
    element.addEventListener(end, () => hold(part, line, 'mouse', false, element));
}
const keyElements = {};
for (let code = 0; code < 16; ++code) {
  const key = document.createElement('button');
  key.textContent = code.toString(16).toUpperCase();
  key.dataset.key = code;
  keyElements[code] = key;
  clickable(key, `key${code}`, `key ${code}`);
  $('keypad').appendChild(key);
}
const buttonElements = {};
for (const push of document.querySelectorAll('.push')) {
  buttonElements[push.dataset.button] = push;
  clickable(push, push.dataset.button, `button ${push.dataset.button}`);
}

function toggleHelp(show) { $('help').hidden = !(show ?? $('help').hidden); }
function inTerminal(e) { return $('terminal').contains(e.target); }
function shortcut(e) {
  if (/^[0-9a-f]$/i.test(e.key)) {
    const code = parseInt(e.key, 16);
    return [`key${code}`, `key ${code}`, keyElements[code]];
  }
  if (e.key === 'ArrowLeft') return ['left', 'button left', buttonElements.left];
  if (e.key === 'ArrowRight') return ['right', 'button right', buttonElements.right];
  return null;
}
document.addEventListener('keydown', (e) => {
  if (e.key === 'F1') { e.preventDefault(); toggleHelp(); return; }
  if (e.key === 'Escape') { toggleHelp(false); return; }
  if (e.key === 'F12') { e.preventDefault(); send({ op: 'screenshot' }); return; }
  if (inTerminal(e) || e.ctrlKey || e.altKey || e.metaKey) return;
  const part = shortcut(e);
  if (!part) return;
  e.preventDefault();
  if (!e.repeat) hold(part[0], part[1], 'keyboard', true, part[2]);
});
document.addEventListener('keyup', (e) => {
  const part = shortcut(e);
  if (part) hold(part[0], part[1], 'keyboard', false, part[2]);
});
window.addEventListener('blur', () => {
  for (const [part, holders] of held) {
    if (!holders.has('keyboard')) continue;
    const line = part.startsWith('key') ? `key ${part.slice(3)}` : `button ${part}`;
    const element = part.startsWith('key') ? keyElements[part.slice(3)] : buttonElements[part];
    hold(part, line, 'keyboard', false, element);
  }
});

// The console: what is typed goes to the board in Latin-1 (Enter as the line feed the
// firmware wants), echoed here, since the firmware does not echo.
term.onData((data) => {
  if (!driving) return;
  let bytes = '';
  for (const c of data.replace(/\r/g, '\n'))
    if (c.charCodeAt(0) <= 0xff) bytes += c;
  if (!bytes) return;
  term.write(bytes.replace(/\x7f/g, '\b \b'));
  command('type ' + quoted(bytes));
});

$('drive').onclick = () => send({ op: 'drive' });
$('screenshot').onclick = () => send({ op: 'screenshot' });
$('save').onclick = () => send({ op: 'save-state' });
$('pause').onclick = () => command(paused ? 'resume' : 'pause');
$('pace').onclick = () => send({ op: 'pace', paced: !paced });
$('help-button').onclick = () => toggleHelp();
$('load').onchange = async () => {
  const file = $('load').files[0];
  $('load').value = '';
  if (!file) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const message = new Uint8Array(bytes.length + 1);
  message[0] = STATE;
  message.set(bytes, 1);
  if (socket.readyState === WebSocket.OPEN) socket.send(message);
};
