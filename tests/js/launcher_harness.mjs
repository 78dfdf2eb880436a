// Runs the real show-services script as a child, each test in a sandbox of its own: a data
// folder, and a stand-in desktop opener that records what it was asked to open. Every child
// started through a sandbox is ended when the test ends.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const appRoot = fileURLToPath(new URL('../../resources/app/', import.meta.url));
const senderFixture = fileURLToPath(new URL('./fixtures/key_sender.mjs', import.meta.url));
export const launchScript = path.join(appRoot, 'scripts', 'launch.mjs');
export const keyHeader = 'x-vessaro-key';

// Real-time limits for things that normally take milliseconds, generous for a loaded machine.
export const patienceMs = 30_000;

export function withinPatience(promise, what) {
  let timer;
  const expired = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), patienceMs);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

export async function waitFor(condition, what) {
  const deadline = Date.now() + patienceMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A pid that belonged to a process which has ended.
export async function deadPid() {
  const child = spawn(process.execPath, ['-e', ''], { stdio: 'ignore' });
  await new Promise((resolve) => child.once('exit', resolve));
  return child.pid;
}

// A loopback port at which nothing listens any more.
export async function closedPort() {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A server of some other program at a loopback port, answering every request with `status`.
export async function strangerAt(t, status) {
  const server = http.createServer((request, response) => response.writeHead(status).end());
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return server.address().port;
}

// `from`: the loopback address the request comes from (each stands for another phone).
export function ask(port, method, pathname, { key, body, headers = {}, from } = {}) {
  return new Promise((resolve, reject) => {
    const allHeaders = { ...headers };
    if (key !== undefined) allHeaders[keyHeader] = key;
    if (body !== undefined) allHeaders['content-type'] = 'application/json';
    const request = http.request(
      {
        host: '127.0.0.1', port, method, path: pathname, headers: allHeaders, agent: false,
        localAddress: from,
      },
      (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => resolve({
          status: response.statusCode,
          headers: response.headers,
          body: Buffer.concat(chunks).toString('utf8'),
        }));
      });
    request.on('error', reject);
    request.end(body);
  });
}

// One run of the script: its output so far, and promises of its first output and its end.
class Launch {
  constructor(child) {
    this.child = child;
    this.stdout = '';
    this.stderr = '';
    this.firstChunk = new Promise((resolve) => child.stdout.once('data', (c) => resolve(c.toString())));
    child.stdout.on('data', (chunk) => { this.stdout += chunk; });
    child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.ended = new Promise((resolve) =>
      child.once('close', (status, signal) => resolve({ status, signal })));
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  async end() {
    const { status, signal } = await withinPatience(this.ended, 'the script to end');
    return { status, signal, stdout: this.stdout, stderr: this.stderr };
  }
}

// The user that tests of other users, and of permissions, act as: the tests run as root,
// which passes every permission check.
export const unprivilegedUid = 65534;
export const runsAsRoot = process.getuid?.() === 0;

// Runs a node script as the unprivileged user; resolves to its status and output.
export function runAsUnprivileged(script, args = []) {
  const child = spawn(process.execPath, ['-e', script, ...args], {
    uid: unprivilegedUid, gid: unprivilegedUid, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  return withinPatience(new Promise((resolve) =>
    child.once('close', (status) => resolve({ status, output }))), 'the other user');
}

function chownTree(target, uid) {
  fs.lchownSync(target, uid, uid);
  if (fs.lstatSync(target).isDirectory()) {
    for (const name of fs.readdirSync(target)) chownTree(path.join(target, name), uid);
  }
}

export class Sandbox {
  // `asUser`: the uid the script runs as (the sandbox becomes that user's).
  constructor({ asUser } = {}) {
    this.asUser = asUser;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'vessaro-js-'));
    this.dataDir = path.join(this.root, 'data');
    this.binDir = path.join(this.root, 'bin');
    this.openedRecord = path.join(this.root, 'opened.txt');
    this.lockPath = path.join(this.dataDir, 'launcher.lock');
    // The home folder, with the download folder where forwarding pages go.
    this.home = path.join(this.root, 'home');
    this.downloads = path.join(this.home, 'Downloads');
    fs.mkdirSync(this.downloads, { recursive: true });
    this.launches = [];
    fs.mkdirSync(this.dataDir, { mode: 0o700 });
    fs.mkdirSync(this.binDir);
    const opener = '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$VESSARO_TEST_OPENED"\n';
    for (const name of ['xdg-open', 'open']) {
      fs.writeFileSync(path.join(this.binDir, name), opener, { mode: 0o755 });
    }
    // The stand-in key sender, started by a fixed path without a shell like the real one.
    this.senderPath = path.join(this.binDir, 'vessaro-keys');
    fs.writeFileSync(this.senderPath,
      `#!/bin/sh\nexec '${process.execPath}' '${senderFixture}'\n`, { mode: 0o755 });
    this.pressedRecord = path.join(this.root, 'pressed.txt');
    this.senderStarts = path.join(this.root, 'sender-starts.txt');
    // A gated stand-in sender answers once this file exists.
    this.gate = path.join(this.root, 'gate');
    if (asUser !== undefined) {
      chownTree(this.root, asUser);
      fs.chmodSync(this.root, 0o755);
    }
  }

  // The environment Vessaro hands over, with loopback instead of every interface, and the
  // stand-in opener first on PATH. `changes` maps names to new values; null removes one.
  environment(changes = {}) {
    const environment = {
      HALVEXO_DATA_DIR: this.dataDir,
      AGENT_MODE: 'native',
      HOST: '127.0.0.1',
      NODE_ENV: 'production',
      PATH: `${this.binDir}:/usr/bin:/bin:/usr/sbin:/sbin`,
      VESSARO_TEST_OPENED: this.openedRecord,
      HOME: this.home,
      VESSARO_KEY_SENDER: this.senderPath,
      VESSARO_TEST_PRESSED: this.pressedRecord,
      VESSARO_TEST_STARTS: this.senderStarts,
      VESSARO_TEST_DIED: path.join(this.root, 'sender-died'),
      VESSARO_TEST_GATE: this.gate,
    };
    for (const [name, value] of Object.entries(changes)) {
      if (value === null) delete environment[name];
      else environment[name] = value;
    }
    return environment;
  }

  start(args = [], changes = {}) {
    const child = spawn(process.execPath, [launchScript, ...args], {
      cwd: appRoot,
      env: this.environment(changes),
      stdio: ['ignore', 'pipe', 'pipe'],
      ...(this.asUser === undefined ? {} : { uid: this.asUser, gid: this.asUser }),
    });
    const launch = new Launch(child);
    this.launches.push(launch);
    return launch;
  }

  // Runs the script to its end.
  run(args = [], changes = {}) {
    return this.start(args, changes).end();
  }

  // Starts a copy that serves, and returns it once it has said so, with its lock.
  async serve(changes = {}) {
    const launch = this.start([], changes);
    launch.announcement = await withinPatience(launch.firstChunk, 'the serving line');
    launch.lock = this.readLock();
    return launch;
  }

  readLock() {
    return JSON.parse(fs.readFileSync(this.lockPath, 'utf8'));
  }

  writeLock(content) {
    fs.writeFileSync(this.lockPath, typeof content === 'string' ? content : JSON.stringify(content));
  }

  lockExists() {
    return fs.existsSync(this.lockPath);
  }

  // What the opener was given, with the address each forwarding page sends the browser to.
  openedPages() {
    return this.openedAddresses().map((page) => {
      const html = fs.existsSync(page) ? fs.readFileSync(page, 'utf8') : '';
      return { page, forwardsTo: html.match(/location\.replace\("([^"]*)"\)/)?.[1] ?? null };
    });
  }

  // The commands the stand-in sender pressed, in order.
  pressed() {
    return fs.existsSync(this.pressedRecord)
      ? fs.readFileSync(this.pressedRecord, 'utf8').split('\n').filter(Boolean)
      : [];
  }

  openGate() {
    fs.writeFileSync(this.gate, '');
  }

  // The lines the stand-in senders wrote when they started ("started <pid>…").
  senderStartLines() {
    return fs.existsSync(this.senderStarts)
      ? fs.readFileSync(this.senderStarts, 'utf8').split('\n').filter(Boolean)
      : [];
  }

  // The pids of the stand-in senders started so far.
  senderPids() {
    return this.senderStartLines().map((line) => Number(line.split(' ')[1]));
  }

  openedAddresses() {
    return fs.existsSync(this.openedRecord)
      ? fs.readFileSync(this.openedRecord, 'utf8').split('\n').filter(Boolean)
      : [];
  }

  // Ends every child that still runs, by its pid, and removes the sandbox. A serving copy is
  // asked with SIGTERM first, so that it ends its key sender; SIGKILL follows a bound.
  async close() {
    for (const launch of this.launches) {
      if (launch.running) {
        const signal = (name) => {
          try {
            process.kill(launch.child.pid, name);
          } catch (error) {
            if (error.code !== 'ESRCH') throw error;
          }
        };
        signal('SIGTERM');
        const timer = setTimeout(() => signal('SIGKILL'), 3000);
        await launch.ended;
        clearTimeout(timer);
      }
      await launch.ended;
    }
    // A sender outlives a killed copy until it reads the end of its input.
    for (const pid of this.senderPids()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch (error) {
        if (error.code !== 'ESRCH') throw error;
      }
    }
    fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 5 });
  }
}

// A sandbox that the test `t` closes when it ends.
export function sandboxFor(t, options = {}) {
  const sandbox = new Sandbox(options);
  t.after(() => sandbox.close());
  return sandbox;
}
