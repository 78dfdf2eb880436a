// The port kept in the data folder: a copy that starts again serves at the same address.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { closedPort, sandboxFor } from './launcher_harness.mjs';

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

test('a kept port that another program holds gives way to a new one, which is kept', async (t) => {
  const sandbox = sandboxFor(t);
  const taken = http.createServer();
  await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => taken.close(resolve)));
  const { port } = taken.address();
  fs.writeFileSync(portFile(sandbox), `${port}\n`);

  const served = await serveAndStop(sandbox);
  assert.notEqual(served, port);
  assert.equal(fs.readFileSync(portFile(sandbox), 'utf8'), `${served}\n`);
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
