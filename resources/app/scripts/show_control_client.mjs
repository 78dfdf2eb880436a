// What another copy asks of the serving one: whether it answers, and to stop.

import http from 'node:http';

import { keyHeader } from './show_control_page.mjs';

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

// Asks the serving copy to stop. Resolves to the HTTP status; rejects when it cannot be
// reached (the error's code tells ECONNREFUSED from the rest).
export async function askToStop(host, port, secret) {
  const { status } = await ask(host, port, 'POST', '/stop', { [keyHeader]: secret });
  return status;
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
