// Pairing a phone: the presenter page's address on the local network, with the key in its
// fragment (which browsers never send to a server), and a QR code of it made by qrencode.

import { execFile } from 'node:child_process';
import os from 'node:os';

import { inUrl, isEveryInterface } from './listen_host.mjs';

export const qrencodeMissing =
  'The QR code needs the qrencode package (sudo apt install qrencode); type the address instead.';

const qrBoundMs = 5000;
const qrOutputLimit = 1024 * 1024;

// An empty host listens on every interface too.
function wildcard(host) {
  return host === '' || isEveryInterface(host);
}

function loopback(host) {
  return host === 'localhost' || host === '::1' || host === '[::1]' || /^127\./.test(host);
}

// The addresses of this computer that a phone on the local network can reach, best first:
// IPv4 before IPv6, and no link-local IPv6 (it needs a zone that a URL cannot carry).
export function lanAddresses(interfaces = os.networkInterfaces()) {
  const found = [];
  for (const entries of Object.values(interfaces)) {
    for (const entry of entries ?? []) {
      if (entry.internal) continue;
      const family = entry.family === 4 ? 'IPv4' : entry.family === 6 ? 'IPv6' : entry.family;
      if (family === 'IPv6' && /^fe80:/i.test(entry.address)) continue;
      if (family === 'IPv4' || family === 'IPv6') found.push({ family, address: entry.address });
    }
  }
  found.sort((a, b) => (a.family === b.family ? 0 : a.family === 'IPv4' ? -1 : 1));
  return [...new Set(found.map(({ address }) => address))];
}

// Where phones find the presenter page when the server listens on `host` at `port`:
// { address, note }, the note saying why phones may not reach it (null when they can).
export function presenterAddress({ host, port, secret, interfaces }) {
  const page = (address) => `http://${inUrl(address)}:${port}/remote#key=${secret}`;
  if (wildcard(host)) {
    const [first] = lanAddresses(interfaces);
    if (first !== undefined) return { address: page(first), note: null };
    return {
      address: page('127.0.0.1'),
      note: 'This computer has no address on a local network, so phones cannot reach it yet: ' +
        'connect it to the network the phones use.',
    };
  }
  const bare = host.replace(/^\[(.*)\]$/, '$1');
  if (loopback(bare)) {
    return {
      address: page(bare),
      note: `The show services listen on this computer only (HOST=${host}), so phones cannot ` +
        'reach them: start Vessaro without HOST to let phones in.',
    };
  }
  return { address: page(bare), note: null };
}

// The QR code of `text` as "svg" or "utf8" (text for a terminal). Resolves to { code } or to
// { code: null, reason }.
export function qrCode(text, kind) {
  const type = kind === 'svg' ? 'SVG' : 'UTF8';
  return new Promise((resolve) => {
    execFile('qrencode', ['-t', type, '-m', '2', '-o', '-', '--', text],
      { timeout: qrBoundMs, maxBuffer: qrOutputLimit, encoding: 'utf8' },
      (error, stdout) => {
        if (error === null) resolve({ code: stdout });
        else if (error.code === 'ENOENT') resolve({ code: null, reason: qrencodeMissing });
        // Not error.message: it quotes the command line, and with it the key.
        else if (error.killed) resolve({ code: null, reason: 'qrencode did not make the QR code in time.' });
        else resolve({ code: null, reason: `qrencode could not make the QR code (status ${error.code}).` });
      });
  });
}
