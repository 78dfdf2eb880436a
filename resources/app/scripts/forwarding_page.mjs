// Opens the show-control page without putting its key on a command line, where every local
// user could read it (/proc/<pid>/cmdline) for as long as the opener and the browser start.
// The address with the key goes into a small page that only this user can read, in a folder
// of its own, and the opener is given that page's path; the page sends the browser on.
//
// The page lies in the download folder: sandboxed browsers may read it there, while hidden
// folders (such as the data folder) and the runtime folder are closed to them. Pages hold the
// serving copy's key, so the serving copy removes them all when it stops (the key is then no
// longer valid anyway); an opening copy clears pages older than a minute.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const forwardingPrefix = 'vessaro-show-control-';
export const forwardingPageName = 'show-control.html';
const forwardingKeepMs = 60_000;

function absolute(value) {
  return typeof value === 'string' && path.isAbsolute(value) ? value : null;
}

function isFolder(folder) {
  try {
    return fs.statSync(folder).isDirectory();
  } catch {
    return false;
  }
}

// The user's download folder (xdg-user-dirs), else the home folder.
export function downloadFolder(env = process.env) {
  const home = absolute(env.HOME) ?? os.homedir();
  const configHome = absolute(env.XDG_CONFIG_HOME) ?? path.join(home, '.config');
  let chosen = path.join(home, 'Downloads');
  try {
    const settings = fs.readFileSync(path.join(configHome, 'user-dirs.dirs'), 'utf8');
    const line = settings.split('\n').find((text) => text.startsWith('XDG_DOWNLOAD_DIR='));
    const value = line?.match(/^XDG_DOWNLOAD_DIR="([^"]*)"/)?.[1];
    const expanded = value?.replace(/^\$HOME(?=\/|$)/, home);
    if (absolute(expanded)) chosen = expanded;
  } catch {
    // No settings: the usual name.
  }
  return isFolder(chosen) ? chosen : home;
}

function escapeAttribute(text) {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function pageFor(address) {
  const inScript = JSON.stringify(address).replace(/</g, '\\u003c');
  const inAttribute = escapeAttribute(address);
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><meta name="referrer" content="no-referrer">
<meta http-equiv="refresh" content="0; url=${inAttribute}">
<title>Vessaro</title>
<script>location.replace(${inScript});</script>
</head><body><p><a href="${inAttribute}">Open Vessaro show control</a></p></body></html>
`;
}

// Writes the forwarding page for `address` in a new private folder (0700, page 0600) and
// returns the page's path.
export function writeForwardingPage(address, env = process.env) {
  const folder = fs.mkdtempSync(path.join(downloadFolder(env), forwardingPrefix));
  fs.chmodSync(folder, 0o700);
  const page = path.join(folder, forwardingPageName);
  fs.writeFileSync(page, pageFor(address), { flag: 'wx', mode: 0o600 });
  return page;
}

export function removeForwardingPage(page) {
  fs.rmSync(path.dirname(page), { recursive: true, force: true });
}

// Removes this user's forwarding folders, all of them or those older than a minute.
export function clearForwardingPages({ all }, env = process.env) {
  const base = downloadFolder(env);
  let names;
  try {
    names = fs.readdirSync(base);
  } catch {
    return;
  }
  const now = Date.now();
  for (const name of names) {
    if (!name.startsWith(forwardingPrefix)) continue;
    const folder = path.join(base, name);
    try {
      const info = fs.lstatSync(folder);
      const ours = info.isDirectory() && info.uid === process.getuid();
      if (ours && (all || now - info.mtimeMs > forwardingKeepMs)) {
        fs.rmSync(folder, { recursive: true, force: true });
      }
    } catch {
      // Gone meanwhile, or not ours to remove.
    }
  }
}
