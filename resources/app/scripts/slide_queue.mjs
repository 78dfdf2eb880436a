// The slide commands of every phone, pressed one at a time in the order they arrived.
//
// Each tap carries an id chosen by its page. A phone that sends a tap again after a network
// hiccup gets the first answer (or waits for it) and the key is pressed once. Only taps that
// were taken into the queue are remembered: a refusal before that (Standby, no way to send
// keys, a full queue) pressed nothing, so the same tap may be tried again.
//
// The queue is bounded twice: per remote address, so that one phone's flood is refused while
// the others' taps go on, and as a whole.

import { cannotSendPrefix } from './key_sender.mjs';

export const slideCommands = ['next', 'previous', 'first', 'last', 'start', 'end', 'blank'];

export const standbyRefusal = 'The session is on standby: go Live to move slides.';
const helpAdvice = 'Vessaro\'s "Check Key Press Permission…" shows what to do.';

const defaults = {
  perAddressLimit: 8,
  totalLimit: 64,
  // Ids of taps already answered; a retry comes within seconds, so the latest thousands do.
  rememberedLimit: 4096,
};

// An answer: the HTTP status and the body to send.
function answer(status, body) {
  return { status, body };
}

function withAdvice(reason) {
  return `${cannotSendPrefix}${reason} ${helpAdvice}`;
}

export class SlideQueue {
  // `sender`: something with press(command) (see key_sender.mjs) and status.
  // `isLive`: whether the session is live now.
  constructor({ sender, isLive, limits = {} }) {
    this.sender = sender;
    this.isLive = isLive;
    this.limits = { ...defaults, ...limits };
    this.waiting = [];  // { command, address, resolve }
    this.pendingByAddress = new Map();
    this.remembered = new Map();  // id → { command, promise }
    // A tap is with the sender. Also what keeps a second pump from starting: the pump sets it
    // before its only wait and clears it just before it takes the next tap or ends.
    this.inFlight = false;
    this.closed = false;
  }

  // Whether commands have been taken but not yet answered; a stop must wait for them.
  get pending() {
    return this.waitingCount > 0;
  }

  get waitingCount() {
    return this.waiting.length + (this.inFlight ? 1 : 0);
  }

  // Takes one tap; resolves to the answer once it has been pressed, or refused.
  submit({ id, command, address }) {
    const known = this.remembered.get(id);
    if (known !== undefined) {
      if (known.command !== command) {
        return Promise.resolve(answer(400, {
          error: 'This tap id was already used for another command: send a new id.',
        }));
      }
      return known.promise;
    }
    const refusal = this.refusalOnArrival(address);
    if (refusal !== null) return Promise.resolve(refusal);

    const promise = new Promise((resolve) => {
      this.waiting.push({ command, address, resolve });
    });
    this.pendingByAddress.set(address, (this.pendingByAddress.get(address) ?? 0) + 1);
    this.remember(id, { command, promise });
    this.pump();
    return promise;
  }

  refusalOnArrival(address) {
    if (this.closed) return answer(503, { error: 'The show services are stopping.' });
    if (!this.isLive()) return answer(409, { error: standbyRefusal });
    const { status } = this.sender;
    if (!status.works && !status.starting) return answer(503, { error: withAdvice(status.reason) });
    if ((this.pendingByAddress.get(address) ?? 0) >= this.limits.perAddressLimit) {
      return answer(429, {
        error: 'This phone has sent more taps than the show computer could press yet: wait ' +
          'a moment, then tap again.',
      });
    }
    if (this.waitingCount >= this.limits.totalLimit) {
      return answer(429, { error: 'The show computer has too many taps waiting: tap again in a moment.' });
    }
    return null;
  }

  remember(id, entry) {
    this.remembered.set(id, entry);
    while (this.remembered.size > this.limits.rememberedLimit) {
      this.remembered.delete(this.remembered.keys().next().value);
    }
  }

  async pump() {
    if (this.inFlight) return;
    while (this.waiting.length > 0) {
      const tap = this.waiting.shift();
      this.inFlight = true;
      try {
        tap.resolve(await this.pressOne(tap.command));
      } finally {
        this.inFlight = false;
        // The phone's share counts its tap until the tap is answered.
        const left = this.pendingByAddress.get(tap.address) - 1;
        if (left === 0) this.pendingByAddress.delete(tap.address);
        else this.pendingByAddress.set(tap.address, left);
      }
    }
  }

  async pressOne(command) {
    // The session may have gone to Standby while the tap waited its turn.
    if (!this.isLive()) return answer(409, { error: standbyRefusal });
    if (this.closed) return answer(503, { error: 'The show services are stopping.' });
    let result;
    try {
      result = await this.sender.press(command);
    } catch (error) {
      result = { pressed: false, reason: `The key press failed (${error.message}).` };
    }
    if (result.pressed) return answer(200, { pressed: true });
    return answer(503, { error: result.noWay ? withAdvice(result.reason) : result.reason });
  }

  // Refuses whatever still waits; used once the services stop.
  close() {
    this.closed = true;
  }
}
