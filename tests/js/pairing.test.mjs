// Pairing a phone: the presenter page's address (with the key in its fragment) and its QR code,
// for the show-control page and for `launch.mjs pairing`.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { presenterAddress } from '../../resources/app/scripts/pairing.mjs';
import { ask, sandboxFor } from './launcher_harness.mjs';

const qrencodeMissing =
  'The QR code needs the qrencode package (sudo apt install qrencode); type the address instead.';
const key = 'c'.repeat(64);
let qrencode = true;
try {
  execFileSync('qrencode', ['--version'], { stdio: 'ignore' });
} catch {
  qrencode = false;
}
const needsQrencode = !qrencode && 'qrencode is not installed';

test('the presenter address names the best address on the local network', () => {
  const nic = (address, family, internal = false) => ({ address, family, internal });
  const loopbackOnly = { lo: [nic('127.0.0.1', 'IPv4', true), nic('::1', 'IPv6', true)] };
  const cases = [
    ['IPv4 before IPv6', '0.0.0.0',
      { ...loopbackOnly, eth0: [nic('2001:db8::5', 'IPv6'), nic('192.168.1.20', 'IPv4')] },
      'http://192.168.1.20:4000/remote#key=KEY', null],
    ['IPv6 when there is no IPv4, never link-local', '::',
      { ...loopbackOnly, wlan0: [nic('fe80::1', 'IPv6'), nic('2001:db8::5', 'IPv6')] },
      'http://[2001:db8::5]:4000/remote#key=KEY', null],
    ['no network: loopback, and why phones cannot reach it', '0.0.0.0',
      { ...loopbackOnly, wlan0: [nic('fe80::1', 'IPv6')] },
      'http://127.0.0.1:4000/remote#key=KEY', /no address on a local network/],
    ['listening on loopback only', '127.0.0.1', { eth0: [nic('192.168.1.20', 'IPv4')] },
      'http://127.0.0.1:4000/remote#key=KEY', /listen on this computer only \(HOST=127\.0\.0\.1\)/],
    ['listening on one address', '192.168.1.20', { eth0: [nic('10.0.0.2', 'IPv4')] },
      'http://192.168.1.20:4000/remote#key=KEY', null],
  ];
  for (const [what, host, interfaces, address, note] of cases) {
    const found = presenterAddress({ host, port: 4000, secret: 'KEY', interfaces });
    assert.equal(found.address, address, what);
    if (note === null) assert.equal(found.note, null, what);
    else assert.match(found.note, note, what);
  }
});

test('the pairing needs the key, and gives the address with the key and its QR code',
  { skip: needsQrencode }, async (t) => {
    const sandbox = sandboxFor(t);
    const launch = await sandbox.serve();
    const { port, secret } = launch.lock;
    const address = `http://127.0.0.1:${port}/remote#key=${secret}`;
    for (const wrong of [undefined, key]) {
      assert.equal((await ask(port, 'GET', '/pairing?qr=svg', { key: wrong })).status, 403);
    }
    const answer = await ask(port, 'GET', '/pairing?qr=svg', { key: secret });
    assert.equal(answer.status, 200);
    assert.equal(answer.headers['cache-control'], 'no-store');
    const pairing = JSON.parse(answer.body);
    assert.equal(pairing.address, address);
    assert.match(pairing.note, /listen on this computer only/);
    // The code is qrencode's for exactly that address.
    assert.equal(pairing.svg,
      execFileSync('qrencode', ['-t', 'SVG', '-m', '2', '-o', '-', '--', address], { encoding: 'utf8' }));
    assert.ok(!launch.stdout.includes(secret) && !launch.stderr.includes(secret));
  });

test('launch.mjs pairing prints the address on one line and the QR code below it', { skip: needsQrencode },
  async (t) => {
    const sandbox = sandboxFor(t);
    const { port, secret } = (await sandbox.serve()).lock;
    const address = `http://127.0.0.1:${port}/remote#key=${secret}`;
    const result = await sandbox.run(['pairing']);
    assert.equal(result.status, 0);
    const code = execFileSync('qrencode', ['-t', 'UTF8', '-m', '2', '-o', '-', '--', address], { encoding: 'utf8' });
    assert.equal(result.stdout, `${address}\n${code}`);
    assert.match(result.stderr, /listen on this computer only/);
  });

test('without qrencode the address is still given, with what the QR code needs', async (t) => {
  const sandbox = sandboxFor(t);
  // Only the stand-in opener and sender on PATH: no qrencode.
  const changes = { PATH: sandbox.binDir };
  const { port, secret } = (await sandbox.serve(changes)).lock;
  const pairing = JSON.parse((await ask(port, 'GET', '/pairing?qr=svg', { key: secret })).body);
  assert.equal(pairing.address, `http://127.0.0.1:${port}/remote#key=${secret}`);
  assert.equal(pairing.svg, undefined);
  assert.equal(pairing.qrMissing, qrencodeMissing);

  const result = await sandbox.run(['pairing'], changes);
  assert.equal(result.status, 0);
  assert.equal(result.stdout, `http://127.0.0.1:${port}/remote#key=${secret}\n`);
  assert.ok(result.stderr.includes(`${qrencodeMissing}\n`));
});

test('launch.mjs pairing without a serving copy says so', async (t) => {
  const sandbox = sandboxFor(t);
  const result = await sandbox.run(['pairing']);
  assert.equal(result.status, 1);
  assert.equal(result.stdout, '');
  assert.equal(result.stderr,
    'Vessaro is not running, so there is no presenter page to pair a phone with.\n');
});
