// Stopping: by the "stop" command, over HTTP, and by signals.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { ask, closedPort, deadPid, sandboxFor, strangerAt } from './launcher_harness.mjs';

const liveRefusal = 'A session is live: put it on Standby, then try again.';
const someSecret = 'a'.repeat(64);

test('stop with no copy serving succeeds and creates nothing', async (t) => {
  const sandbox = sandboxFor(t);
  const result = await sandbox.run(['stop']);
  assert.equal(result.status, 0);
  assert.deepEqual(fs.readdirSync(sandbox.dataDir), []);
});

test('stop clears a lock that no serving copy holds', async (t) => {
  const cases = [
    ['a process that has ended', async () => ({ pid: await deadPid(), port: 1, secret: someSecret })],
    ['text that is not a lock', async () => 'not a lock'],
    ['an empty file', async () => ''],
    // A live process that does not serve, as when a pid has been reused.
    ['a live pid with nothing at its port',
      async () => ({ pid: process.pid, port: await closedPort(), secret: someSecret })],
  ];
  for (const [what, lock] of cases) {
    const sandbox = sandboxFor(t);
    sandbox.writeLock(await lock());
    const result = await sandbox.run(['stop']);
    assert.equal(result.status, 0, what);
    assert.equal(sandbox.lockExists(), false, what);
  }
});

test('stop does not report a stop that another program at the port refused', async (t) => {
  const sandbox = sandboxFor(t);
  const lock = { pid: process.pid, port: await strangerAt(t, 403), secret: someSecret };
  sandbox.writeLock(lock);
  const result = await sandbox.run(['stop']);
  assert.equal(result.status, 1);
  assert.match(result.stderr, /refused the request to stop/);
  assert.deepEqual(sandbox.readLock(), lock);
});

test('stop on standby ends the serving copy, which removes its lock', async (t) => {
  const sandbox = sandboxFor(t);
  const server = await sandbox.serve();
  const stop = await sandbox.run(['stop']);
  assert.equal(stop.status, 0);
  assert.ok(!stop.stdout.includes(server.lock.secret));
  const end = await server.end();
  assert.equal(end.status, 0);
  assert.equal(end.signal, null);
  // Nothing is left behind in the data folder but the kept port: no lock, no log, no marker.
  assert.deepEqual(fs.readdirSync(sandbox.dataDir), ['show-control.port']);
});

test('stop while a session is live is refused and the show goes on', async (t) => {
  const sandbox = sandboxFor(t);
  const server = await sandbox.serve();
  const { port, secret } = server.lock;
  await ask(port, 'POST', '/session', { key: secret, body: '{"state":"live"}' });

  const refused = await sandbox.run(['stop']);
  assert.equal(refused.status, 1);
  assert.equal(refused.stdout + refused.stderr, `${liveRefusal}\n`);
  assert.ok(server.running);
  assert.deepEqual(sandbox.readLock(), server.lock);
  assert.equal(JSON.parse((await ask(port, 'GET', '/state')).body).state, 'live');

  // Once on standby, the same request is accepted.
  await ask(port, 'POST', '/session', { key: secret, body: '{"state":"standby"}' });
  assert.equal((await sandbox.run(['stop'])).status, 0);
  assert.equal((await server.end()).status, 0);
});

test('a stop request over HTTP needs the key', async (t) => {
  const sandbox = sandboxFor(t);
  const server = await sandbox.serve();
  const { port, secret } = server.lock;
  for (const key of [undefined, 'b'.repeat(64)]) {
    assert.equal((await ask(port, 'POST', '/stop', { key })).status, 403);
  }
  assert.equal((await ask(port, 'GET', '/state')).status, 200);
  assert.ok(server.running);

  const accepted = await ask(port, 'POST', '/stop', { key: secret });
  assert.equal(accepted.status, 200);
  assert.equal((await server.end()).status, 0);
  assert.equal(sandbox.lockExists(), false);
});

test('SIGTERM and SIGINT end a serving copy cleanly, even with a live session', async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const sandbox = sandboxFor(t);
    const server = await sandbox.serve();
    const { port, secret } = server.lock;
    await ask(port, 'POST', '/session', { key: secret, body: '{"state":"live"}' });
    server.child.kill(signal);
    const end = await server.end();
    assert.equal(end.status, 0, signal);
    assert.equal(end.signal, null, signal);
    assert.deepEqual(fs.readdirSync(sandbox.dataDir), ['show-control.port'], signal);
  }
});

test('a copy that ends leaves a lock that is no longer its own in place', async (t) => {
  const sandbox = sandboxFor(t);
  const server = await sandbox.serve();
  const otherLock = { pid: process.pid, port: 1, secret: someSecret };
  fs.rmSync(sandbox.lockPath);
  sandbox.writeLock(otherLock);
  server.child.kill('SIGTERM');
  assert.equal((await server.end()).status, 0);
  assert.deepEqual(sandbox.readLock(), otherLock);
});
