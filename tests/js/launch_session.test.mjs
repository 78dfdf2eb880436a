// Setting the session from a terminal: `launch.mjs session live|standby`.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ask, closedPort, deadPid, sandboxFor, strangerAt } from './launcher_harness.mjs';

const someSecret = 'a'.repeat(64);

test('session live and standby change the serving copy, which a stop then respects', async (t) => {
  const sandbox = sandboxFor(t);
  const server = await sandbox.serve();
  const { port } = server.lock;

  const live = await sandbox.run(['session', 'live']);
  assert.deepEqual([live.status, live.stdout, live.stderr], [0, 'The session is live.\n', '']);
  assert.equal(JSON.parse((await ask(port, 'GET', '/state')).body).state, 'live');
  assert.equal((await sandbox.run(['stop'])).status, 1);

  const standby = await sandbox.run(['session', 'standby']);
  assert.deepEqual([standby.status, standby.stdout], [0, 'The session is on standby.\n']);
  assert.equal(JSON.parse((await ask(port, 'GET', '/state')).body).state, 'standby');
  assert.equal((await sandbox.run(['stop'])).status, 0);
  assert.equal((await server.end()).status, 0);
});

test('session without a serving copy says so and leaves the data folder alone', async (t) => {
  const cases = [
    ['no lock', null],
    ['a lock of a process that has ended', async () => ({ pid: await deadPid(), port: 1, secret: someSecret })],
    ['a live pid with nothing at its port',
      async () => ({ pid: process.pid, port: await closedPort(), secret: someSecret })],
  ];
  for (const [what, lock] of cases) {
    const sandbox = sandboxFor(t);
    const content = lock === null ? null : await lock();
    if (content !== null) sandbox.writeLock(content);
    const result = await sandbox.run(['session', 'live']);
    assert.equal(result.status, 1, what);
    assert.equal(result.stderr, 'Vessaro is not running, so there is no session to set.\n', what);
    if (content !== null) assert.deepEqual(sandbox.readLock(), content, what);
  }
});

test('session reports a refusal by whatever answers at the recorded port', async (t) => {
  const sandbox = sandboxFor(t);
  sandbox.writeLock({ pid: process.pid, port: await strangerAt(t, 403), secret: someSecret });
  const result = await sandbox.run(['session', 'standby']);
  assert.equal(result.status, 1);
  assert.match(result.stderr, /refused to change the session \(HTTP status 403\)/);
});
