// A real headless Chromium for the tests of the show-control page, driven over the DevTools
// protocol on a pipe (no port, no extra package). Every browser is ended when its test ends.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { waitFor, withinPatience } from './launcher_harness.mjs';

export const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser']
  .find((file) => fs.existsSync(file)) ?? null;

class Browser {
  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.waiting = new Map();
    this.listeners = new Map();  // event method → handler (params, sessionId)
    this.received = '';
    this.ended = new Promise((resolve) => child.once('close', resolve));
    child.stdio[4].on('data', (chunk) => this.receive(chunk));
    child.stdio[3].on('error', () => {});
  }

  receive(chunk) {
    this.received += chunk.toString('utf8');
    let end;
    while ((end = this.received.indexOf('\0')) >= 0) {
      const message = JSON.parse(this.received.slice(0, end));
      this.received = this.received.slice(end + 1);
      if (message.method !== undefined) {
        this.listeners.get(message.method)?.(message.params, message.sessionId);
        continue;
      }
      const waiter = this.waiting.get(message.id);
      if (waiter === undefined) continue;
      this.waiting.delete(message.id);
      if (message.error) waiter.reject(new Error(`${message.error.message}`));
      else waiter.resolve(message.result);
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
    this.child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    return withinPatience(answer, `the browser's answer to ${method}`);
  }

  // Opens the address in a new tab; the tab evaluates expressions in the page.
  async open(address) {
    const { targetId } = await this.send('Target.createTarget', { url: address });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    return new Tab(this, sessionId);
  }

  async close() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.send('Browser.close').catch(() => {});
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      await this.ended;
      clearTimeout(timer);
    }
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

class Tab {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
  }

  // A DevTools command for this tab.
  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  // Calls `handler(params)` for each event `method` of this tab.
  on(method, handler) {
    this.browser.listeners.set(method, (params, sessionId) => {
      if (sessionId === this.sessionId) handler(params);
    });
  }

  async evaluate(expression) {
    const { result, exceptionDetails } = await this.browser.send(
      'Runtime.evaluate', { expression, returnByValue: true }, this.sessionId);
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.text}`);
    return result.value;
  }

  // Waits until the expression gives `expected`; says what it gave last when it never does.
  async waitFor(expression, expected) {
    let last;
    try {
      await waitFor(async () => {
        try {
          last = await this.evaluate(expression);
        } catch {
          last = undefined;  // the page is still loading
        }
        return JSON.stringify(last) === JSON.stringify(expected);
      }, `${expression} to be ${JSON.stringify(expected)}`);
    } catch (error) {
      throw new Error(`${error.message}; it was ${JSON.stringify(last)}`);
    }
  }
}

// A browser that the test `t` closes when it ends.
export async function browserFor(t) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vessaro-browser-'));
  const child = spawn(chromium, [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-default-apps', '--disable-sync', '--no-first-run',
    '--disable-extensions', '--mute-audio', '--remote-debugging-pipe',
    `--user-data-dir=${profile}`, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const browser = new Browser(child, profile);
  t.after(() => browser.close());
  await browser.send('Browser.getVersion');
  return browser;
}

