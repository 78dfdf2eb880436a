// The key sender: the small program of ours that presses keys for slide commands. The serving
// copy starts it once and keeps it; it says on its first line how it sends key presses ("ready
// uinput", "ready xtest") or why it cannot ("unavailable <sentence>"), then answers each command
// line with "ok" or "error <sentence>", in order.
//
// One command is sent at a time. A command the sender does not answer within a bound, or that is
// in flight when the sender dies, is answered as failed and never sent again: it may have been
// pressed already, and a slide skipped twice is worse than a tap that needs repeating.

import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { environmentWithoutDataFolder } from './child_environment.mjs';


const appRoot = fileURLToPath(new URL('../', import.meta.url));

// Where a package keeps its internal programs, seen from <prefix>/share/vessaro/app.
export function keySenderPath(env = process.env) {
  const chosen = env.VESSARO_KEY_SENDER;
  if (chosen) return chosen;
  return path.resolve(appRoot, '../../../lib/vessaro/vessaro-keys');
}

export const ways = { uinput: 'uinput', xtest: 'XTest' };
// How every sentence on a missing way to send keys begins, in the log and on the pages.
export const cannotSendPrefix = 'Slide control cannot send key presses: ';

// A line longer than this from the sender is not one of its answers.
const lineLimit = 4096;

const defaults = {
  // A press takes milliseconds; a sender this late is stuck, and is replaced.
  answerBoundMs: 2000,
  // How long the sender may take to say how it sends key presses.
  readyBoundMs: 10_000,
  // A sender that keeps dying is not started for ever: this many restarts within the window.
  restartLimit: 3,
  restartWindowMs: 60_000,
  restartDelayMs: 500,
  // After stdin is closed, the sender has this long to end before it is killed.
  endBoundMs: 500,
};

// The state of slide control as the pages and the log tell it.
//   { works: true, way: 'uinput' | 'xtest' }
//   { works: false, starting: true, reason }   while the sender has not said its way yet
//   { works: false, reason }                   no way to send keys, and why
export class KeySender {
  constructor({ program = keySenderPath(), say = () => {}, bounds = {} } = {}) {
    this.program = program;
    this.say = say;
    this.bounds = { ...defaults, ...bounds };
    this.status = { works: false, starting: true, reason: 'Slide control is starting.' };
    this.child = null;
    this.inFlight = null;  // { command, resolve, timer }
    this.waitingForReady = [];
    this.restarts = [];
    this.closed = false;
    this.told = null;
    this.restartTimer = null;
  }

  start() {
    if (this.closed || this.child !== null) return;
    this.status = { works: false, starting: true, reason: 'Slide control is starting.' };
    let child;
    try {
      child = spawn(this.program, [], { stdio: ['pipe', 'pipe', 'pipe'], env: environmentWithoutDataFolder() });
    } catch (error) {
      this.cannotStart(error);
      return;
    }
    this.child = child;
    const run = { buffered: '', ready: false };
    child.on('error', (error) => {
      if (this.child === child) this.cannotStart(error);
    });
    child.stdin.on('error', () => {});
    // Its diagnostics belong in the log, with the rest of the show services' output.
    child.stderr.on('data', (chunk) => process.stderr.write(chunk));
    child.stdout.on('data', (chunk) => {
      run.buffered += chunk.toString('utf8');
      let end;
      while ((end = run.buffered.indexOf('\n')) >= 0) {
        const line = run.buffered.slice(0, end).replace(/\r$/, '');
        run.buffered = run.buffered.slice(end + 1);
        if (this.child === child) this.receive(line, run);
      }
      if (run.buffered.length > lineLimit && this.child === child) {
        this.abandon('The key sender wrote a line that is not an answer.');
      }
    });
    child.on('exit', (status, signal) => {
      if (this.child !== child) return;
      this.child = null;
      clearTimeout(run.readyTimer);
      this.ended(signal ? `it was ended by ${signal}` : `it ended with status ${status}`);
    });
    run.readyTimer = setTimeout(() => {
      if (this.child === child && !run.ready) {
        this.abandon(`The key sender did not say within ${this.bounds.readyBoundMs / 1000} ` +
          'seconds how it sends key presses.');
      }
    }, this.bounds.readyBoundMs);
  }

  cannotStart(error) {
    this.child = null;
    const reason = error.code === 'ENOENT'
      ? `The key sender ${this.program} is missing: reinstall Vessaro.`
      : `The key sender ${this.program} could not start (${error.message}).`;
    this.closedWith(reason);
  }

  // No more tries: every command from now on is refused with the reason.
  closedWith(reason) {
    this.setStatus({ works: false, reason });
    this.flushWaiting();
  }

  receive(line, run) {
    if (!run.ready) {
      run.ready = true;
      clearTimeout(run.readyTimer);
      const ready = /^ready (uinput|xtest)$/.exec(line);
      if (ready) {
        this.setStatus({ works: true, way: ready[1] });
      } else {
        const unavailable = /^unavailable (.+)$/.exec(line);
        this.setStatus({ works: false, reason: unavailable
          ? unavailable[1]
          : 'The key sender did not say how it sends key presses.' });
      }
      this.flushWaiting();
      return;
    }
    const pending = this.inFlight;
    if (pending === null) {
      this.abandon('The key sender answered a command that it was not sent.');
      return;
    }
    this.inFlight = null;
    clearTimeout(pending.timer);
    if (line === 'ok') pending.resolve({ pressed: true });
    else {
      const error = /^error (.+)$/.exec(line);
      pending.resolve({ pressed: false, reason: error ? error[1] : 'The key sender gave an answer it should not.' });
    }
  }

  setStatus(status) {
    this.status = status;
    const words = status.works
      ? `Slide control sends key presses through ${ways[status.way]}.`
      : status.starting ? null : `${cannotSendPrefix}${status.reason}`;
    // Said once, and again only when it changes.
    if (words !== null && words !== this.told) {
      this.told = words;
      this.say(words);
    }
  }

  // Stops a sender that cannot be trusted any more; it is started again like one that died.
  abandon(reason) {
    const child = this.child;
    if (child === null) return;
    process.stderr.write(`${reason}\n`);
    child.kill('SIGKILL');
  }

  ended(how) {
    if (this.inFlight !== null) {
      const pending = this.inFlight;
      this.inFlight = null;
      clearTimeout(pending.timer);
      pending.resolve({
        pressed: false,
        reason: 'The key sender stopped while it was sending this command, so it may or may ' +
          'not have reached the presentation: check the slide before you tap again.',
      });
    }
    if (this.closed) return;
    const now = Date.now();
    this.restarts = this.restarts.filter((at) => now - at < this.bounds.restartWindowMs);
    if (this.restarts.length >= this.bounds.restartLimit) {
      this.closedWith(`The key sender stopped ${this.restarts.length + 1} times in a row ` +
        `(last: ${how}), so slide control is off until the show services start again.`);
      return;
    }
    this.restarts.push(now);
    process.stderr.write(`The key sender stopped (${how}); Vessaro starts it again.\n`);
    this.status = { works: false, starting: true, reason: 'Slide control is starting again.' };
    this.restartTimer = setTimeout(() => {
      this.restartTimer = null;
      this.start();
    }, this.bounds.restartDelayMs);
  }

  flushWaiting() {
    const waiting = this.waitingForReady;
    this.waitingForReady = [];
    for (const resume of waiting) resume();
  }

  // Resolves once the sender has said its way, or cannot say one any more.
  whenSettled() {
    if (!this.status.starting || this.closed) return Promise.resolve();
    return new Promise((resolve) => this.waitingForReady.push(resolve));
  }

  // Presses the key for one command; resolves to { pressed: true } or { pressed: false, reason }.
  // Callers send one command at a time.
  async press(command) {
    // A tap does not wait for a sender that is slow to come back: the phone hears why.
    let timer;
    const late = new Promise((resolve) => {
      timer = setTimeout(() => resolve('late'), this.bounds.readyBoundMs);
    });
    const settled = await Promise.race([this.whenSettled(), late]);
    clearTimeout(timer);
    if (settled === 'late') {
      return { pressed: false, reason: 'Slide control is starting again: tap again in a moment.' };
    }
    if (this.closed) return { pressed: false, reason: 'The show services are stopping.' };
    if (!this.status.works) return { pressed: false, reason: this.status.reason, noWay: true };
    const child = this.child;
    if (child === null || this.inFlight !== null) {
      return { pressed: false, reason: 'The key sender is not ready.' };
    }
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        if (this.inFlight?.resolve !== resolve) return;
        this.abandon(`The key sender did not answer "${command}" within ` +
          `${this.bounds.answerBoundMs / 1000} seconds.`);
      }, this.bounds.answerBoundMs);
      this.inFlight = { command, resolve, timer };
      child.stdin.write(`${command}\n`);
    });
  }

  // Closes the sender's input, which ends it, and kills it when it does not end within the
  // bound. Commands still waiting are refused.
  close() {
    if (this.closed) return;
    this.closed = true;
    clearTimeout(this.restartTimer);
    this.flushWaiting();
    const child = this.child;
    if (child === null) return;
    child.stdin.end();
    const timer = setTimeout(() => child.kill('SIGKILL'), this.bounds.endBoundMs);
    child.once('exit', () => clearTimeout(timer));
  }

  // For the process's very end, when nothing can wait any more.
  kill() {
    this.closed = true;
    try {
      this.child?.kill('SIGKILL');
    } catch {
      // Already gone.
    }
  }
}
