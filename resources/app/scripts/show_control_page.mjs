// The show-control page: the session's state and two buttons, readable on a phone. It gets the
// key from the fragment of the address it was opened with (#key=…), which browsers never send
// to a server, and hands it over in a request header only.

import crypto from 'node:crypto';

export const keyHeader = 'x-vessaro-key';

const style = `
body { font-family: system-ui, sans-serif; max-width: 28rem; margin: 0 auto; padding: 1.5rem; text-align: center; }
#state { display: block; font-size: 2.5rem; font-weight: 600; margin: 1rem 0 1.5rem; }
button { display: block; width: 100%; font-size: 1.25rem; padding: 1rem; margin: 0.75rem 0; border-radius: 0.5rem; border: 1px solid #777; }
#live { background: #b71c1c; color: #fff; }
button[aria-pressed="true"] { outline: 0.3rem solid #111; outline-offset: 0.2rem; font-weight: 700; }
button[aria-pressed="true"]::after { content: " \\2713"; }
#state.unknown { color: #777; }
#message { min-height: 1.5em; color: #b00020; }
`;

const script = `
const key = new URLSearchParams(location.hash.slice(1)).get('key') || '';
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
}

async function refresh() {
  try {
    const answer = await fetch('/state', { cache: 'no-store' });
    if (!answer.ok) throw new Error(String(answer.status));
    answered((await answer.json()).state);
  } catch {
    lost();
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
<script>${script}</script>
</body>
</html>
`;

function sourceHash(text) {
  return `'sha256-${crypto.createHash('sha256').update(text).digest('base64')}'`;
}

// The page may run only its own script and style and talk only to this server, so nothing
// injected or framed can read the key from it.
const contentSecurityPolicy = [
  "default-src 'none'",
  `script-src ${sourceHash(script)}`,
  `style-src ${sourceHash(style)}`,
  "connect-src 'self'",
  "frame-ancestors 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

export const showControlPage = { html, contentSecurityPolicy };
