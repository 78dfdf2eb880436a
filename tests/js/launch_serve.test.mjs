// Serving: the announcement, the lock, the page, the state, and who may change the session.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

import { ask, sandboxFor, waitFor } from './launcher_harness.mjs';

test('a serving copy announces its address in one line, in one write', async (t) => {
  const sandbox = sandboxFor(t);
  const launch = await sandbox.serve();
  const { pid, port, secret } = launch.lock;
  assert.equal(launch.announcement, `Vessaro is running at http://127.0.0.1:${port}/\n`);
  assert.equal(pid, launch.child.pid);
  assert.match(secret, /^[0-9a-f]{64}$/);
  assert.ok(!launch.stdout.includes(secret) && !launch.stderr.includes(secret));
});

test('on every interface it announces the loopback address, and stop reaches it there', async (t) => {
  for (const host of [null, '', '0.0.0.0']) {
    const sandbox = sandboxFor(t);
    const server = await sandbox.serve({ HOST: host });
    const { port } = server.lock;
    assert.equal(server.announcement, `Vessaro is running at http://127.0.0.1:${port}/\n`, host);
    assert.equal((await ask(port, 'GET', '/state')).status, 200, host);
    assert.equal((await sandbox.run(['stop'], { HOST: host })).status, 0, host);
    assert.equal((await server.end()).status, 0, host);
  }
});

test('a host it cannot listen on is reported, and no lock is taken', async (t) => {
  const sandbox = sandboxFor(t);
  // An address from the documentation range, which no interface here has.
  const result = await sandbox.run([], { HOST: '203.0.113.7' });
  assert.equal(result.status, 1);
  assert.match(result.stderr, /could not listen on 203\.0\.113\.7/);
  assert.equal(result.stdout, '');
  assert.deepEqual(fs.readdirSync(sandbox.dataDir), []);
});

test('the lock file is private to its owner', async (t) => {
  const sandbox = sandboxFor(t);
  await sandbox.serve();
  assert.equal(fs.statSync(sandbox.lockPath).mode & 0o777, 0o600);
  // The lock and the kept port are all it leaves in the data folder: no log, no marker, no
  // drafts.
  assert.deepEqual(fs.readdirSync(sandbox.dataDir).sort(), ['launcher.lock', 'show-control.port']);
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

  // The browser runs the inline script and style only if the policy names their hashes.
  const policy = page.headers['content-security-policy'];
  for (const tag of ['script', 'style']) {
    const inline = page.body.match(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`))[1];
    const hash = crypto.createHash('sha256').update(inline).digest('base64');
    assert.ok(policy.includes(`${tag}-src 'sha256-${hash}'`), tag);
  }
  const script = page.body.match(/<script>([\s\S]*?)<\/script>/)[1];
  assert.doesNotThrow(() => new vm.Script(script), 'the page script parses');
  assert.match(script, /'x-vessaro-key': key/);
});

test('the state can be read by anyone and starts on standby', async (t) => {
  const sandbox = sandboxFor(t);
  const { lock } = await sandbox.serve();
  const state = async () => {
    const answer = await ask(lock.port, 'GET', '/state');
    assert.equal(answer.status, 200);
    return JSON.parse(answer.body);
  };
  await waitFor(async () => !(await state()).slideControl.starting, 'the sender to say its way');
  assert.deepEqual(await state(),
    { state: 'standby', slideControl: { works: true, way: 'xtest' }, waitingTaps: 0 });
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

// Runs the page's own script against the real server, with just enough of a browser around it:
// the address it was opened with, its elements, and fetch.
async function openPage(port, hash) {
  const page = await ask(port, 'GET', '/');
  const script = page.body.match(/<script>([\s\S]*?)<\/script>/)[1];
  const elements = {};
  const requests = [];
  const element = () => ({
    textContent: '',
    listeners: {},
    attributes: {},
    classList: { toggle() {} },
    addEventListener(type, listener) { this.listeners[type] = listener; },
    setAttribute(name, value) { this.attributes[name] = value; },
  });
  const settled = [];
  const addressBar = [];
  const browser = {
    location: { hash, pathname: '/', search: '' },
    history: { replaceState: (state, title, address) => addressBar.push(address) },
    sessionStorage: { getItem: () => null, setItem() {} },
    document: { getElementById: (id) => (elements[id] ??= element()) },
    URLSearchParams,
    JSON,
    setInterval: () => 0,
    fetch: (address, options = {}) => {
      requests.push({ address, options });
      const answer = fetch(new URL(address, `http://127.0.0.1:${port}/`), options);
      settled.push(answer.catch(() => {}));
      return answer;
    },
  };
  vm.runInNewContext(script, browser);
  const idle = async () => {
    // Each answer's body is read after the answer; wait until no request is pending.
    for (let seen = -1; seen !== settled.length;) {
      seen = settled.length;
      await Promise.all(settled);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  const click = async (id) => {
    elements[id].listeners.click();
    await idle();
  };
  await idle();
  return { elements, requests, click, addressBar };
}

test('the page sets the session with the key from its address, sent in a header', async (t) => {
  const sandbox = sandboxFor(t);
  const { port, secret } = (await sandbox.serve()).lock;
  const page = await openPage(port, `#key=${secret}`);
  assert.equal(page.elements.state.textContent, 'Standby');

  await page.click('live');
  assert.equal(page.elements.state.textContent, 'Live');
  assert.equal(JSON.parse((await ask(port, 'GET', '/state')).body).state, 'live');
  for (const { address } of page.requests) assert.ok(!address.includes(secret), address);
  // The key leaves the address bar, and with it the history.
  assert.deepEqual(page.addressBar, ['/']);
  const change = page.requests.find(({ options }) => options.method === 'POST');
  assert.equal(change.address, '/session');
  assert.equal(change.options.headers['x-vessaro-key'], secret);

  await page.click('standby');
  assert.equal(page.elements.state.textContent, 'Standby');
  assert.equal(page.elements.message.textContent, '');
});

test('the page opened without its key shows the state and says why it cannot change it', async (t) => {
  const sandbox = sandboxFor(t);
  const { port } = (await sandbox.serve()).lock;
  for (const hash of ['', `#key=${'0'.repeat(64)}`]) {
    const page = await openPage(port, hash);
    assert.equal(page.elements.state.textContent, 'Standby', hash);
    await page.click('live');
    assert.equal(page.elements.state.textContent, 'Standby', hash);
    assert.match(page.elements.message.textContent, /no valid key/, hash);
    assert.equal(JSON.parse((await ask(port, 'GET', '/state')).body).state, 'standby', hash);
  }
});
