// What another copy asks of the serving one: whether it answers, to stop, to set the session,
// and how to pair a phone.

import http from 'node:http';

import { keyHeader } from './page_parts.mjs';

// Well inside the time Vessaro gives a stop request as a whole.
const answerTimeoutMs = 5000;
const answerLimit = 64 * 1024;

// Whether the show-control server answers at host:port like a serving copy does.
export async function answersAsShowControl(host, port) {
  try {
    const { status, body } = await ask(host, port, 'GET', '/state');
    return status === 200 && ['live', 'standby'].includes(JSON.parse(body).state);
  } catch {
    return false;
  }
}

// The sentence an answer's JSON body gives as its error, or null.
function errorOf(body) {
  try {
    const { error } = JSON.parse(body);
    return typeof error === 'string' ? error : null;
  } catch {
    return null;
  }
}

// Asks the serving copy to stop. Resolves to the HTTP status and the refusal's sentence (null
// when there is none); rejects when it cannot be reached (the error's code tells ECONNREFUSED
// from the rest).
export async function askToStop(host, port, secret) {
  const { status, body } = await ask(host, port, 'POST', '/stop', { [keyHeader]: secret });
  return { status, error: errorOf(body) };
}

// Asks the serving copy for the presenter page's address and its QR code as text. Resolves to
// the HTTP status and, on 200, the answer; rejects like askToStop.
export async function askForPairing(host, port, secret) {
  const { status, body } = await ask(host, port, 'GET', '/pairing?qr=utf8', { [keyHeader]: secret });
  if (status !== 200) return { status, pairing: null };
  return { status, pairing: JSON.parse(body) };
}

// Sets the serving copy's session to "live" or "standby". Resolves to the HTTP status; rejects
// like askToStop.
export async function askToSetSession(host, port, secret, state) {
  const { status } = await ask(host, port, 'POST', '/session',
    { [keyHeader]: secret, 'Content-Type': 'application/json' }, JSON.stringify({ state }));
  return status;
}

function ask(host, port, method, path, headers = {}, body = undefined) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host, port, method, path, headers, agent: false, timeout: answerTimeoutMs },
      (response) => {
        const chunks = [];
        let size = 0;
        response.on('data', (chunk) => {
          size += chunk.length;
          if (size <= answerLimit) chunks.push(chunk);
        });
        response.on('end', () =>
          resolve({ status: response.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
        response.on('error', reject);
      });
    request.on('timeout', () =>
      request.destroy(new Error(`no answer within ${answerTimeoutMs / 1000} seconds`)));
    request.on('error', reject);
    request.end(body);
  });
}
