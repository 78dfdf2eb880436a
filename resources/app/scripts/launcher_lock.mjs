// The lock file that lets one copy of the show services serve per data folder and tells every
// other copy where that one serves. It holds JSON: {"pid": …, "port": …, "secret": "…"}.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export const lockFileName = 'launcher.lock';

// A corrupt lock could be any size; the real one is far smaller than this.
const lockReadLimit = 4096;

// Reads the lock. Null when there is none; otherwise `lock` (null when the file cannot be
// understood) and `identity`, which names this very file so that it can later be removed
// without removing a newer lock that took its place.
export function readLock(lockPath) {
  const identity = readIdentity(lockPath);
  if (identity === null) return null;
  const lock = identity.text.length < lockReadLimit ? parseLock(identity.text) : null;
  return { lock, identity };
}

// The file's inode and its content. Inode numbers are reused as soon as a file is deleted, so
// the content, which holds a random secret, is part of what tells one lock from the next.
function readIdentity(filePath) {
  let fd;
  try {
    // Never through a link planted in the lock's place, and never stuck on a FIFO.
    const { O_RDONLY, O_NOFOLLOW, O_NONBLOCK } = fs.constants;
    fd = fs.openSync(filePath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    if (error.code === 'ELOOP') throw new Error(`the lock file ${filePath} is a link`);
    throw error;
  }
  try {
    const info = fs.fstatSync(fd);
    if (!info.isFile()) throw new Error(`the lock file ${filePath} is not a regular file`);
    const { dev, ino } = info;
    const buffer = Buffer.alloc(lockReadLimit);
    const length = fs.readSync(fd, buffer, 0, lockReadLimit, 0);
    return { dev, ino, text: buffer.toString('latin1', 0, length) };
  } finally {
    fs.closeSync(fd);
  }
}

function sameIdentity(a, b) {
  return a !== null && a.dev === b.dev && a.ino === b.ino && a.text === b.text;
}

function parseLock(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const { pid, port, secret } = value ?? {};
  const valid =
    Number.isSafeInteger(pid) && pid > 0 &&
    Number.isInteger(port) && port > 0 && port < 65536 &&
    typeof secret === 'string' && /^[0-9a-f]{64}$/.test(secret);
  return valid ? { pid, port, secret } : null;
}

// Creates the lock holding `lock`, only if there is none. Returns the new file's identity, or
// null when another lock is already there. The content is written to a private file first
// and then linked into place, because link() is exclusive and atomic: no copy can ever read
// a half-written lock and take it for a corrupt one.
export function createLock(lockPath, lock) {
  const draftPath = `${lockPath}.${process.pid}.${crypto.randomBytes(6).toString('hex')}`;
  const fd = fs.openSync(draftPath, 'wx', 0o600);
  try {
    fs.writeFileSync(fd, `${JSON.stringify(lock)}\n`);
    const identity = readIdentity(draftPath);
    fs.linkSync(draftPath, lockPath);
    return identity;
  } catch (error) {
    if (error.code === 'EEXIST') return null;
    throw error;
  } finally {
    fs.closeSync(fd);
    fs.rmSync(draftPath, { force: true });
  }
}

// Removes the lock file named by `identity`, and nothing else. The file is first moved aside,
// which is atomic, and checked there: two copies clearing the same stale lock at once must not
// let the slower one delete the fresh lock the faster one has just made.
export function removeLock(lockPath, identity) {
  const asidePath = `${lockPath}.old.${process.pid}.${crypto.randomBytes(6).toString('hex')}`;
  try {
    fs.renameSync(lockPath, asidePath);
  } catch (error) {
    if (error.code === 'ENOENT') return;
    throw error;
  }
  try {
    if (sameIdentity(readIdentity(asidePath), identity)) return;
    // Another copy's fresh lock was moved: put it back. Should a third copy have taken the
    // place meanwhile, that one keeps it.
    try {
      fs.linkSync(asidePath, lockPath);
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
    }
  } finally {
    fs.rmSync(asidePath, { force: true });
  }
}

// What the lock file in `dataDir` says of the copy that serves there, for the commands that ask
// it: `lock` when a live process holds a lock that can be understood, null otherwise (no file,
// a corrupt one, or its process gone); `identity` names the file found (null when there is
// none), so that a stale one can be removed.
export function servingLock(dataDir) {
  const lockPath = path.join(dataDir, lockFileName);
  const found = readLock(lockPath);
  const live = found !== null && found.lock !== null && processIsAlive(found.lock.pid);
  return { lockPath, lock: live ? found.lock : null, identity: found?.identity ?? null };
}

// Whether the process `pid` still exists. EPERM means it exists but belongs to someone else.
export function processIsAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code !== 'ESRCH';
  }
}
