// The host the show-control server listens on (HOST), and the addresses that reach it.

// Whether listening on `host` means every interface of this computer.
export function isEveryInterface(host) {
  return ['0.0.0.0', '::', '[::]'].includes(host);
}

// An address as the host part of a URL: an IPv6 address in brackets.
export function inUrl(address) {
  return address.includes(':') && !address.startsWith('[') ? `[${address}]` : address;
}

// The host name that reaches a server listening on `host` from this computer.
export function localHostFor(host) {
  return isEveryInterface(host) ? '127.0.0.1' : inUrl(host);
}
