// `forwarding_page_expiry.mjs <page> <milliseconds>`: removes the forwarding page (and its
// folder) once that time has passed. The opening copy starts it detached and ends at once,
// so that neither Vessaro nor a quit waits for the page's minute.

import { removeForwardingPage } from './forwarding_page.mjs';

const [page, lifetime] = process.argv.slice(2);
const lifetimeMs = Number(lifetime);
if (typeof page !== 'string' || !Number.isFinite(lifetimeMs) || lifetimeMs < 0) {
  process.exitCode = 2;
} else {
  const removeNow = () => {
    removeForwardingPage(page);
    process.exit(0);
  };
  // Ended early (a log-out, say): the page goes now rather than stay behind.
  process.on('SIGTERM', removeNow);
  process.on('SIGINT', removeNow);
  process.on('SIGHUP', removeNow);
  setTimeout(removeNow, lifetimeMs);
}
