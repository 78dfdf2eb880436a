// The show-control page in a real headless browser: the state marked on its button and
// announced, and what it says while the show services do not answer.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { browserFor, chromium } from './browser_harness.mjs';
import { ask, sandboxFor } from './launcher_harness.mjs';

const skip = chromium === null && 'Chromium is not installed';
const stateWord = "document.getElementById('state').textContent";
const message = "document.getElementById('message').textContent";
const pressed = "['live', 'standby'].map((id) => document.getElementById(id).getAttribute('aria-pressed'))";

test('the current state is marked on its button and announced', { skip }, async (t) => {
  const sandbox = sandboxFor(t);
  const { lock } = await sandbox.serve();
  const tab = await (await browserFor(t)).open(`http://127.0.0.1:${lock.port}/#key=${lock.secret}`);

  await tab.waitFor(stateWord, 'Standby');
  assert.deepEqual(await tab.evaluate(pressed), ['false', 'true']);
  assert.equal(await tab.evaluate("document.getElementById('state').getAttribute('aria-live')"),
    'polite');
  assert.equal(await tab.evaluate("document.getElementById('message').getAttribute('role')"),
    'status');

  await tab.evaluate("document.getElementById('live').click()");
  await tab.waitFor(stateWord, 'Live');
  assert.deepEqual(await tab.evaluate(pressed), ['true', 'false']);
  assert.equal(JSON.parse((await ask(lock.port, 'GET', '/state')).body).state, 'live');
  // The mark shows, not only the attribute.
  assert.equal(await tab.evaluate(
    "getComputedStyle(document.getElementById('live'), '::after').content"), '" ✓"');

  // A change made elsewhere reaches the page on its own.
  await ask(lock.port, 'POST', '/session', { key: lock.secret, body: '{"state":"standby"}' });
  await tab.waitFor(stateWord, 'Standby');
  assert.deepEqual(await tab.evaluate(pressed), ['false', 'true']);
});

test('a page whose services stop answering says so, and says when they answer again',
  { skip }, async (t) => {
    const sandbox = sandboxFor(t);
    const first = await sandbox.serve();
    const tab = await (await browserFor(t)).open(`http://127.0.0.1:${first.lock.port}/`);
    await tab.waitFor(stateWord, 'Standby');

    assert.equal((await sandbox.run(['stop'])).status, 0);
    assert.equal((await first.end()).status, 0);
    await tab.waitFor(stateWord, 'Unknown');
    assert.equal(await tab.evaluate(message),
      'The show services do not answer. This page keeps trying.');
    assert.deepEqual(await tab.evaluate(pressed), ['false', 'false']);

    // Started again, they serve at the kept port, where the open page finds them.
    const second = await sandbox.serve();
    assert.equal(second.lock.port, first.lock.port);
    await tab.waitFor(stateWord, 'Standby');
    assert.equal(await tab.evaluate(message), 'The show services answer again.');
    assert.deepEqual(await tab.evaluate(pressed), ['false', 'true']);
  });

test('the page opened with its key shows how to pair a phone, and takes the key out of the address',
  { skip }, async (t) => {
    const sandbox = sandboxFor(t);
    const { lock } = await sandbox.serve();
    const tab = await (await browserFor(t)).open(`http://127.0.0.1:${lock.port}/#key=${lock.secret}`);
    await tab.waitFor("document.getElementById('pairing').hidden", false);
    assert.equal(await tab.evaluate("document.getElementById('pairing-address').textContent"),
      `http://127.0.0.1:${lock.port}/remote#key=${lock.secret}`);
    assert.match(await tab.evaluate("document.getElementById('pairing-note').textContent"),
      /listen on this computer only/);
    assert.equal(await tab.evaluate('location.href'), `http://127.0.0.1:${lock.port}/`);
    await tab.waitFor("document.getElementById('slides').textContent",
      'Slide control sends key presses through XTest.');
    const qr = await tab.evaluate(`(() => { const svg = document.querySelector('#qr svg');
      return svg && [svg.getAttribute('aria-label'), svg.getBoundingClientRect().width > 100]; })()`);
    assert.deepEqual(qr, ['QR code of the presenter page address', true]);

    // Without the key nothing of the pairing is shown.
    const keyless = await (await browserFor(t)).open(`http://127.0.0.1:${lock.port}/`);
    await keyless.waitFor(stateWord, 'Standby');
    assert.equal(await keyless.evaluate("document.getElementById('pairing').hidden"), true);
  });
