// The show services: `launch.mjs` serves the show-control page and the presenter page until
// stopped; `launch.mjs stop` asks the serving copy to stop; `launch.mjs session live|standby`
// sets its session, for a terminal without the page's key; `launch.mjs pairing` prints the
// presenter page's address with its key and a QR code of it.
//
// Exit statuses: 0 served and stopped cleanly, found another copy serving (whether or not its
// page could be opened: a line beginning "Vessaro could not open the show-control page" says
// when not), or stopped one (or found none to stop), or set the session, or printed the
// pairing; 1 a failure, a stop refused because a session is live or slide commands wait, or no
// serving copy whose session could be set or whose pairing could be printed; 2 bad arguments.

import crypto from 'node:crypto';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { environmentWithoutDataFolder } from './child_environment.mjs';
import { keepPort, keptPort } from './kept_port.mjs';
import {
  clearForwardingPages, forwardingLifetimeMs, removeForwardingPage, writeForwardingPage,
} from './forwarding_page.mjs';
import {
  createLock, lockFileName, processIsAlive, readLock, removeLock, servingLock,
} from './launcher_lock.mjs';
import { KeySender } from './key_sender.mjs';
import { localHostFor } from './listen_host.mjs';
import { printPairing } from './pairing_command.mjs';
import { answersAsShowControl, askToSetSession, askToStop } from './show_control_client.mjs';
import { liveRefusal, startShowControlServer } from './show_control_server.mjs';

const usage = 'Usage: launch.mjs [stop | session live|standby | pairing]';
// The beginnings of lines that Vessaro shows to the person (see README).
const pageFailure = 'Vessaro could not write the show-control page';
const addressChanged = 'The show-control address changed';
// Another copy serves, but its page could not be opened in a browser. The copy still ends with
// status 0: Vessaro takes any other status for a failure, whoever serves.
const pageNotOpened = 'Vessaro could not open the show-control page';
// Clearing a stale lock and trying again can race with other copies; this many rounds is far
// more than two copies starting together ever need.
const lockAttempts = 5;
// A serving copy that has begun to stop ends within this long, whatever still holds it.
const shutdownBoundMs = 1000;
const sessionNews = {
  live: 'The session is live.\n',
  standby: 'The session is on standby.\n',
};

// Vessaro may go away while this copy still serves; a show must not end because nobody
// reads its output any more.
for (const stream of [process.stdout, process.stderr]) stream.on('error', () => {});

function sayError(sentence) {
  process.stderr.write(`${sentence}\n`);
}

// The data folder from HALVEXO_DATA_DIR, or null after telling why it cannot be used.
function usableDataDir() {
  const dataDir = process.env.HALVEXO_DATA_DIR;
  if (!dataDir) {
    sayError('HALVEXO_DATA_DIR is not set, so Vessaro does not know where its show data lives.');
    return null;
  }
  try {
    if (!fs.statSync(dataDir).isDirectory()) {
      sayError(`The data folder ${dataDir} cannot be used: it is not a folder.`);
      return null;
    }
    fs.accessSync(dataDir, fs.constants.R_OK | fs.constants.W_OK | fs.constants.X_OK);
  } catch (error) {
    const reason = {
      ENOENT: 'it does not exist',
      EACCES: 'Vessaro may not read and write in it',
      ENOTDIR: 'it is not a folder',
    }[error.code] ?? error.message;
    sayError(`The data folder ${dataDir} cannot be used: ${reason}.`);
    return null;
  }
  return dataDir;
}

function showControlAddress(localHost, port) {
  return `http://${localHost}:${port}/`;
}

// How long the opener may take to say that it could not open the page. One still running then is
// taken to be showing it: without a desktop of its own to hand over to, xdg-open runs the
// browser itself and ends only with it.
const openerPatienceMs = 10_000;

// What the desktop's opener's exit status says (xdg-open's statuses).
function openerStatusWords(opener, status) {
  const meanings = { 3: 'no application opens web pages', 4: 'the browser failed' };
  return `${opener} ended with status ${status}${meanings[status] ? ` (${meanings[status]})` : ''}`;
}

// Opens the address, which carries the key, in the desktop's browser through a forwarding
// page, so that the key is on no command line. Resolves to null once the opener has the page,
// or to the reason it could not be opened. A page that cannot be written is also said in a line
// that begins with pageFailure, for Vessaro to show with the folders it tried.
function openInBrowser(address) {
  const opener = process.platform === 'darwin' ? 'open' : 'xdg-open';
  let page;
  try {
    clearForwardingPages({ all: false });
    page = writeForwardingPage(address);
  } catch (error) {
    sayError(`${pageFailure}: ${error.message}.`);
    return Promise.resolve('its page could not be written');
  }
  return new Promise((resolve) => {
    let child = null;
    let timer = null;
    let settled = false;
    const settle = (reason) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      child?.unref();
      // A page the browser never got is of no use, and it holds the key.
      if (reason !== null) removeForwardingPage(page);
      resolve(reason);
    };
    const notStarted = (error) => settle(error.code === 'ENOENT'
      ? `${opener} is not installed`
      : `${opener} could not start (${error.message})`);
    try {
      child = spawn(opener, [page], { detached: true, stdio: 'ignore' });
    } catch (error) {
      notStarted(error);
      return;
    }
    child.on('error', notStarted);
    child.on('exit', (status, signal) => {
      if (status === 0) settle(null);
      else settle(signal ? `${opener} was ended by ${signal}` : openerStatusWords(opener, status));
    });
    // Once the opener has the page, it lives about a minute more (the browser's read).
    child.on('spawn', () => expireLater(page));
    timer = setTimeout(() => settle(null), openerPatienceMs);
  });
}

// The browser has read the page within a minute of the opener's start, or has failed to: a
// detached child removes the page then, so this copy can end at once.
function expireLater(page) {
  try {
    const expiry = spawn(process.execPath,
      [fileURLToPath(new URL('./forwarding_page_expiry.mjs', import.meta.url)), page,
        String(forwardingLifetimeMs)],
      { detached: true, stdio: 'ignore', env: environmentWithoutDataFolder() });
    expiry.on('error', () => {});
    expiry.unref();
  } catch {
    // Then the next opening copy or the serving copy's stop removes it.
  }
}

async function isServing(lock, localHost) {
  return lock !== null && lock.pid !== process.pid && processIsAlive(lock.pid) &&
    (await answersAsShowControl(localHost, lock.port));
}

// Serves until stopped, unless another copy already serves. Resolves to the exit status when
// this copy is done at once, and to undefined while it serves.
async function serve(dataDir, host) {
  const localHost = localHostFor(host);
  const lockPath = path.join(dataDir, lockFileName);
  const copy = {
    secret: crypto.randomBytes(32).toString('hex'),
    server: null,
    ownLock: null,
    stopping: false,
    movedFrom: undefined,  // the kept port, when another program holds it
    // Started once this copy serves; it says in the output how slide control sends keys.
    sender: new KeySender({ say: (line) => process.stdout.write(`${line}\n`) }),
  };
  copy.stop = () => {
    if (copy.stopping) return;
    copy.stopping = true;
    copy.sender.close();
    copy.server.close();
    copy.server.closeAllConnections();
    try {
      removeLock(lockPath, copy.ownLock);
    } catch (error) {
      sayError(`Vessaro could not remove its lock file ${lockPath}: ${error.message}.`);
    }
    // Forwarding pages hold this copy's key, which ends with it.
    clearForwardingPages({ all: true });
    setTimeout(() => process.exit(0), shutdownBoundMs).unref();
  };
  try {
    return await serveOrFindServingCopy(copy, host, localHost, lockPath);
  } catch (error) {
    if (copy.ownLock === null) copy.server?.close();
    throw error;
  }
}

// Listens at the port kept from the last run when it is free, so that pages and bookmarks
// keep working; otherwise at a new one.
async function listen(host, copy, dataDir) {
  const settings = {
    host,
    secret: copy.secret,
    sender: copy.sender,
    onStop: copy.stop,
    onSessionChange: (state) => process.stdout.write(sessionNews[state]),
  };
  const kept = keptPort(dataDir);
  let server = null;
  if (kept !== 0) {
    try {
      server = await startShowControlServer({ ...settings, port: kept });
    } catch {
      // Taken by something else meanwhile: a new port is better than no page, but pages
      // and bookmarks of the old address no longer reach this copy: it says so.
      copy.movedFrom = kept;
    }
  }
  try {
    return server ?? await startShowControlServer(settings);
  } catch (error) {
    throw new Error(`it could not listen on ${host} (${error.message})`);
  }
}

// Keeps the port of the copy that serves, and only of that one: copies that lose the race for
// the lock must not leave their port behind.
function keepServingPort(dataDir, port) {
  if (keptPort(dataDir) === port) return;
  try {
    keepPort(dataDir, port);
  } catch (error) {
    sayError(`Vessaro could not keep its port in ${dataDir}: ${error.message}.`);
  }
}

async function serveOrFindServingCopy(copy, host, localHost, lockPath) {
  for (let attempt = 0; attempt < lockAttempts; attempt += 1) {
    const found = readLock(lockPath);
    if (found !== null) {
      if (await isServing(found.lock, localHost)) {
        copy.server?.close();
        const address = showControlAddress(localHost, found.lock.port);
        process.stdout.write(`Vessaro is already running at ${address}\n`);
        const notOpened = await openInBrowser(`${address}#key=${found.lock.secret}`);
        if (notOpened === null) return 0;
        sayError(`${pageNotOpened} in a browser: ${notOpened}. It is served at ${address}`);
        return 0;
      }
      removeLock(lockPath, found.identity);
      continue;
    }
    // Listen before taking the lock, so a lock on disk always names a port that answers.
    copy.server ??= await listen(host, copy, path.dirname(lockPath));
    const { port } = copy.server.address();
    copy.ownLock = createLock(lockPath, { pid: process.pid, port, secret: copy.secret });
    if (copy.ownLock !== null) {
      keepServingPort(path.dirname(lockPath), port);
      // Pages an earlier serving copy left behind hold its key, which is no longer valid.
      clearForwardingPages({ all: true });
      // Kept for every signal, so a second one during the shutdown cannot cut it short.
      process.on('SIGTERM', copy.stop);
      process.on('SIGINT', copy.stop);
      // One write, so that the whole text reaches Vessaro in one piece. Whatever holds the
      // old port now (another user's program, say) answers at the old address: the person
      // must hear of the new one.
      const address = showControlAddress(localHost, port);
      const moved = copy.movedFrom === undefined ? '' :
        `${addressChanged} to ${address}: ${showControlAddress(localHost, copy.movedFrom)} ` +
        'is taken by another program, so pages and bookmarks of it no longer reach Vessaro.\n';
      process.stdout.write(`${moved}Vessaro is running at ${address}\n`);
      // A sender left behind would keep a key device or a display connection open.
      process.on('exit', () => copy.sender.kill());
      copy.sender.start();
      return undefined;
    }
  }
  copy.server?.close();
  sayError(`Vessaro could not take its lock file ${lockPath}: other copies kept changing it.`);
  return 1;
}

async function stopServingCopy(dataDir, host) {
  const { lockPath, lock, identity } = servingLock(dataDir);
  const clearStale = () => {
    if (identity !== null) removeLock(lockPath, identity);
    process.stdout.write('Vessaro is not running.\n');
    return 0;
  };
  if (lock === null) return clearStale();

  let status;
  let refusal;
  try {
    ({ status, error: refusal } = await askToStop(localHostFor(host), lock.port, lock.secret));
  } catch (error) {
    // Nothing listens at the recorded port: the process is not a serving copy any more.
    if (error.code === 'ECONNREFUSED') return clearStale();
    sayError(`Vessaro did not answer the request to stop: ${error.message}.`);
    return 1;
  }
  if (status === 200) {
    process.stdout.write('Vessaro is stopping.\n');
    return 0;
  }
  if (status === 409) {
    sayError(refusal ?? liveRefusal);
    return 1;
  }
  sayError(`Vessaro refused the request to stop (HTTP status ${status}).`);
  return 1;
}

async function setSession(dataDir, host, state) {
  const { lock } = servingLock(dataDir);
  const notServing = () => {
    sayError('Vessaro is not running, so there is no session to set.');
    return 1;
  };
  if (lock === null) return notServing();
  let status;
  try {
    status = await askToSetSession(localHostFor(host), lock.port, lock.secret, state);
  } catch (error) {
    if (error.code === 'ECONNREFUSED') return notServing();
    sayError(`Vessaro did not answer the request to change the session: ${error.message}.`);
    return 1;
  }
  if (status !== 200) {
    sayError(`Vessaro refused to change the session (HTTP status ${status}).`);
    return 1;
  }
  process.stdout.write(sessionNews[state]);
  return 0;
}

function commandOf(args) {
  if (args.length === 0) return { name: 'serve' };
  if (args.length === 1 && args[0] === 'stop') return { name: 'stop' };
  if (args.length === 1 && args[0] === 'pairing') return { name: 'pairing' };
  if (args.length === 2 && args[0] === 'session' && Object.hasOwn(sessionNews, args[1])) {
    return { name: 'session', state: args[1] };
  }
  return null;
}

async function main(args) {
  const command = commandOf(args);
  if (command === null) {
    sayError(usage);
    return 2;
  }
  const dataDir = usableDataDir();
  if (dataDir === null) return 1;
  const host = process.env.HOST || '0.0.0.0';
  if (command.name === 'session') return setSession(dataDir, host, command.state);
  if (command.name === 'pairing') return printPairing(dataDir, localHostFor(host));
  return command.name === 'serve' ? serve(dataDir, host) : stopServingCopy(dataDir, host);
}

main(process.argv.slice(2)).then(
  (status) => {
    if (status !== undefined) process.exitCode = status;
  },
  (error) => {
    sayError(`Vessaro could not go on: ${error.message}.`);
    process.exitCode = 1;
  });
