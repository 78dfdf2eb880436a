// Opens the show-control page without putting its key on a command line, where every local
// user could read it (/proc/<pid>/cmdline) for as long as the opener and the browser start.
// The address with the key goes into a small page that only this user can read, in a folder
// of its own, and the opener is given that page's path; the page sends the browser on.
//
// Where the page lies:
// - The download folder, when it is safe: it (after links) belongs to this user and nobody
//   else may write in it or in a folder above it (unless that one has the sticky bit). In a
//   folder others may write, they could swap the page's folder for their own between the
//   writing and the browser's reading. Sandboxed browsers (snap, flatpak) may read there.
// - Otherwise `vessaro` in the XDG cache home (0700). A snap browser reads no hidden folder
//   of the home, but no other place of the user's is both private and open to it, and
//   nothing may appear in the home folder itself; a flatpak browser gets the page through the
//   document portal (the opener forwards files), and an unconfined browser reads it anyway.
//
// Pages hold the serving copy's key, so each goes a minute after the opener started (a
// detached child of the opening copy removes it: see forwarding_page_expiry.mjs), and the
// serving copy removes those left in every such folder when it starts and when it stops.
// Only what this program made is removed: a regular file of the page's name, owned by this
// user, in a 0700 folder of the prefix's name owned by this user; then that folder if empty.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const forwardingPrefix = 'vessaro-show-control-';
export const forwardingPageName = 'show-control.html';
// Long enough for a browser that has to start first; the key is no use to it later.
export const forwardingLifetimeMs = 60_000;

function absolute(value) {
  return typeof value === 'string' && path.isAbsolute(value) ? value : null;
}

function homeOf(env) {
  return absolute(env.HOME) ?? os.homedir();
}

// The user's download folder as xdg-user-dirs names it (else ~/Downloads), whether or not it
// exists.
export function downloadFolder(env = process.env) {
  const home = homeOf(env);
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
  return chosen;
}

// The private folder used when the download folder is not safe: `vessaro` in the cache home.
export function privatePageFolder(env = process.env) {
  const cacheHome = absolute(env.XDG_CACHE_HOME) ?? path.join(homeOf(env), '.cache');
  return path.join(cacheHome, 'vessaro');
}

// Why nobody but this user can change what lies in `folder` (links resolved): the real path,
// or null with the reason.
export function safeFolder(folder) {
  const uid = process.getuid();
  let real;
  let info;
  try {
    real = fs.realpathSync(folder);
    info = fs.statSync(real);
  } catch (error) {
    return { real: null, reason: error.code === 'ENOENT' ? 'it does not exist' : error.message };
  }
  if (!info.isDirectory()) return { real: null, reason: 'it is not a folder' };
  if (info.uid !== uid) return { real: null, reason: `${real} belongs to another user` };
  if (info.mode & 0o022) return { real: null, reason: `others may write in ${real}` };
  // Whoever may write in a folder above can rename the folder away and put another in its
  // place; the sticky bit keeps them from renaming what is not theirs.
  for (let above = path.dirname(real); ; above = path.dirname(above)) {
    let parent;
    try {
      parent = fs.statSync(above);
    } catch (error) {
      return { real: null, reason: error.message };
    }
    if (parent.uid !== uid && parent.uid !== 0) {
      return { real: null, reason: `${above} belongs to another user` };
    }
    if ((parent.mode & 0o022) && !(parent.mode & 0o1000)) {
      return { real: null, reason: `others may write in ${above}` };
    }
    if (above === path.dirname(above)) break;
  }
  return { real, reason: null };
}

// Makes the private page folder (0700) and answers its real path; throws with the reason.
function makePrivateFolder(env) {
  const folder = privatePageFolder(env);
  fs.mkdirSync(path.dirname(folder), { recursive: true, mode: 0o700 });
  try {
    fs.mkdirSync(folder, { mode: 0o700 });
  } catch (error) {
    if (error.code !== 'EEXIST') throw error;
  }
  const info = fs.lstatSync(folder);
  if (info.isDirectory() && info.uid === process.getuid()) fs.chmodSync(folder, 0o700);
  const { real, reason } = safeFolder(folder);
  if (real === null) throw new Error(reason);
  return real;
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

function plainReason(error) {
  return {
    EACCES: 'Vessaro may not write in it',
    EPERM: 'Vessaro may not write in it',
    EROFS: 'it is on a read-only file system',
    ENOSPC: 'its disk is full',
    EDQUOT: 'its disk quota is used up',
    ENOENT: 'it does not exist',
    ENOTDIR: 'it is not a folder',
  }[error.code] ?? error.message;
}

function writePageIn(base, address) {
  const folder = fs.mkdtempSync(path.join(base, forwardingPrefix));
  fs.chmodSync(folder, 0o700);
  const page = path.join(folder, forwardingPageName);
  fs.writeFileSync(page, pageFor(address), { flag: 'wx', mode: 0o600 });
  return page;
}

// Writes the forwarding page for `address` in a new private folder (0700, page 0600), in the
// download folder when it is safe and can be written, else in the private folder, and
// returns the page's path. Throws an error that names the folders and why neither could be
// used.
export function writeForwardingPage(address, env = process.env) {
  const reasons = [];
  const download = downloadFolder(env);
  const { real, reason } = safeFolder(download);
  if (real !== null) {
    try {
      return writePageIn(real, address);
    } catch (error) {
      reasons.push(`${download}: ${plainReason(error)}`);
    }
  } else if (fs.existsSync(download)) {
    reasons.push(`${download}: ${reason}`);
  }
  try {
    return writePageIn(makePrivateFolder(env), address);
  } catch (error) {
    reasons.push(`${privatePageFolder(env)}: ${plainReason(error)}`);
  }
  throw new Error(reasons.join('; '));
}

// Removes one page and its folder, when both are what this program made.
export function removeForwardingPage(page) {
  const folder = path.dirname(page);
  if (!path.basename(folder).startsWith(forwardingPrefix)) return;
  if (path.basename(page) !== forwardingPageName) return;
  const uid = process.getuid();
  try {
    const info = fs.lstatSync(folder);
    if (!info.isDirectory() || info.uid !== uid || (info.mode & 0o777) !== 0o700) return;
    const file = fs.lstatSync(page, { throwIfNoEntry: false });
    if (file !== undefined) {
      if (!file.isFile() || file.uid !== uid) return;
      fs.unlinkSync(page);
    }
    fs.rmdirSync(folder);
  } catch {
    // Gone meanwhile, or not empty: left as it is.
  }
}

// Every folder a page may have been written to: the download folder (as it may have been
// safe when the page was written), the private folder, and the home folder, where earlier
// versions put pages while the download folder was missing. Only safe ones: in a folder that
// others may write, what is checked could be swapped before it is removed.
function pageBases(env) {
  const bases = [downloadFolder(env), privatePageFolder(env), homeOf(env)];
  const real = bases.map((base) => safeFolder(base).real).filter((base) => base !== null);
  return [...new Set(real)];
}

// Removes this user's forwarding pages, all of them or those older than their lifetime.
export function clearForwardingPages({ all }, env = process.env) {
  const now = Date.now();
  for (const base of pageBases(env)) {
    let names;
    try {
      names = fs.readdirSync(base);
    } catch {
      continue;
    }
    for (const name of names) {
      if (!name.startsWith(forwardingPrefix)) continue;
      const folder = path.join(base, name);
      try {
        const info = fs.lstatSync(folder);
        if (all || now - info.mtimeMs > forwardingLifetimeMs) {
          removeForwardingPage(path.join(folder, forwardingPageName));
        }
      } catch {
        // Gone meanwhile.
      }
    }
  }
}
