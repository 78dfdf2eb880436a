// The show-control server. It listens on every interface, so everything that changes
// something (the session, slides, stopping) or tells the key (pairing) needs the key kept in
// the lock file; the pages and the state may be read by anyone. Wrong keys from one address
// are slowed down (key_guard.mjs).
//
//   GET  /         the show-control page
//   GET  /remote   the presenter page for phones
//   GET  /state    {"state": "live" | "standby", "slideControl": {works, way | reason},
//                  "waitingTaps": n}
//   POST /session  {"state": "live" | "standby"}, with the key      → {"state": …}
//   POST /command  {"id": "<tap id>", "command": "next" | …}, with the key
//                  → {"pressed": true} once pressed; 409 on standby, 503 when no key can be
//                  sent, 429 when too many taps wait, 400 for a bad request
//   GET  /pairing  with the key → {"address", "note", "svg" | "text", "qrMissing"}; ?qr=svg or
//                  ?qr=utf8 adds the QR code of the address
//   POST /stop     with the key: 200 and the server ends; 409 while the session is live or
//                  slide commands wait to be pressed

import crypto from 'node:crypto';
import http from 'node:http';

import { KeyGuard } from './key_guard.mjs';
import { keyHeader } from './page_parts.mjs';
import { presenterAddress, qrCode } from './pairing.mjs';
import { presenterPage } from './presenter_page.mjs';
import { showControlPage } from './show_control_page.mjs';
import { SlideQueue, slideCommands } from './slide_queue.mjs';

export const liveRefusal = 'A session is live: put it on Standby, then try again.';
export const pendingRefusal =
  'Slide commands are still waiting to be pressed: wait for them, then try again.';

const sessionStates = new Set(['live', 'standby']);
const bodyLimit = 1024;

// Starts serving on `host` at `port`, or at a port the system chooses when `port` is 0.
// `onStop` runs once an accepted stop request has been answered; `onSessionChange` after
// every change of the session. `sender` presses the keys (key_sender.mjs).
export function startShowControlServer({ host, port = 0, secret, sender, onStop, onSessionChange }) {
  const show = { session: 'standby' };
  const slides = new SlideQueue({ sender, isLive: () => show.session === 'live' });
  const context = { host, show, secret, sender, slides, guard: new KeyGuard(), onStop, onSessionChange };
  const server = http.createServer((request, response) => {
    route(request, response, context).catch(() => {
      if (!response.headersSent) sendJson(response, 500, { error: 'The request failed.' });
    });
  });
  context.server = server;
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host, port }, () => {
      server.off('error', reject);
      resolve(server);
    });
  });
}

const routes = {
  '/': { GET: servePage(showControlPage) },
  '/remote': { GET: servePage(presenterPage) },
  '/state': { GET: serveState },
  '/session': { POST: changeSession },
  '/command': { POST: pressCommand },
  '/pairing': { GET: servePairing },
  '/stop': { POST: acceptStop },
};
const needsKey = (request, pathname) => request.method === 'POST' || pathname === '/pairing';

// The address a request came from, one form for IPv4 also on an IPv6 socket.
function remoteAddress(request) {
  return (request.socket.remoteAddress ?? '').replace(/^::ffff:(?=\d+\.)/, '');
}

async function route(request, response, context) {
  const pathname = request.url.split('?', 1)[0];
  const methods = Object.hasOwn(routes, pathname) ? routes[pathname] : null;
  if (!methods) return sendJson(response, 404, { error: 'There is no such page.' });
  const handler = Object.hasOwn(methods, request.method) ? methods[request.method] : null;
  if (!handler) {
    response.setHeader('Allow', Object.keys(methods).join(', '));
    return sendJson(response, 405, { error: 'This method is not allowed here.' });
  }
  if (needsKey(request, pathname)) {
    const address = remoteAddress(request);
    // The key is always checked, so a right key passes even from an address that is being
    // slowed down: loopback is shared by every local user, and none of them may hold off
    // Vessaro's own stop or a phone behind the same router by sending wrong keys.
    if (keyMatches(request.headers[keyHeader], context.secret)) {
      context.guard.rightKey(address);
      return handler(request, response, context);
    }
    // Read to its end, so that the client gets this answer instead of a reset.
    request.resume();
    const waitMs = context.guard.waitFor(address);
    context.guard.wrongKey(address);
    if (waitMs > 0) {
      const seconds = Math.ceil(waitMs / 1000);
      response.setHeader('Retry-After', String(seconds));
      return sendJson(response, 429, {
        error: `Too many wrong keys came from this address: try again in ${seconds} ` +
          `second${seconds === 1 ? '' : 's'}.`,
      });
    }
    return sendJson(response, 403, { error: 'The key is missing or wrong.' });
  }
  return handler(request, response, context);
}

function servePage(page) {
  return (request, response) => {
    response.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8',
      'Content-Security-Policy': page.contentSecurityPolicy,
      'Referrer-Policy': 'no-referrer',
      'Cache-Control': 'no-store',
    });
    response.end(page.html);
  };
}

// `slideControl` is the sender's status as it is (one of the shapes KeySender documents);
// `waitingTaps`: slide commands taken but not answered yet, which hold a stop.
function serveState(request, response, { show, sender, slides }) {
  sendJson(response, 200, {
    state: show.session, slideControl: sender.status, waitingTaps: slides.waitingCount,
  });
}

const tapIdPattern = /^[A-Za-z0-9_-]{1,64}$/;

async function pressCommand(request, response, { slides }) {
  const body = await readBody(request);
  if (body === null) return sendJson(response, 413, { error: 'The request is too large.' });
  let value;
  try {
    value = JSON.parse(body);
  } catch {
    return sendJson(response, 400, { error: 'The request is not JSON.' });
  }
  const { id, command } = value ?? {};
  if (typeof id !== 'string' || !tapIdPattern.test(id)) {
    return sendJson(response, 400, {
      error: 'The tap needs an id of 1 to 64 letters, digits, "-" or "_".',
    });
  }
  if (!slideCommands.includes(command)) {
    return sendJson(response, 400, {
      error: `The command must be one of ${slideCommands.map((c) => `"${c}"`).join(', ')}.`,
    });
  }
  const answer = await slides.submit({ id, command, address: remoteAddress(request) });
  sendJson(response, answer.status, answer.body);
}

async function servePairing(request, response, { host, secret, server }) {
  const { port } = server.address();
  const { address, note } = presenterAddress({ host, port, secret });
  const kind = new URLSearchParams(request.url.split('?')[1] ?? '').get('qr');
  const answer = { address, note };
  if (kind === 'svg' || kind === 'utf8') {
    const { code, reason } = await qrCode(address, kind);
    if (code === null) answer.qrMissing = reason;
    else answer[kind === 'svg' ? 'svg' : 'text'] = code;
  }
  sendJson(response, 200, answer);
}

async function changeSession(request, response, { show, onSessionChange }) {
  const body = await readBody(request);
  if (body === null) return sendJson(response, 413, { error: 'The request is too large.' });
  let state;
  try {
    ({ state } = JSON.parse(body));
  } catch {
    // Left undefined: answered below.
  }
  if (!sessionStates.has(state)) {
    return sendJson(response, 400, { error: 'The state must be "live" or "standby".' });
  }
  const changed = state !== show.session;
  show.session = state;
  sendJson(response, 200, { state });
  if (changed) onSessionChange(state);
}

function acceptStop(request, response, { show, slides, onStop }) {
  if (show.session === 'live') return sendJson(response, 409, { error: liveRefusal });
  if (slides.pending) return sendJson(response, 409, { error: pendingRefusal });
  slides.close();
  // Stop only once the answer has gone out, so the asking copy learns that it was accepted.
  response.once('finish', onStop);
  sendJson(response, 200, { stopping: true });
}

// Compares digests rather than the texts, so the comparison takes the same time whatever the
// length or content of what was sent.
function keyMatches(sent, secret) {
  if (typeof sent !== 'string') return false;
  const digest = (text) => crypto.createHash('sha256').update(text).digest();
  return crypto.timingSafeEqual(digest(sent), digest(secret));
}

// The whole body as text, or null when it is larger than the limit. A larger body is still
// read to its end (and dropped) so that the client gets its answer instead of a reset.
function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size <= bodyLimit) chunks.push(chunk);
    });
    request.on('end', () => resolve(size <= bodyLimit ? Buffer.concat(chunks).toString('utf8') : null));
    request.on('error', reject);
  });
}

function sendJson(response, status, value) {
  response.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Cache-Control': 'no-store',
  });
  response.end(`${JSON.stringify(value)}\n`);
}
