// Slows down wrong keys, per remote address. After a few wrong keys in a row, an address is
// refused for a while without its key being looked at, and the while doubles with every
// further wrong key; a right key, or a quiet spell, forgives it. Other addresses are never
// held up. The key is 256 random bits, so this is not what keeps it secret: it keeps a phone
// with a stale key, or a script guessing, from hammering the show computer.

const defaults = {
  freeWrongKeys: 5,
  firstPauseMs: 1000,
  longestPauseMs: 30_000,
  forgetAfterMs: 10 * 60_000,
  // Addresses remembered at once; a flood of new ones pushes out the oldest.
  addressLimit: 1024,
};

export class KeyGuard {
  constructor(limits = {}, now = Date.now) {
    this.limits = { ...defaults, ...limits };
    this.now = now;
    this.byAddress = new Map();  // address → { wrong, until, last }
  }

  // Milliseconds the address must still wait, or 0 when its key may be checked now.
  waitFor(address) {
    const entry = this.byAddress.get(address);
    if (entry === undefined) return 0;
    const now = this.now();
    if (now - entry.last > this.limits.forgetAfterMs) {
      this.byAddress.delete(address);
      return 0;
    }
    return Math.max(0, entry.until - now);
  }

  wrongKey(address) {
    const now = this.now();
    const entry = this.byAddress.get(address) ?? { wrong: 0, until: 0, last: now };
    entry.wrong += 1;
    entry.last = now;
    const beyond = entry.wrong - this.limits.freeWrongKeys;
    if (beyond > 0) {
      entry.until = now + Math.min(this.limits.longestPauseMs,
        this.limits.firstPauseMs * 2 ** Math.min(beyond - 1, 20));
    }
    this.byAddress.delete(address);
    this.byAddress.set(address, entry);
    while (this.byAddress.size > this.limits.addressLimit) {
      this.byAddress.delete(this.byAddress.keys().next().value);
    }
  }

  rightKey(address) {
    this.byAddress.delete(address);
  }
}
