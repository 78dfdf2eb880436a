// The show-control server. It listens on every interface, so everything that changes
// something (the session, stopping) needs the key kept in the lock file; the page and the
// state may be read by anyone.
//
//   GET  /         the show-control page
//   GET  /state    {"state": "live" | "standby"}
//   POST /session  {"state": "live" | "standby"}, with the key      → {"state": …}
//   POST /stop     with the key: 200 and the server ends; 409 while the session is live

import crypto from 'node:crypto';
import http from 'node:http';

import { keyHeader, showControlPage } from './show_control_page.mjs';

export const liveRefusal = 'A session is live: put it on Standby, then try again.';

const sessionStates = new Set(['live', 'standby']);
const bodyLimit = 1024;

// Starts serving on `host` at `port`, or at a port the system chooses when `port` is 0.
// `onStop` runs once an accepted stop request has been answered; `onSessionChange` after
// every change of the session.
export function startShowControlServer({ host, port = 0, secret, onStop, onSessionChange }) {
  const show = { session: 'standby' };
  const server = http.createServer((request, response) => {
    route(request, response, { show, secret, onStop, onSessionChange }).catch(() => {
      if (!response.headersSent) sendJson(response, 500, { error: 'The request failed.' });
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host, port }, () => {
      server.off('error', reject);
      resolve(server);
    });
  });
}

const routes = {
  '/': { GET: servePage },
  '/state': { GET: serveState },
  '/session': { POST: changeSession },
  '/stop': { POST: acceptStop },
};

async function route(request, response, context) {
  const pathname = request.url.split('?', 1)[0];
  const methods = Object.hasOwn(routes, pathname) ? routes[pathname] : null;
  if (!methods) return sendJson(response, 404, { error: 'There is no such page.' });
  const handler = Object.hasOwn(methods, request.method) ? methods[request.method] : null;
  if (!handler) {
    response.setHeader('Allow', Object.keys(methods).join(', '));
    return sendJson(response, 405, { error: 'This method is not allowed here.' });
  }
  if (request.method === 'POST' && !keyMatches(request.headers[keyHeader], context.secret)) {
    return sendJson(response, 403, { error: 'The key is missing or wrong.' });
  }
  return handler(request, response, context);
}

function servePage(request, response) {
  response.writeHead(200, {
    'Content-Type': 'text/html; charset=utf-8',
    'Content-Security-Policy': showControlPage.contentSecurityPolicy,
    'Referrer-Policy': 'no-referrer',
    'Cache-Control': 'no-store',
  });
  response.end(showControlPage.html);
}

function serveState(request, response, { show }) {
  sendJson(response, 200, { state: show.session });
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

function acceptStop(request, response, { show, onStop }) {
  if (show.session === 'live') return sendJson(response, 409, { error: liveRefusal });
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
