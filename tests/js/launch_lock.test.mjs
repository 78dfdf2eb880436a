// One serving copy per data folder: a second copy hands over to the first, and stale or
// corrupt locks do not keep the show services from starting.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { ask, closedPort, deadPid, sandboxFor, strangerAt, waitFor } from './launcher_harness.mjs';

const someSecret = 'c'.repeat(64);

test('a second copy says the first already runs and opens its page with the key', async (t) => {
  const sandbox = sandboxFor(t);
  const first = await sandbox.serve();
  const { port, secret } = first.lock;

  const second = await sandbox.run();
  assert.equal(second.status, 0);
  assert.equal(second.stdout, `Vessaro is already running at http://127.0.0.1:${port}/\n`);
  assert.ok(!second.stderr.includes(secret));

  await waitFor(() => sandbox.openedAddresses().length > 0, 'the opener to be called');
  // The opener gets a page of this user's, never the key: command lines are public.
  const [opened] = sandbox.openedPages();
  assert.equal(sandbox.openedAddresses().length, 1);
  assert.ok(!opened.page.includes(secret));
  assert.equal(path.dirname(path.dirname(opened.page)), sandbox.downloads);
  assert.equal(fs.statSync(opened.page).mode & 0o777, 0o600);
  assert.equal(fs.statSync(path.dirname(opened.page)).mode & 0o777, 0o700);
  assert.equal(opened.forwardsTo, `http://127.0.0.1:${port}/#key=${secret}`);
  assert.ok(first.running);
  assert.deepEqual(sandbox.readLock(), first.lock);
  assert.equal((await ask(port, 'GET', '/state')).status, 200);

  // The page holds the serving copy's key: it goes when that copy stops.
  assert.equal((await ask(port, 'POST', '/stop', { key: secret })).status, 200);
  await first.end();
  assert.ok(!fs.existsSync(path.dirname(opened.page)));
});

test('a lock file that is a link or a FIFO is not followed or waited on', async (t) => {
  for (const plant of ['link', 'fifo']) {
    const sandbox = sandboxFor(t);
    const elsewhere = path.join(sandbox.root, 'elsewhere.json');
    fs.writeFileSync(elsewhere, JSON.stringify({ pid: process.pid, port: 1, secret: someSecret }));
    if (plant === 'link') fs.symlinkSync(elsewhere, sandbox.lockPath);
    else execFileSync('mkfifo', [sandbox.lockPath]);
    const launch = await sandbox.run();
    assert.equal(launch.status, 1, plant);
    assert.match(launch.stderr, /the lock file .* is (a link|not a regular file)/, plant);
    assert.equal(fs.readFileSync(elsewhere, 'utf8').includes(someSecret), true, plant);
  }
});

test('a second copy whose page no opener opens hands over and says so, with the address', async (t) => {
  const cases = [
    ['no opener at hand', null, /xdg-open is not installed/],
    ['an opener that finds no browser', '#!/bin/sh\nexit 3\n', /xdg-open ended with status 3 \(no application opens web pages\)/],
  ];
  for (const [what, opener, reason] of cases) {
    const sandbox = sandboxFor(t);
    const first = await sandbox.serve();
    const bin = path.join(sandbox.root, 'other-bin');
    fs.mkdirSync(bin);
    if (opener !== null) fs.writeFileSync(path.join(bin, 'xdg-open'), opener, { mode: 0o755 });
    const second = await sandbox.run([], { PATH: bin });
    const address = `http://127.0.0.1:${first.lock.port}/`;
    // Another copy serves: only the line says that the page was not opened.
    assert.equal(second.status, 0, what);
    assert.equal(second.stdout, `Vessaro is already running at ${address}\n`, what);
    assert.match(second.stderr, /^Vessaro could not open the show-control page in a browser: /, what);
    assert.match(second.stderr, reason, what);
    assert.ok(second.stderr.trimEnd().endsWith(`It is served at ${address}`), what);
    assert.ok(!second.stderr.includes(first.lock.secret), what);
    assert.ok(first.running, what);
    // The page the browser never got, with the key in it, is gone.
    assert.deepEqual(fs.readdirSync(sandbox.downloads), [], what);
  }
});

test('a lock that no serving copy holds is cleared and this copy serves', async (t) => {
  const cases = [
    ['a process that has ended', async () => ({ pid: await deadPid(), port: 1, secret: someSecret })],
    ['text that is not JSON', async () => '{"pid": 12'],
    ['an empty file', async () => ''],
    ['JSON without a port', async () => ({ pid: process.pid, secret: someSecret })],
    ['a file larger than any lock', async () => ' '.repeat(64 * 1024)],
    // A live process that does not serve, as when a pid has been reused after a restart.
    ['a live pid with nothing at its port',
      async () => ({ pid: process.pid, port: await closedPort(), secret: someSecret })],
    ['a live pid with another program at its port',
      async () => ({ pid: process.pid, port: await strangerAt(t, 404), secret: someSecret })],
  ];
  for (const [what, lock] of cases) {
    const sandbox = sandboxFor(t);
    sandbox.writeLock(await lock());
    const launch = await sandbox.serve();
    assert.match(launch.announcement, /^Vessaro is running at /, what);
    assert.equal(launch.lock.pid, launch.child.pid, what);
    assert.equal(fs.statSync(sandbox.lockPath).mode & 0o777, 0o600, what);
    assert.deepEqual(fs.readdirSync(sandbox.dataDir).sort(), ['launcher.lock', 'show-control.port'],
      what);
  }
});

test('of copies started at once exactly one serves', async (t) => {
  const sandbox = sandboxFor(t);
  const copies = [sandbox.start(), sandbox.start(), sandbox.start()];
  await waitFor(() => copies.filter((copy) => !copy.running).length === 2, 'two copies to end');
  const serving = copies.filter((copy) => copy.running);
  assert.equal(serving.length, 1);
  const lock = sandbox.readLock();
  assert.equal(lock.pid, serving[0].child.pid);
  await waitFor(() => serving[0].stdout.includes('Slide control'), 'the serving line and the way');
  assert.equal(serving[0].stdout, `Vessaro is running at http://127.0.0.1:${lock.port}/\n` +
    'Slide control sends key presses through XTest.\n');
  // Only the copy that serves starts a key sender, and the sender is handed no data folder.
  assert.deepEqual(sandbox.senderStartLines(), [`started ${sandbox.senderPids()[0]}`]);
  for (const copy of copies.filter((c) => c !== serving[0])) {
    const result = await copy.end();
    assert.equal(result.status, 0);
    assert.equal(result.stdout, `Vessaro is already running at http://127.0.0.1:${lock.port}/\n`);
  }
  assert.deepEqual(fs.readdirSync(sandbox.dataDir).sort(), ['launcher.lock', 'show-control.port']);
  // The port kept is the serving copy's, not one of those that gave way.
  assert.equal(fs.readFileSync(path.join(sandbox.dataDir, 'show-control.port'), 'utf8'),
    `${lock.port}\n`);
});
