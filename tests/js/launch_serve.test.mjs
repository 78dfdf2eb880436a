// Serving: the announcement, the lock, the page, the state, and who may change the session.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { ask, sandboxFor } from './launcher_harness.mjs';

test('a serving copy announces its address in one line, in one write', async (t) => {
  const sandbox = sandboxFor(t);
  const launch = await sandbox.serve();
  const { pid, port, secret } = launch.lock;
  assert.equal(launch.announcement, `Vessaro is running at http://127.0.0.1:${port}/\n`);
  assert.equal(pid, launch.child.pid);
  assert.match(secret, /^[0-9a-f]{64}$/);
  assert.ok(!launch.stdout.includes(secret) && !launch.stderr.includes(secret));
});

test('the lock file is private to its owner', async (t) => {
  const sandbox = sandboxFor(t);
  await sandbox.serve();
  assert.equal(fs.statSync(sandbox.lockPath).mode & 0o777, 0o600);
  // The lock is the only thing it leaves in the data folder: no log, no marker, no drafts.
  assert.deepEqual(fs.readdirSync(sandbox.dataDir), ['launcher.lock']);
});

test('the page loads without the key and does not carry it', async (t) => {
  const sandbox = sandboxFor(t);
  const { lock } = await sandbox.serve();
  const page = await ask(lock.port, 'GET', '/');
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /^text\/html/);
  assert.match(page.body, /Go Live/);
  assert.match(page.body, /Standby/);
  assert.match(page.body, /location\.hash/);
  assert.ok(!page.body.includes(lock.secret));
  assert.match(page.headers['content-security-policy'], /script-src 'sha256-/);
});

test('the state can be read by anyone and starts on standby', async (t) => {
  const sandbox = sandboxFor(t);
  const { lock } = await sandbox.serve();
  const answer = await ask(lock.port, 'GET', '/state');
  assert.equal(answer.status, 200);
  assert.deepEqual(JSON.parse(answer.body), { state: 'standby' });
});

test('changing the session needs the key from the lock', async (t) => {
  const sandbox = sandboxFor(t);
  const launch = await sandbox.serve();
  const { port, secret } = launch.lock;
  const state = async () => JSON.parse((await ask(port, 'GET', '/state')).body).state;
  const refused = [
    ['no key', undefined],
    ['an empty key', ''],
    ['a wrong key of the right length', secret.replace(/^./, secret[0] === '0' ? '1' : '0')],
    ['the key with something added', `${secret}0`],
    ['a short prefix of the key', secret.slice(0, 8)],
  ];
  for (const [what, key] of refused) {
    const answer = await ask(port, 'POST', '/session', { key, body: '{"state":"live"}' });
    assert.equal(answer.status, 403, what);
    assert.equal(await state(), 'standby', what);
  }

  const live = await ask(port, 'POST', '/session', { key: secret, body: '{"state":"live"}' });
  assert.equal(live.status, 200);
  assert.deepEqual(JSON.parse(live.body), { state: 'live' });
  assert.equal(await state(), 'live');

  const standby = await ask(port, 'POST', '/session', { key: secret, body: '{"state":"standby"}' });
  assert.equal(standby.status, 200);
  assert.equal(await state(), 'standby');
  assert.ok(!launch.stdout.includes(secret));
});

test('bad session requests are refused and change nothing', async (t) => {
  const sandbox = sandboxFor(t);
  const { port, secret } = (await sandbox.serve()).lock;
  const cases = [
    ['a body that is not JSON', '{live', 400],
    ['an unknown state', '{"state":"paused"}', 400],
    ['no state at all', '{}', 400],
    ['JSON that is not an object', 'null', 400],
    ['a body over the limit', JSON.stringify({ state: 'live', padding: 'x'.repeat(64 * 1024) }), 413],
  ];
  for (const [what, body, status] of cases) {
    const answer = await ask(port, 'POST', '/session', { key: secret, body });
    assert.equal(answer.status, status, what);
    assert.equal(JSON.parse((await ask(port, 'GET', '/state')).body).state, 'standby', what);
  }
});

test('only the requests the page needs are served', async (t) => {
  const sandbox = sandboxFor(t);
  const { port, secret } = (await sandbox.serve()).lock;
  const cases = [
    ['GET', '/stop', 405],
    ['GET', '/session', 405],
    ['PUT', '/session', 405],
    ['DELETE', '/', 405],
    ['GET', '/launcher.lock', 404],
    ['GET', '/../launcher.lock', 404],
  ];
  for (const [method, pathname, status] of cases) {
    const answer = await ask(port, method, pathname, { key: secret });
    assert.equal(answer.status, status, `${method} ${pathname}`);
  }
  const stillServing = await ask(port, 'GET', '/state');
  assert.equal(stillServing.status, 200);
});
