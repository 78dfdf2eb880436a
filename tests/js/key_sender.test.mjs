// The key sender's keeper on its own, with the stand-in sender and short bounds: a sender that
// does not answer is replaced, one that keeps dying is given up, and closing ends it.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { KeySender } from '../../resources/app/scripts/key_sender.mjs';
import { processIsAlive } from '../../resources/app/scripts/launcher_lock.mjs';
import { sandboxFor, waitFor } from './launcher_harness.mjs';

const bounds = { answerBoundMs: 300, readyBoundMs: 300, restartDelayMs: 20, endBoundMs: 200 };

// A keeper of the stand-in sender in `mode`; it is closed when the test ends.
function keeper(t, mode) {
  const sandbox = sandboxFor(t);
  Object.assign(process.env, sandbox.environment({ VESSARO_TEST_SENDER: mode }));
  const said = [];
  const sender = new KeySender({ program: sandbox.senderPath, say: (line) => said.push(line), bounds });
  t.after(() => sender.close());
  sender.start();
  return { sandbox, sender, said };
}

test('a sender that does not answer in time is replaced, and the command is not sent again',
  async (t) => {
    const { sandbox, sender, said } = keeper(t, 'gated');
    const late = await sender.press('next');
    assert.equal(late.pressed, false);
    assert.match(late.reason, /may or may not have reached the presentation/);
    sandbox.openGate();
    await waitFor(() => sender.status.works && sandbox.senderPids().length === 2, 'a new sender');
    assert.deepEqual(await sender.press('previous'), { pressed: true });
    // The late one died with its sender and was not sent to the new one.
    assert.deepEqual(sandbox.pressed(), ['previous']);
    assert.deepEqual(said, ['Slide control sends key presses through XTest.']);
  });

test('a sender that keeps dying, or never says its way, is given up after a few restarts',
  async (t) => {
    for (const [mode, reason] of [['dies', /ended by SIGKILL/], ['silent', /ended by SIGKILL/]]) {
      const sandbox = sandboxFor(t);
      // Without the mark of an earlier death, the stand-in dies at every command.
      const env = sandbox.environment({ VESSARO_TEST_SENDER: mode, VESSARO_TEST_DIED: null });
      delete process.env.VESSARO_TEST_DIED;
      Object.assign(process.env, env);
      const sender = new KeySender({ program: sandbox.senderPath, bounds });
      t.after(() => sender.close());
      sender.start();
      await waitFor(async () => {
        if (sender.status.works) await sender.press('next');
        return !sender.status.works && !sender.status.starting;
      }, `the ${mode} sender to be given up`);
      assert.match(sender.status.reason, /^The key sender stopped 4 times in a row \(last: /, mode);
      assert.match(sender.status.reason, reason, mode);
      assert.equal(sandbox.senderPids().length, 4, mode);
      const refused = await sender.press('next');
      assert.deepEqual(refused, { pressed: false, reason: sender.status.reason, noWay: true }, mode);
    }
  });

test('closing ends the sender: by the end of its input, or killed after the bound', async (t) => {
  for (const mode of ['xtest', 'silent']) {
    const { sandbox, sender } = keeper(t, mode);
    await waitFor(() => sandbox.senderPids().length === 1, 'the sender to start');
    const [pid] = sandbox.senderPids();
    sender.close();
    await waitFor(() => !processIsAlive(pid), `the ${mode} sender to end`);
    assert.deepEqual(await sender.press('next'),
      { pressed: false, reason: 'The show services are stopping.' }, mode);
  }
});
