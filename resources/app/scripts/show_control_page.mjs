// The show-control page: the session's state and two buttons, readable on a phone, whether
// slide control works, and how to pair a phone (the presenter page's address and its QR code).
// It gets the key from the fragment of the address it was opened with (#key=…), which browsers
// never send to a server, and hands it over in a request header only.

import { cannotSendPrefix, ways } from './key_sender.mjs';
import { keyHeader, keyScript, pagePolicy } from './page_parts.mjs';

const style = `
body { font-family: system-ui, sans-serif; max-width: 28rem; margin: 0 auto; padding: 1.5rem; text-align: center; }
#state { display: block; font-size: 2.5rem; font-weight: 600; margin: 1rem 0 1.5rem; }
button { display: block; width: 100%; font-size: 1.25rem; padding: 1rem; margin: 0.75rem 0; border-radius: 0.5rem; border: 1px solid #777; }
#live { background: #b71c1c; color: #fff; }
button[aria-pressed="true"] { outline: 0.3rem solid #111; outline-offset: 0.2rem; font-weight: 700; }
button[aria-pressed="true"]::after { content: " \\2713"; }
#state.unknown { color: #777; }
#message { min-height: 1.5em; color: #b00020; }
#slides { min-height: 1.5em; }
#pairing { margin-top: 2rem; border-top: 1px solid #777; padding-top: 1rem; }
#pairing[hidden] { display: none; }
#pairing-address { display: block; font-size: 1rem; word-break: break-all; user-select: all; }
#qr svg { width: 16rem; height: 16rem; max-width: 100%; margin: 1rem auto 0; display: block; shape-rendering: crispEdges; }
`;

const script = `${keyScript}
const key = takeKey();
const words = { live: 'Live', standby: 'Standby' };
const stateView = document.getElementById('state');
const messageView = document.getElementById('message');
const buttons = { live: document.getElementById('live'), standby: document.getElementById('standby') };
const noAnswer = 'The show services do not answer. This page keeps trying.';
let answering = true;

// The state word, and the mark on the button of the current state; none while unknown.
function show(state) {
  stateView.textContent = state === null ? 'Unknown' : words[state] || state;
  stateView.classList.toggle('unknown', state === null);
  for (const [name, button] of Object.entries(buttons)) {
    button.setAttribute('aria-pressed', String(name === state));
  }
}
function say(text) { messageView.textContent = text; }

// A word shown while the services do not answer would be stale: it gives way to the fact.
function lost() {
  if (!answering) return;
  answering = false;
  show(null);
  say(noAnswer);
}
function answered(state) {
  show(state);
  if (answering) return;
  answering = true;
  say('The show services answer again.');
  showPairing();
}

const slidesView = document.getElementById('slides');
const wayWords = ${JSON.stringify(ways)};
function showSlideControl(control) {
  if (!control) slidesView.textContent = '';
  else if (control.works) slidesView.textContent = 'Slide control sends key presses through ' + (wayWords[control.way] || control.way) + '.';
  else if (control.starting) slidesView.textContent = 'Slide control is starting.';
  else slidesView.textContent = ${JSON.stringify(cannotSendPrefix)} + control.reason;
}

async function refresh() {
  try {
    const answer = await fetch('/state', { cache: 'no-store' });
    if (!answer.ok) throw new Error(String(answer.status));
    const state = await answer.json();
    answered(state.state);
    showSlideControl(state.slideControl);
  } catch {
    lost();
  }
}

// The presenter page's address holds the key, so it is asked for with the key.
async function showPairing() {
  if (!key) return;
  try {
    const answer = await fetch('/pairing?qr=svg', { cache: 'no-store', headers: { '${keyHeader}': key } });
    if (!answer.ok) return;
    const pairing = await answer.json();
    document.getElementById('pairing-address').textContent = pairing.address;
    document.getElementById('pairing-note').textContent = [pairing.note, pairing.qrMissing].filter(Boolean).join(' ');
    const holder = document.getElementById('qr');
    holder.replaceChildren();
    if (pairing.svg) {
      const parsed = new DOMParser().parseFromString(pairing.svg, 'image/svg+xml').documentElement;
      if (parsed.localName === 'svg') {
        parsed.setAttribute('role', 'img');
        parsed.setAttribute('aria-label', 'QR code of the presenter page address');
        holder.append(document.importNode(parsed, true));
      }
    }
    document.getElementById('pairing').hidden = false;
  } catch {
    // Shown when the services answer again.
  }
}

async function setSession(state) {
  try {
    const answer = await fetch('/session', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', '${keyHeader}': key },
      body: JSON.stringify({ state }),
    });
    if (answer.status === 403) {
      say('This page has no valid key. Open it from Vessaro with Open Show Control.');
    } else if (!answer.ok) {
      say('The session could not be changed.');
    } else {
      answering = true;
      show((await answer.json()).state);
      say('');
    }
  } catch {
    lost();
  }
}

document.getElementById('live').addEventListener('click', () => setSession('live'));
document.getElementById('standby').addEventListener('click', () => setSession('standby'));
if (!key) say('This page has no key, so it can only show the state. Open it from Vessaro with Open Show Control.');
refresh();
showPairing();
setInterval(refresh, 2000);
`;

const html = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vessaro show control</title>
<style>${style}</style>
</head>
<body>
<h1>Vessaro show control</h1>
<p>Session<span id="state" aria-live="polite" aria-atomic="true">…</span></p>
<button id="live" type="button" aria-pressed="false">Go Live</button>
<button id="standby" type="button" aria-pressed="false">Standby</button>
<p id="message" role="status" aria-live="polite"></p>
<p id="slides" aria-live="polite"></p>
<section id="pairing" hidden aria-labelledby="pairing-title">
<h2 id="pairing-title">Pair a phone</h2>
<p>Scan the QR code with a phone on the same network, or open this address on it:</p>
<code id="pairing-address"></code>
<div id="qr"></div>
<p id="pairing-note"></p>
</section>
<script>${script}</script>
</body>
</html>
`;

export const showControlPage = { html, contentSecurityPolicy: pagePolicy({ script, style }) };
