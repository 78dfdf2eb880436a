// The port the show-control page was last served at, kept in the data folder, so that a copy
// that starts again serves at the same address: an open page or a phone's bookmark
// reconnects by itself.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export const portFileName = 'show-control.port';

const { O_RDONLY, O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW, O_NONBLOCK } = fs.constants;
const readLimit = 16;

// The kept port, or 0 (let the system choose) when none is kept or the file is not one of
// ours. A link or anything but a regular file is not read, and a pipe cannot hold this up.
export function keptPort(dataDir) {
  let fd;
  try {
    fd = fs.openSync(path.join(dataDir, portFileName), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  } catch {
    return 0;
  }
  try {
    if (!fs.fstatSync(fd).isFile()) return 0;
    const buffer = Buffer.alloc(readLimit);
    const text = buffer.toString('latin1', 0, fs.readSync(fd, buffer, 0, readLimit, 0)).trim();
    const port = /^[0-9]{1,5}$/.test(text) ? Number(text) : 0;
    return port > 0 && port < 65536 ? port : 0;
  } catch {
    return 0;
  } finally {
    fs.closeSync(fd);
  }
}

// Keeps `port`. Written to a private file first and renamed into place, so that a link at the
// name is replaced, never written through, and a reader never sees half a number.
export function keepPort(dataDir, port) {
  const target = path.join(dataDir, portFileName);
  const draft = `${target}.${process.pid}.${crypto.randomBytes(6).toString('hex')}`;
  const fd = fs.openSync(draft, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0o600);
  try {
    fs.writeFileSync(fd, `${port}\n`);
  } finally {
    fs.closeSync(fd);
  }
  try {
    fs.renameSync(draft, target);
  } catch (error) {
    fs.rmSync(draft, { force: true });
    throw error;
  }
}
