// The presenter page for phones (/remote): big Next and Previous buttons for one thumb, the
// other slide commands, the session, and whether the show computer answers. Everything is in
// this one page, so a phone needs nothing from the internet.
//
// Each tap gets an id of its own and is sent again with the same id when the network fails,
// so the show services press it once however often it arrives. Taps are sent one after the
// other, so they are pressed in the order they were made.

import { cannotSendPrefix } from './key_sender.mjs';
import { keyHeader, keyScript, pagePolicy } from './page_parts.mjs';
import { standbyRefusal } from './slide_queue.mjs';

const style = `
:root { color-scheme: light dark; --bg: #f7f7f5; --fg: #111; --muted: #4a4a4a; --button: #fff;
  --border: #6b6b6b; --next: #0b5cad; --next-fg: #fff; --live: #b71c1c; --ok: #1b5e20; --bad: #9a0007; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #121212; --fg: #f2f2f2; --muted: #c4c4c4; --button: #262626; --border: #9a9a9a;
    --next: #4f9bea; --next-fg: #000; --live: #ef5350; --ok: #81c784; --bad: #ff8a80; }
}
* { box-sizing: border-box; }
html { font-size: 18px; -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { margin: 0; background: var(--bg); color: var(--fg); font-family: system-ui, sans-serif;
  line-height: 1.35; min-height: 100vh; display: flex; flex-direction: column; padding: 0.75rem;
  gap: 0.6rem; touch-action: manipulation; }
h1 { font-size: 1.1rem; margin: 0; }
header { display: flex; flex-wrap: wrap; justify-content: space-between; align-items: baseline; gap: 0.5rem; }
.facts { margin: 0; font-size: 1rem; }
#state { font-weight: 700; }
#state.live { color: var(--live); }
#link.lost { color: var(--bad); font-weight: 700; }
#message { min-height: 2.7em; margin: 0; font-size: 1.1rem; font-weight: 600; }
#message.failed { color: var(--bad); }
#message.done { color: var(--ok); }
#reason { margin: 0; font-size: 1rem; color: var(--bad); }
#reason:empty { display: none; }
button { font: inherit; font-size: 1.2rem; min-height: 3rem; min-width: 3rem; padding: 0.6rem;
  border-radius: 0.75rem; border: 2px solid var(--border); background: var(--button); color: var(--fg); }
button:disabled { opacity: 0.45; }
button:focus-visible { outline: 0.25rem solid var(--next); outline-offset: 0.15rem; }
button.done { border-color: var(--ok); box-shadow: 0 0 0 0.3rem var(--ok); }
button.failed { border-color: var(--bad); box-shadow: 0 0 0 0.3rem var(--bad); }
.slides { flex: 1; display: grid; grid-template-rows: 1fr 2fr; gap: 0.6rem; min-height: 45vh; }
#next { background: var(--next); color: var(--next-fg); border-color: var(--next); font-size: 2rem; font-weight: 700; }
#previous { font-size: 1.6rem; font-weight: 600; }
.more { display: grid; grid-template-columns: repeat(auto-fit, minmax(6.5rem, 1fr)); gap: 0.5rem; }
.session { display: grid; grid-template-columns: 1fr 1fr; gap: 0.5rem; }
button[aria-pressed="true"] { font-weight: 700; border-width: 4px; }
#live[aria-pressed="true"] { border-color: var(--live); }
`;

const script = `${keyScript}
const key = takeKey();
const labels = { next: 'Next', previous: 'Previous', first: 'First slide', last: 'Last slide',
  start: 'Start show', end: 'End show', blank: 'Blank screen' };
const doneWords = { next: 'Next slide.', previous: 'Previous slide.', first: 'First slide.',
  last: 'Last slide.', start: 'The show starts.', end: 'The show ends.',
  blank: 'The screen is blanked: tap Blank screen again to show the slide.' };
const byId = (id) => document.getElementById(id);
const stateView = byId('state');
const linkView = byId('link');
const messageView = byId('message');
const reasonView = byId('reason');
const commandButtons = Array.from(document.querySelectorAll('[data-command]'));
const sessionButtons = { live: byId('live'), standby: byId('standby') };
// Waits before each new try of a tap the network lost; then it is given up.
const retryDelaysMs = [250, 500, 1000, 2000, 3000];
const staleKey = 'The key of this page is not valid any more: scan the QR code on the show computer again.';
const mostWaitingTaps = 4;
let known = { state: null, slideControl: null };
let answering = true;
let waitingTaps = 0;
let chain = Promise.resolve();
let spoken = 0;

function tapId() {
  if (crypto.randomUUID) return crypto.randomUUID();
  // Pages on the local network are not a secure context, where randomUUID is missing.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join('-');
}

// The same words twice in a row are announced again: the region is emptied first.
function say(text, kind) {
  const turn = ++spoken;
  messageView.className = kind || '';
  messageView.textContent = '';
  setTimeout(() => { if (turn === spoken) messageView.textContent = text; }, 30);
}

function flash(button, kind) {
  button.classList.remove('done', 'failed');
  button.classList.add(kind);
  setTimeout(() => button.classList.remove(kind), 700);
}

// Why the slide buttons are off, or null when they work.
function whyOff() {
  if (!key) return 'This page has no key: scan the QR code on the show computer\\'s show-control page.';
  if (known.state === null) return null;
  if (known.state !== 'live') return ${JSON.stringify(standbyRefusal)};
  const control = known.slideControl;
  if (control && !control.works && !control.starting) return ${JSON.stringify(cannotSendPrefix)} + control.reason;
  return null;
}

function render() {
  const state = known.state;
  stateView.textContent = state === null ? 'Unknown' : state === 'live' ? 'Live' : 'Standby';
  stateView.classList.toggle('live', state === 'live');
  linkView.textContent = answering ? 'The show computer answers.' : 'The show computer does not answer.';
  linkView.classList.toggle('lost', !answering);
  const reason = whyOff();
  reasonView.textContent = reason || '';
  for (const button of commandButtons) button.disabled = reason !== null;
  for (const [name, button] of Object.entries(sessionButtons)) {
    button.disabled = !key;
    button.setAttribute('aria-pressed', String(name === state));
  }
}

function lost() {
  if (!answering) return;
  answering = false;
  render();
}

function learned(state) {
  answering = true;
  known = { state: state.state, slideControl: state.slideControl || null };
  render();
}

async function refresh() {
  try {
    const answer = await fetch('/state', { cache: 'no-store' });
    if (!answer.ok) throw new Error(String(answer.status));
    learned(await answer.json());
  } catch {
    lost();
  }
}

function post(path, body) {
  return fetch(path, {
    method: 'POST',
    cache: 'no-store',
    headers: { 'Content-Type': 'application/json', '${keyHeader}': key },
    body: JSON.stringify(body),
  });
}

async function readError(answer) {
  try {
    const body = await answer.json();
    if (body && typeof body.error === 'string') return body.error;
  } catch {}
  return 'The show computer refused it (HTTP status ' + answer.status + ').';
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function send(command, id, button) {
  for (let attempt = 0; ; attempt += 1) {
    let answer;
    try {
      answer = await post('/command', { id, command });
    } catch {
      lost();
      if (attempt >= retryDelaysMs.length) {
        say(labels[command] + ' was not sent: the show computer does not answer. Tap again when it does.', 'failed');
        flash(button, 'failed');
        return;
      }
      say(labels[command] + ': the network is slow, sending again…');
      await sleep(retryDelaysMs[attempt]);
      continue;
    }
    answering = true;
    if (answer.ok) {
      say(doneWords[command], 'done');
      flash(button, 'done');
    } else {
      const reason = answer.status === 403 ? staleKey : await readError(answer);
      say(labels[command] + ' was not pressed. ' + reason, 'failed');
      flash(button, 'failed');
      if (answer.status === 409) known.state = 'standby';
    }
    render();
    return;
  }
}

function tap(command, button) {
  if (waitingTaps >= mostWaitingTaps) {
    say('Still sending your earlier taps: wait a moment.', 'failed');
    return;
  }
  waitingTaps += 1;
  const id = tapId();
  say(labels[command] + ': sending…');
  chain = chain.then(() => send(command, id, button)).finally(() => { waitingTaps -= 1; });
}

async function setSession(state) {
  try {
    const answer = await post('/session', { state });
    if (answer.ok) {
      known.state = (await answer.json()).state;
      answering = true;
      say(state === 'live' ? 'The session is live.' : 'The session is on standby.', 'done');
    } else {
      say(answer.status === 403 ? staleKey : await readError(answer), 'failed');
    }
  } catch {
    lost();
    say('The session was not changed: the show computer does not answer.', 'failed');
  }
  render();
}

for (const button of commandButtons) {
  button.addEventListener('click', () => tap(button.dataset.command, button));
}
sessionButtons.live.addEventListener('click', () => setSession('live'));
sessionButtons.standby.addEventListener('click', () => setSession('standby'));
render();
refresh();
setInterval(refresh, 2000);
`;

const commandButton = (command, text) =>
  `<button type="button" id="${command}" data-command="${command}">${text}</button>`;
const arrow = (code) => `<span aria-hidden="true">&#${code};</span>`;

const html = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">
<meta name="referrer" content="no-referrer">
<meta name="color-scheme" content="light dark">
<title>Vessaro remote</title>
<style>${style}</style>
</head>
<body>
<header>
<h1>Vessaro remote</h1>
<p class="facts">Session: <span id="state" aria-live="polite" aria-atomic="true">…</span></p>
<p class="facts" id="link" aria-live="polite">The show computer answers.</p>
</header>
<section class="session" aria-label="Session">
<button type="button" id="live" aria-pressed="false">Go Live</button>
<button type="button" id="standby" aria-pressed="false">Standby</button>
</section>
<nav class="more" aria-label="More slide commands">
${commandButton('first', 'First slide')}
${commandButton('last', 'Last slide')}
${commandButton('start', 'Start show')}
${commandButton('end', 'End show')}
${commandButton('blank', 'Blank screen')}
</nav>
<p id="message" role="status" aria-live="polite" aria-atomic="true"></p>
<p id="reason" aria-live="polite"></p>
<main class="slides">
${commandButton('previous', `${arrow(9664)} Previous`)}
${commandButton('next', `Next ${arrow(9654)}`)}
</main>
<noscript><p>This page needs JavaScript to send taps.</p></noscript>
<script>${script}</script>
</body>
</html>
`;

export const presenterPage = { html, contentSecurityPolicy: pagePolicy({ script, style }) };
