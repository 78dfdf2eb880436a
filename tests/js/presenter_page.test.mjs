// The presenter page in a real headless browser on a phone-size screen: sizes for a thumb,
// readable text, light and dark, the key out of the address bar, feedback on every tap, the
// buttons off on Standby, and a tap sent again with its id after a network failure.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { browserFor, chromium } from './browser_harness.mjs';
import { ask, sandboxFor } from './launcher_harness.mjs';

const skip = chromium === null && 'Chromium is not installed';
const phone = { width: 390, height: 844, deviceScaleFactor: 3, mobile: true };
const text = (id) => `document.getElementById('${id}').textContent`;
const commandsDisabled =
  "Array.from(document.querySelectorAll('[data-command]')).map((b) => b.disabled)";

async function phoneTab(t, address) {
  const tab = await (await browserFor(t)).open('about:blank');
  await tab.send('Emulation.setDeviceMetricsOverride', phone);
  await tab.send('Page.navigate', { url: address });
  return tab;
}

async function serving(t) {
  const sandbox = sandboxFor(t);
  const launch = await sandbox.serve();
  const { port, secret } = launch.lock;
  return { sandbox, launch, port, secret, address: `http://127.0.0.1:${port}/remote#key=${secret}` };
}

test('on a phone-size screen the page fits a thumb, reads without zooming, in light and dark',
  { skip }, async (t) => {
    const { port, secret, address } = await serving(t);
    const tab = await phoneTab(t, address);
    await tab.waitFor(text('state'), 'Standby');

    // The key left the address bar and the history, and stays with this tab.
    assert.equal(await tab.evaluate('location.href'), `http://127.0.0.1:${port}/remote`);
    assert.equal(await tab.evaluate('history.length'), 2);
    assert.equal(await tab.evaluate("sessionStorage.getItem('vessaro-key')"), secret);

    const sizes = await tab.evaluate(`Array.from(document.querySelectorAll('button')).map((b) => {
      const r = b.getBoundingClientRect(); return [b.id, Math.round(r.width), Math.round(r.height)]; })`);
    assert.equal(sizes.length, 9);
    for (const [id, width, height] of sizes) {
      assert.ok(width >= 48 && height >= 48, `${id} is ${width}×${height}`);
    }
    const [next, previous] = ['next', 'previous'].map((id) => sizes.find((s) => s[0] === id));
    assert.ok(next[2] > previous[2] && previous[2] >= 96, 'Next is the biggest, Previous big');
    // Every element that shows text of its own shows it at 16 px or more.
    const small = await tab.evaluate(`Array.from(document.body.querySelectorAll('*'))
      .filter((e) => Array.from(e.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim()))
      .map((e) => [e.id || e.tagName, parseFloat(getComputedStyle(e).fontSize)])
      .filter(([, size]) => size < 16)`);
    assert.deepEqual(small, []);
    assert.ok(await tab.evaluate('document.documentElement.scrollWidth <= innerWidth'), 'no sideways scroll');

    const background = () => tab.evaluate('getComputedStyle(document.body).backgroundColor');
    const light = await background();
    await tab.send('Emulation.setEmulatedMedia',
      { features: [{ name: 'prefers-color-scheme', value: 'dark' }] });
    const dark = await background();
    const brightness = (rgb) => rgb.match(/\d+/g).slice(0, 3).map(Number).reduce((a, b) => a + b);
    assert.ok(brightness(light) > 600 && brightness(dark) < 150, `${light} then ${dark}`);

    // Screen readers hear the state and the answers to taps.
    assert.equal(await tab.evaluate("document.getElementById('message').getAttribute('role')"), 'status');
    assert.equal(await tab.evaluate("document.getElementById('state').getAttribute('aria-live')"), 'polite');
    // Nothing but the page itself and this server.
    const policy = (await ask(port, 'GET', '/remote')).headers['content-security-policy'];
    assert.match(policy, /default-src 'none'/);
    assert.match(policy, /frame-ancestors 'none'/);
    assert.match(policy, /connect-src 'self'/);
  });

test('a tap says it was pressed or why not; on Standby the buttons are off', { skip }, async (t) => {
  const { sandbox, port, secret, address } = await serving(t);
  const tab = await phoneTab(t, address);
  await tab.waitFor(text('state'), 'Standby');
  assert.ok((await tab.evaluate(commandsDisabled)).every(Boolean));
  assert.equal(await tab.evaluate(text('reason')), 'The session is on standby: go Live to move slides.');

  await tab.evaluate("document.getElementById('live').click()");
  await tab.waitFor(text('state'), 'Live');
  assert.ok((await tab.evaluate(commandsDisabled)).every((disabled) => !disabled));
  await tab.evaluate("document.getElementById('next').click()");
  await tab.waitFor(text('message'), 'Next slide.');
  assert.deepEqual(sandbox.pressed(), ['next']);

  // The answer to a tap is lost on the way back, after the press: the page sends the tap again
  // with the same id, and the show computer answers without pressing it twice.
  await tab.send('Fetch.enable', { patterns: [{ urlPattern: '*/command', requestStage: 'Response' }] });
  const sent = [];
  tab.on('Fetch.requestPaused', ({ requestId, request }) => {
    sent.push(JSON.parse(request.postData));
    if (sent.length === 1) tab.send('Fetch.failRequest', { requestId, errorReason: 'ConnectionReset' });
    else tab.send('Fetch.continueRequest', { requestId });
  });
  await tab.evaluate("document.getElementById('previous').click()");
  await tab.waitFor(text('message'), 'Previous slide.');
  assert.equal(sent.length, 2);
  assert.equal(sent[0].id, sent[1].id);
  assert.match(sent[0].id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(sandbox.pressed(), ['next', 'previous']);
  await tab.send('Fetch.disable');

  // Put on standby elsewhere: a tap still on its way is refused with the reason, and the
  // buttons go off.
  await ask(port, 'POST', '/session', { key: secret, body: '{"state":"standby"}' });
  await tab.evaluate("tap('next', document.getElementById('next'))");
  await tab.waitFor(text('message'),
    'Next was not pressed. The session is on standby: go Live to move slides.');
  assert.ok((await tab.evaluate(commandsDisabled)).every(Boolean));
  assert.deepEqual(sandbox.pressed(), ['next', 'previous']);
});

test('without a key the page says where to get one, and without a way to send keys it says why',
  { skip }, async (t) => {
    const { port } = await serving(t);
    const tab = await phoneTab(t, `http://127.0.0.1:${port}/remote`);
    await tab.waitFor(text('state'), 'Standby');
    assert.match(await tab.evaluate(text('reason')), /^This page has no key: scan the QR code/);
    assert.ok(await tab.evaluate("document.getElementById('live').disabled"));

    const sandbox = sandboxFor(t);
    const unavailable = await sandbox.serve({ VESSARO_TEST_SENDER: 'unavailable' });
    const { port: otherPort, secret } = unavailable.lock;
    await ask(otherPort, 'POST', '/session', { key: secret, body: '{"state":"live"}' });
    await tab.send('Page.navigate', { url: `http://127.0.0.1:${otherPort}/remote#key=${secret}` });
    await tab.waitFor(text('state'), 'Live');
    await tab.waitFor(text('reason'), 'Slide control cannot send key presses: No display: Vessaro ' +
      'cannot send key presses without an X11 or Wayland session.');
    assert.ok((await tab.evaluate(commandsDisabled)).every(Boolean));
  });
