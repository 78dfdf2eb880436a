// Slide commands from phones: pressed once each, in the order they arrived, through the key
// sender (a stand-in that records what it pressed); refused on Standby, without a way to send
// keys, and beyond a phone's share of the queue; holding the stop while they wait.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ask, sandboxFor, waitFor } from './launcher_harness.mjs';

const standbyRefusal = 'The session is on standby: go Live to move slides.';
const pendingRefusal = 'Slide commands are still waiting to be pressed: wait for them, then try again.';
// Loopback addresses stand for phones.
const phoneA = '127.0.0.2';
const phoneB = '127.0.0.3';
const phoneC = '127.0.0.4';

async function state(port) {
  return JSON.parse((await ask(port, 'GET', '/state')).body);
}

async function setSession(port, secret, value) {
  const answer = await ask(port, 'POST', '/session', { key: secret, body: JSON.stringify({ state: value }) });
  assert.equal(answer.status, 200);
}

// Serves with the stand-in sender in `mode`, waits until it has said its way, and goes live.
async function liveShow(t, mode, { live = true, changes = {} } = {}) {
  const sandbox = sandboxFor(t);
  const launch = await sandbox.serve({ VESSARO_TEST_SENDER: mode, ...changes });
  const { port, secret } = launch.lock;
  await waitFor(async () => !(await state(port)).slideControl.starting, 'the sender to say its way');
  if (live) await setSession(port, secret, 'live');
  const tap = async (id, command, from = phoneA) => {
    const answer = await ask(port, 'POST', '/command',
      { key: secret, from, body: JSON.stringify({ id, command }) });
    return { status: answer.status, body: JSON.parse(answer.body) };
  };
  const waitingTaps = async (count) =>
    waitFor(async () => (await state(port)).waitingTaps === count, `${count} waiting taps`);
  return { sandbox, launch, port, secret, tap, waitingTaps };
}

function assertKeyNotIn(launch, secret) {
  assert.ok(!launch.stdout.includes(secret), 'the key is not in the output');
  assert.ok(!launch.stderr.includes(secret), 'the key is not in the error output');
}

test('taps from several phones are pressed once each, in the order they arrived, also when sent again',
  async (t) => {
    const { sandbox, launch, secret, tap, waitingTaps } = await liveShow(t, 'gated');
    // Each tap is waited for until the server holds it, so the order of arrival is known.
    const answers = [tap('a1', 'next', phoneA)];
    await waitingTaps(1);
    answers.push(tap('b1', 'previous', phoneB));
    await waitingTaps(2);
    // A phone sending a tap again while the first still waits (a Wi-Fi hiccup).
    answers.push(tap('a1', 'next', phoneA));
    answers.push(tap('c1', 'first', phoneC));
    await waitingTaps(3);
    answers.push(tap('b1', 'previous', phoneB));
    answers.push(tap('a2', 'last', phoneA));
    await waitingTaps(4);
    sandbox.openGate();
    for (const answer of await Promise.all(answers)) {
      assert.deepEqual(answer, { status: 200, body: { pressed: true } });
    }
    assert.deepEqual(sandbox.pressed(), ['next', 'previous', 'first', 'last']);

    // Sent again after its answer: the same answer, nothing pressed.
    assert.deepEqual(await tap('c1', 'first', phoneC), { status: 200, body: { pressed: true } });
    assert.deepEqual(sandbox.pressed(), ['next', 'previous', 'first', 'last']);
    // Every command reaches the sender.
    for (const command of ['start', 'end', 'blank']) {
      assert.equal((await tap(`x-${command}`, command)).status, 200, command);
    }
    assert.deepEqual(sandbox.pressed().slice(4), ['start', 'end', 'blank']);
    assertKeyNotIn(launch, secret);
  });

test('a flood from one phone is refused beyond its share, and other phones go on', async (t) => {
  const { sandbox, tap, waitingTaps } = await liveShow(t, 'gated');
  const flood = Array.from({ length: 12 }, (_, n) => tap(`flood-${n}`, 'next', phoneA));
  const refused = [];
  for (const answer of flood) {
    answer.then((value) => { if (value.status === 429) refused.push(value); });
  }
  await waitFor(() => refused.length === 4, 'the taps beyond the share to be refused');
  assert.match(refused[0].body.error, /more taps than the show computer could press/);
  await waitingTaps(8);

  // Another phone is taken at once, and pressed after what came before it.
  const other = tap('other', 'previous', phoneB);
  await waitingTaps(9);
  sandbox.openGate();
  assert.deepEqual(await other, { status: 200, body: { pressed: true } });
  const answers = await Promise.all(flood);
  assert.equal(answers.filter(({ status }) => status === 200).length, 8);
  assert.deepEqual(sandbox.pressed(), [...Array(8).fill('next'), 'previous']);
  // Once its taps are pressed, the phone may tap again.
  assert.equal((await tap('later', 'next', phoneA)).status, 200);
});

test('on standby a tap is refused and nothing is pressed, also a tap that waited its turn',
  async (t) => {
    const { sandbox, port, secret, tap, waitingTaps } = await liveShow(t, 'gated', { live: false });
    assert.deepEqual(await tap('s1', 'next'), { status: 409, body: { error: standbyRefusal } });
    assert.deepEqual(sandbox.pressed(), []);

    await setSession(port, secret, 'live');
    const first = tap('s2', 'next');
    await waitingTaps(1);
    const second = tap('s3', 'previous');
    await waitingTaps(2);
    await setSession(port, secret, 'standby');
    sandbox.openGate();
    // The first was already with the sender; the second's turn came on standby.
    assert.equal((await first).status, 200);
    assert.deepEqual(await second, { status: 409, body: { error: standbyRefusal } });
    assert.deepEqual(sandbox.pressed(), ['next']);
    // Refused before it was taken, a tap may be sent again once the session is live.
    await setSession(port, secret, 'live');
    assert.equal((await tap('s1', 'next')).status, 200);
  });

test('a stop is refused while slide commands wait, and accepted once they are pressed', async (t) => {
  const { sandbox, launch, tap, waitingTaps } = await liveShow(t, 'gated');
  const waiting = tap('p1', 'next');
  await waitingTaps(1);
  assert.equal((await sandbox.run(['session', 'standby'])).status, 0);

  const refused = await sandbox.run(['stop']);
  assert.equal(refused.status, 1);
  assert.equal(refused.stderr, `${pendingRefusal}\n`);
  assert.ok(launch.running);

  sandbox.openGate();
  assert.equal((await waiting).status, 200);
  assert.equal((await sandbox.run(['stop'])).status, 0);
  assert.equal((await launch.end()).status, 0);
});

test('a sender that dies during a command: the tap fails once and for all, and a new sender takes over',
  async (t) => {
    const { sandbox, launch, port, secret, tap } = await liveShow(t, 'dies');
    const failed = await tap('d1', 'next');
    assert.equal(failed.status, 503);
    assert.match(failed.body.error, /may or may not have reached the presentation/);
    // Sent again, it is not pressed a second time: the first press may have gone through.
    assert.deepEqual(await tap('d1', 'next'), failed);
    assert.deepEqual(sandbox.pressed(), ['next']);

    await waitFor(async () => (await state(port)).slideControl.works, 'a new sender');
    assert.deepEqual(await tap('d2', 'next'), { status: 200, body: { pressed: true } });
    assert.deepEqual(sandbox.pressed(), ['next', 'next']);
    assert.equal(sandbox.senderPids().length, 2);
    assert.match(launch.stderr, /The key sender stopped \(it was ended by SIGKILL\); Vessaro starts it again\./);
    // Its diagnostics reach the output.
    assert.match(launch.stderr, /fixture sender: started/);
    assertKeyNotIn(launch, secret);
  });

test('without a way to send keys, a tap is refused with the reason and what to do', async (t) => {
  const noDisplay = 'No display: Vessaro cannot send key presses without an X11 or Wayland session.';
  const cases = [
    ['a sender that cannot send keys', { VESSARO_TEST_SENDER: 'unavailable' }, noDisplay],
    ['no sender installed', { VESSARO_KEY_SENDER: '/nonexistent/vessaro-keys' },
      'The key sender /nonexistent/vessaro-keys is missing: reinstall Vessaro.'],
  ];
  for (const [what, changes, reason] of cases) {
    const { sandbox, launch, port, tap } = await liveShow(t, 'xtest', { changes });
    assert.deepEqual((await state(port)).slideControl, { works: false, reason }, what);
    const refused = await tap('n1', 'next');
    assert.equal(refused.status, 503, what);
    assert.equal(refused.body.error, `Slide control cannot send key presses: ${reason} ` +
      'Vessaro\'s "Check Key Press Permission…" shows what to do.', what);
    assert.deepEqual(sandbox.pressed(), [], what);
    await waitFor(() => launch.stdout.includes('Slide control'), 'the way in the output');
    assert.ok(launch.stdout.includes(`Slide control cannot send key presses: ${reason}\n`), what);
  }

  // A sender that has a way but fails a press: its sentence, and the next tap is tried again.
  const { tap } = await liveShow(t, 'error');
  assert.deepEqual(await tap('e1', 'next'), { status: 503, body: { error: 'The display went away.' } });
});

test('bad slide requests are refused and press nothing', async (t) => {
  const { sandbox, port, secret, tap } = await liveShow(t, 'xtest');
  assert.equal((await tap('used', 'next')).status, 200);
  const cases = [
    ['no key', { body: '{"id":"k1","command":"next"}' }, 403],
    ['a wrong key', { key: 'f'.repeat(64), body: '{"id":"k2","command":"next"}' }, 403],
    ['a body that is not JSON', { key: secret, body: '{next' }, 400],
    ['JSON that is not an object', { key: secret, body: 'null' }, 400],
    ['no id', { key: secret, body: '{"command":"next"}' }, 400],
    ['an id with other characters', { key: secret, body: '{"id":"a b","command":"next"}' }, 400],
    ['an id too long', { key: secret, body: JSON.stringify({ id: 'a'.repeat(65), command: 'next' }) }, 400],
    ['an unknown command', { key: secret, body: '{"id":"k3","command":"reboot"}' }, 400],
    ['a used id for another command', { key: secret, body: '{"id":"used","command":"previous"}' }, 400],
    ['a body over the limit', { key: secret, body: JSON.stringify({ id: 'k4', command: 'next', pad: 'x'.repeat(4096) }) }, 413],
  ];
  for (const [what, options, status] of cases) {
    const answer = await ask(port, 'POST', '/command', { from: phoneB, ...options });
    assert.equal(answer.status, status, what);
    assert.equal(typeof JSON.parse(answer.body).error, 'string', what);
  }
  assert.equal((await ask(port, 'GET', '/command')).status, 405);
  assert.deepEqual(sandbox.pressed(), ['next']);
});

test('wrong keys from one address are slowed down, other addresses are not', async (t) => {
  const { launch, port, secret } = await liveShow(t, 'xtest', { live: false });
  const setFrom = (from, key) => ask(port, 'POST', '/session', { key, from, body: '{"state":"live"}' });
  const wrongKey = secret.replace(/^./, secret[0] === '0' ? '1' : '0');
  for (let n = 0; n < 6; n += 1) assert.equal((await setFrom(phoneA, wrongKey)).status, 403, `wrong key ${n}`);

  // Now even the right key from that address waits, and is not looked at.
  const refused = await setFrom(phoneA, secret);
  assert.equal(refused.status, 429);
  assert.match(JSON.parse(refused.body).error, /^Too many wrong keys came from this address: try again in 1 second\.$/);
  assert.equal(refused.headers['retry-after'], '1');
  assert.equal((await state(port)).state, 'standby');
  // The pairing, which holds the key, is refused too.
  assert.equal((await ask(port, 'GET', '/pairing', { key: secret, from: phoneA })).status, 429);

  // Another phone is not held up.
  assert.equal((await setFrom(phoneB, secret)).status, 200);
  // The page and the state stay open to everyone.
  assert.equal((await ask(port, 'GET', '/remote', { from: phoneA })).status, 200);

  await new Promise((resolve) => setTimeout(resolve, 1100));
  assert.equal((await setFrom(phoneA, secret)).status, 200);
  assertKeyNotIn(launch, secret);
});
