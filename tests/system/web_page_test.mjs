// The board's page in a real browser (Debian's chromium, headless, driven by playwright-core):
// the operator's calibration clicked on the LCD canvas, the date typed in the terminal pane,
// a fruit put on the scale with a push button, chosen with a click, a client key clicked,
// Finalizar; then the ticket in the terminal pane and the canvas against the board's own
// screenshot, pixel for pixel. A second browser watches and is refused as driver, a
// malformed message closes only its own connection, and a state that is no state is refused
// with the message --load-state gives.
//   node web_page_test.mjs SIM FRUTA_ELF [--screenshot FILE.png]
// A browser that cannot start fails the test, saying so.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [sim, elf] = process.argv.slice(2, 4);
const keep = process.argv.indexOf('--screenshot');
const pageShot = keep > 0 ? process.argv[keep + 1] : null;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'web-page-test-'));
process.env.TMPDIR = work; // the browser's profile too
const STEP_MS = 20000;

let board = null, browser = null, failed = false;
function fail(message) {
  console.error('FAILED: ' + message);
  failed = true;
  throw new Error(message);
}
function check(ok, message) {
  if (!ok) fail(message);
  console.log('ok: ' + message);
}

// The board with its page on a free port; its console on a pipe kept open.
function startBoard() {
  return new Promise((resolve, reject) => {
    board = spawn(sim, ['--web', '127.0.0.1:0', '--rtc', '2026-01-01 10:12:34',
                        '--record', path.join(work, 'inputs.txt'), elf],
                  { stdio: ['pipe', 'pipe', 'pipe'] });
    let err = '';
    board.stdout.resume();
    board.stderr.on('data', (d) => {
      err += d;
      const m = /page on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(err);
      if (m) resolve(m[1]);
    });
    board.on('exit', (code) => reject(new Error(`the board ended (${code}): ${err}`)));
  });
}

function findChromium() {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    if (fs.existsSync(candidate)) return candidate;
  }
  return null;
}

// Screen pixel (x, y) of the LCD as a point of the page, the middle of its scaled square.
async function lcdPoint(page, x, y) {
  return page.evaluate(([x, y]) => {
    const lcd = document.getElementById('lcd');
    lcd.scrollIntoView({ block: 'nearest' });
    const box = lcd.getBoundingClientRect();
    const scale = lcd.clientWidth / 320;
    return [box.left + lcd.clientLeft + (x + 0.5) * scale, box.top + lcd.clientTop + (y + 0.5) * scale];
  }, [x, y]);
}
async function press(page, [x, y], ms) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.waitForTimeout(ms);
  await page.mouse.up();
}
async function touch(page, x, y, ms) {
  await press(page, await lcdPoint(page, x, y), ms);
}
let lastPage = null;
async function screenShows(page, text) {
  lastPage = page;
  await page.waitForFunction((t) => (document.getElementById('lcd').dataset.text || '').includes(t),
                             text, { timeout: STEP_MS })
    .catch(() => fail(`the screen does not show "${text}"`));
}
// The canvas's grey level at a screen pixel, as the page drew it.
async function canvasLevel(page, x, y, level) {
  await page.waitForFunction(([x, y, level]) => {
    const data = document.getElementById('lcd').getContext('2d').getImageData(x, y, 1, 1).data;
    return data[0] === 255 - 17 * level;
  }, [x, y, level], { timeout: STEP_MS });
}
async function terminalText(page) {
  return page.evaluate(() => document.querySelector('#terminal .xterm-rows').innerText);
}
async function terminalShows(page, text) {
  lastPage = page;
  await page.waitForFunction(
      (t) => document.querySelector('#terminal .xterm-rows').innerText.includes(t), text,
      { timeout: STEP_MS }).catch(() => fail(`the terminal pane does not show "${text}"`));
}
async function role(page) {
  return page.locator('#role').innerText();
}

async function main() {
  const url = await startBoard();
  const executablePath = findChromium();
  if (!executablePath) fail('no chromium on the PATH (make deps installs Debian\'s chromium)');
  try {
    browser = await chromium.launch({
      executablePath, headless: true,
      args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
    });
  } catch (e) {
    fail(`the browser cannot start: ${e.message.split('\n')[0]}`);
  }
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 1400 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => fail('the page threw: ' + e.message));
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('role').textContent === 'driving the board',
                             null, { timeout: STEP_MS });
  check(true, 'the first page drives the board');

  // The operator: a short tap on the prompt, then each mark as it is drawn.
  await screenShows(page, 'Pulse la pantalla para calibrar');
  await touch(page, 160, 120, 30);
  for (const [x, y] of [[2, 2], [316, 236], [160, 120]]) {
    await canvasLevel(page, x, y, 15);
    await touch(page, x, y, 150);
  }
  check(true, 'calibrated by clicking the three marks');

  await page.locator('#terminal').click();
  for (const [prompt, value] of [['Dia: ', '22'], ['Mes: ', '12'], ['digitos): ', '26'],
                                 ['Hora: ', '10'], ['Minuto: ', '15'], ['Segundo: ', '0']]) {
    await terminalShows(page, prompt);
    await page.keyboard.type(value);
    await page.keyboard.press('Enter');
    await page.waitForTimeout(50);
  }
  check(true, 'the date typed in the terminal pane');

  // The second browser watches, and is told that the board is driven.
  const watcher = await (await browser.newContext()).newPage();
  await watcher.goto(url);
  await watcher.waitForFunction(() => document.getElementById('role').textContent.startsWith('watching'),
                                null, { timeout: STEP_MS });
  await watcher.locator('#drive').click();
  await watcher.waitForFunction(() => document.getElementById('message').textContent.includes('drives the board'),
                                null, { timeout: STEP_MS });
  check((await role(watcher)) === 'watching: another browser drives the board',
        'a second browser watches and is refused as driver');

  // A customer: the welcome picture touched, the fruit on the scale, strawberries, client 3.
  await screenShows(page, 'BASCULA DE AUTOSERVICIO');
  await touch(page, 100, 100, 100);
  await screenShows(page, 'COLOQUE EL PRODUCTO');
  const left = page.locator('.push[data-button="left"]');
  const box = await left.boundingBox();
  await press(page, [box.x + box.width / 2, box.y + box.height / 2], 100);
  await screenShows(page, 'ELIJA SU FRUTA');
  await touch(page, 40, 55, 100);
  await screenShows(page, 'INTRODUCE EL ID DEL CLIENTE POR KEYPAD');
  const key = page.locator('#keypad button[data-key="3"]');
  const keyBox = await key.boundingBox();
  await press(page, [keyBox.x + keyBox.width / 2, keyBox.y + keyBox.height / 2], 100);
  await screenShows(page, 'Finalizar');
  await touch(page, 280, 200, 100);
  await terminalShows(page, 'GRACIAS POR TUS COMPRAS');
  const text = await terminalText(page);
  const ticket = text.slice(text.lastIndexOf('TICKET CLIENTE NUMERO'));
  const line = /Fresa\s+(\d+\.\d\d)\s+3\.99\s+(\d+\.\d\d)/.exec(ticket);
  const total = /TOTAL: (\d+\.\d\d)/.exec(ticket);
  check(ticket.startsWith('TICKET CLIENTE NUMERO 3') && line && total && total[1] === line[2] &&
        Math.abs(line[2] - line[1] * 3.99) < 0.05, 'the ticket in the terminal pane: ' +
        JSON.stringify(ticket.split('\n').filter((l) => l.trim()).slice(0, 4)));
  await screenShows(page, 'GRACIAS POR SU COMPRA');
  check(await watcher.evaluate(() => document.querySelector('#terminal .xterm-rows').innerText.includes('GRACIAS POR TUS COMPRAS')),
        'the watcher saw the ticket too');

  // A malformed message closes its own connection, with the reason, and nothing else.
  const closed = await watcher.evaluate(() => new Promise((resolve) => {
    const s = new WebSocket(`ws://${location.host}/ws`);
    s.onopen = () => s.send('{"op": "command", "line": ');
    s.onclose = (e) => resolve({ code: e.code, reason: e.reason });
  }));
  check(closed.code === 1007 && closed.reason.startsWith('not JSON'),
        `a malformed message closed its connection (${closed.code} ${closed.reason})`);

  // A state that is none, refused with the message --load-state gives for the same file.
  const bogus = path.join(work, 'bogus.state');
  fs.writeFileSync(bogus, 'this is not a saved board\n');
  const cli = spawnSync(sim, ['--load-state', bogus, '--run-for', '0', elf], { encoding: 'utf8' });
  const reason = cli.stderr.trim().split(bogus + ': ')[1];
  await page.locator('#load').setInputFiles(bogus);
  await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('State refused'),
                             null, { timeout: STEP_MS });
  const refused = await page.locator('#message').innerText();
  check(reason && refused === 'State refused: ' + reason, `the state refused: "${refused}"`);
  check((await role(page)) === 'driving the board' && (await role(watcher)).startsWith('watching'),
        'both pages still connected');

  // The board paused, the canvas against the board's screenshot, pixel for pixel.
  await page.locator('#pause').click();
  await page.waitForFunction(() => document.getElementById('pause').textContent === 'Resume',
                             null, { timeout: STEP_MS });
  await page.waitForTimeout(300); // the last frame's rows
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.locator('#screenshot').click()]);
  const png = path.join(work, 'board.png');
  await download.saveAs(png);
  const difference = await page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(320, 240);
    const c2 = canvas.getContext('2d');
    c2.drawImage(image, 0, 0);
    const board = c2.getImageData(0, 0, 320, 240).data;
    const shown = document.getElementById('lcd').getContext('2d').getImageData(0, 0, 320, 240).data;
    let differ = 0;
    for (let i = 0; i < board.length; i += 4)
      if (board[i] !== shown[i] || shown[i + 3] !== 255) ++differ;
    return { differ, width: image.width, height: image.height };
  }, fs.readFileSync(png).toString('base64'));
  check(difference.width === 320 && difference.height === 240 && difference.differ === 0,
        `the canvas is the board's frame pixel for pixel (${difference.differ} pixels differ)`);
  const watched = await watcher.evaluate(() =>
    Array.from(document.getElementById('lcd').getContext('2d').getImageData(0, 0, 320, 240).data).join(','));
  const shown = await page.evaluate(() =>
    Array.from(document.getElementById('lcd').getContext('2d').getImageData(0, 0, 320, 240).data).join(','));
  check(watched === shown, 'the watcher\'s canvas shows the same frame');
  if (pageShot) await page.screenshot({ path: pageShot });
}

try {
  await main();
} catch (e) {
  if (!failed) console.error('FAILED: ' + e.message);
  failed = true;
  if (lastPage) {
    const seen = await lastPage.evaluate(() => ({
      screen: document.getElementById('lcd').dataset.text,
      console: document.querySelector('#terminal .xterm-rows').innerText.trimEnd(),
      message: document.getElementById('message').textContent,
    })).catch(() => null);
    if (seen) console.error(`The page showed:\n${seen.screen}\nIts console:\n${seen.console}\n` +
                            `Its message: ${seen.message}`);
  }
  if (board && board.exitCode === null) {
    board.kill('SIGTERM');
    await new Promise((resolve) => board.on('exit', resolve));
  }
  const inputs = path.join(work, 'inputs.txt');
  if (fs.existsSync(inputs)) console.error('What reached the board:\n' + fs.readFileSync(inputs, 'utf8'));
} finally {
  if (browser) await browser.close().catch(() => {});
  if (board && board.exitCode === null) board.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failed ? 'the page test failed' : 'the page test passed');
process.exit(failed ? 1 : 0);
