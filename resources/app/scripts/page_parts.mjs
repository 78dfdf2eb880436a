// What the show services' pages share: how a page takes its key, and the policy that lets a
// page run only its own script and style and talk only to this server.

import crypto from 'node:crypto';

export const keyHeader = 'x-vessaro-key';

// Page script: `takeKey()` reads the key from the fragment (#key=…), which browsers never send
// to a server, keeps it in this tab's session storage so that a reload keeps working, and
// takes it out of the address bar and the history, where anyone looking at the screen or the
// history could read it.
export const keyScript = `
function takeKey() {
  const name = 'vessaro-key';
  const fromAddress = new URLSearchParams(location.hash.slice(1)).get('key');
  if (fromAddress) {
    try { sessionStorage.setItem(name, fromAddress); } catch {}
    history.replaceState(null, '', location.pathname + location.search);
    return fromAddress;
  }
  try { return sessionStorage.getItem(name) || ''; } catch { return ''; }
}
`;

function sourceHash(text) {
  return `'sha256-${crypto.createHash('sha256').update(text).digest('base64')}'`;
}

// Nothing injected or framed can read the key from a page under this policy.
export function pagePolicy({ script, style }) {
  return [
    "default-src 'none'",
    `script-src ${sourceHash(script)}`,
    `style-src ${sourceHash(style)}`,
    "connect-src 'self'",
    "frame-ancestors 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}
