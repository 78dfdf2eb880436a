// The port kept in the data folder: a copy that starts again serves at the same address.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import {
  closedPort, runsAsRoot, sandboxFor, unprivilegedUid, withinPatience,
} from './launcher_harness.mjs';

const portFile = (sandbox) => path.join(sandbox.dataDir, 'show-control.port');

async function serveAndStop(sandbox) {
  const server = await sandbox.serve();
  const { port } = server.lock;
  assert.equal((await sandbox.run(['stop'])).status, 0);
  assert.equal((await server.end()).status, 0);
  return port;
}

test('a copy that starts again serves at the port the last one used', async (t) => {
  const sandbox = sandboxFor(t);
  const first = await serveAndStop(sandbox);
  assert.equal(fs.readFileSync(portFile(sandbox), 'utf8'), `${first}\n`);
  assert.equal(fs.statSync(portFile(sandbox)).mode & 0o777, 0o600);
  assert.equal(await serveAndStop(sandbox), first);
});

// Another user's program that listens on every interface at a free port, until the test ends.
async function otherUsersListener(t) {
  const script = `
    const server = require('http').createServer((q, a) => a.end('not Vessaro'));
    server.listen(0, '0.0.0.0', () => console.log(server.address().port));`;
  const child = spawn(process.execPath, ['-e', script], {
    stdio: ['ignore', 'pipe', 'inherit'],
    ...(runsAsRoot ? { uid: unprivilegedUid, gid: unprivilegedUid } : {}),
  });
  t.after(() => child.kill('SIGKILL'));
  const line = await withinPatience(
    new Promise((resolve) => child.stdout.once('data', (chunk) => resolve(chunk.toString()))),
    'the other listener');
  return Number(line.trim());
}

test('a kept port that another user holds gives way to a new one, which is kept and said',
  async (t) => {
    const sandbox = sandboxFor(t);
    const port = await otherUsersListener(t);
    fs.writeFileSync(portFile(sandbox), `${port}\n`);

    const server = await sandbox.serve();
    const served = server.lock.port;
    assert.notEqual(served, port);
    // Both lines in one piece, so that Vessaro reads the change with the announcement.
    assert.equal(server.announcement,
      `The show-control address changed to http://127.0.0.1:${served}/: ` +
      `http://127.0.0.1:${port}/ is taken by another program, so pages and bookmarks of it ` +
      `no longer reach Vessaro.\nVessaro is running at http://127.0.0.1:${served}/\n`);
    assert.equal((await sandbox.run(['stop'])).status, 0);
    assert.equal((await server.end()).status, 0);
    assert.equal(fs.readFileSync(portFile(sandbox), 'utf8'), `${served}\n`);

    // At the next start the new port is free: nothing changed, nothing to say.
    const again = await sandbox.serve();
    assert.equal(again.announcement, `Vessaro is running at http://127.0.0.1:${served}/\n`);
  });

test('a port file that is not a port is ignored and replaced', async (t) => {
  const cases = [
    ['words', 'eighty\n'],
    ['zero', '0\n'],
    ['too large', '70000\n'],
    ['negative', '-5\n'],
    ['empty', ''],
    ['huge', '9'.repeat(100000)],
  ];
  for (const [what, content] of cases) {
    const sandbox = sandboxFor(t);
    fs.writeFileSync(portFile(sandbox), content);
    const served = await serveAndStop(sandbox);
    assert.ok(served > 0, what);
    assert.equal(fs.readFileSync(portFile(sandbox), 'utf8'), `${served}\n`, what);
  }
});

test('a link at the port file is replaced, never followed', async (t) => {
  const sandbox = sandboxFor(t);
  const elsewhere = path.join(sandbox.root, 'elsewhere');
  fs.writeFileSync(elsewhere, `${await closedPort()}\n`);
  const before = fs.readFileSync(elsewhere, 'utf8');
  fs.symlinkSync(elsewhere, portFile(sandbox));

  const served = await serveAndStop(sandbox);
  assert.equal(fs.lstatSync(portFile(sandbox)).isSymbolicLink(), false);
  assert.equal(fs.readFileSync(portFile(sandbox), 'utf8'), `${served}\n`);
  assert.equal(fs.readFileSync(elsewhere, 'utf8'), before);
});
