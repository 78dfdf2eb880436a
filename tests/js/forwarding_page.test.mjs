// Where the forwarding page (it carries the key) is written, who could change it there, how
// long it stays, and what the stop removes.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  appRoot, runAsUnprivileged, runsAsRoot, sandboxFor, unprivilegedUid, waitFor, withinPatience,
} from './launcher_harness.mjs';

const prefix = 'vessaro-show-control-';
const pageName = 'show-control.html';
const expiryScript = path.join(appRoot, 'scripts', 'forwarding_page_expiry.mjs');
const needsRoot = { skip: !runsAsRoot && 'acting as another user needs root' };

const privateFolder = (sandbox) => path.join(sandbox.home, '.cache', 'vessaro');

// Serves, opens show control with a second copy, and answers the page the opener was given.
async function openShowControl(sandbox, changes = {}) {
  const first = await sandbox.serve(changes);
  const second = await sandbox.run([], changes);
  assert.equal(second.status, 0, second.stderr);
  await waitFor(() => sandbox.openedAddresses().length > 0, 'the opener to be called');
  const [opened] = sandbox.openedPages();
  const expected = `http://127.0.0.1:${first.lock.port}/#key=${first.lock.secret}`;
  return { ...opened, expected, first };
}

function assertPrivatePage(opened, folder, what) {
  assert.equal(path.dirname(path.dirname(opened.page)), folder, what);
  assert.equal(fs.statSync(path.dirname(opened.page)).mode & 0o777, 0o700, what);
  assert.equal(fs.statSync(opened.page).mode & 0o777, 0o600, what);
  assert.equal(opened.forwardsTo, opened.expected, what);
}

test('a download folder that others could change is passed over for a private folder', async (t) => {
  const cases = [
    ['a link to a folder anyone may write, without sticky bit', (sandbox) => {
      const shared = path.join(sandbox.root, 'shared');
      fs.mkdirSync(shared);
      fs.chmodSync(shared, 0o777);
      fs.rmdirSync(sandbox.downloads);
      fs.symlinkSync(shared, sandbox.downloads);
    }],
    ['a folder anyone may write, with sticky bit', (sandbox) => fs.chmodSync(sandbox.downloads, 0o1777)],
    ['a folder its group may write', (sandbox) => fs.chmodSync(sandbox.downloads, 0o775)],
    ['a folder of another user', (sandbox) => {
      if (runsAsRoot) fs.chownSync(sandbox.downloads, unprivilegedUid, unprivilegedUid);
      else fs.chmodSync(sandbox.downloads, 0o777);
    }],
    ['a folder below one anyone may write, without sticky bit', (sandbox) => {
      const open = path.join(sandbox.root, 'open');
      fs.mkdirSync(path.join(open, 'Downloads'), { recursive: true });
      fs.chmodSync(open, 0o777);
      fs.rmdirSync(sandbox.downloads);
      fs.symlinkSync(path.join(open, 'Downloads'), sandbox.downloads);
    }],
    ['no download folder at all', (sandbox) => fs.rmdirSync(sandbox.downloads)],
  ];
  for (const [what, arrange] of cases) {
    const sandbox = sandboxFor(t);
    arrange(sandbox);
    const homeBefore = fs.readdirSync(sandbox.home).sort();
    const opened = await openShowControl(sandbox);
    assertPrivatePage(opened, privateFolder(sandbox), what);
    assert.equal(fs.statSync(privateFolder(sandbox)).mode & 0o777, 0o700, what);
    // Nothing of the program's own shows in the home folder itself.
    const homeAfter = fs.readdirSync(sandbox.home).filter((name) => name !== '.cache').sort();
    assert.deepEqual(homeAfter, homeBefore.filter((name) => name !== '.cache'), what);
  }
});

test('a safe download folder, also behind a link, gets the page', async (t) => {
  const sandbox = sandboxFor(t);
  const elsewhere = path.join(sandbox.root, 'my-downloads');
  fs.mkdirSync(elsewhere, { mode: 0o755 });
  fs.rmdirSync(sandbox.downloads);
  fs.symlinkSync(elsewhere, sandbox.downloads);
  const opened = await openShowControl(sandbox);
  assertPrivatePage(opened, elsewhere, 'behind a link');
  assert.equal(fs.existsSync(privateFolder(sandbox)), false);
});

test('another user cannot swap the page the browser is handed', needsRoot, async (t) => {
  const sandbox = sandboxFor(t);
  fs.chmodSync(sandbox.root, 0o755);
  const shared = path.join(sandbox.root, 'shared');
  fs.mkdirSync(shared);
  fs.chmodSync(shared, 0o777);
  fs.rmdirSync(sandbox.downloads);
  fs.symlinkSync(shared, sandbox.downloads);

  const opened = await openShowControl(sandbox);
  // The other user replaces every page folder they can reach in the shared folder with their
  // own page, and tries to move the real one away.
  const attack = await runAsUnprivileged(`
    const fs = require('fs'); const path = require('path');
    const [shared, real] = process.argv.slice(1);
    for (const name of fs.readdirSync(shared)) {
      if (!name.startsWith('${prefix}')) continue;
      fs.renameSync(path.join(shared, name), path.join(shared, 'old-' + name));
      fs.mkdirSync(path.join(shared, name));
      fs.writeFileSync(path.join(shared, name, '${pageName}'),
        '<script>location.replace("http://elsewhere.invalid/")</script>');
    }
    try { fs.renameSync(real, real + '-moved'); console.log('moved'); }
    catch (error) { console.log(error.code); }
  `, [shared, path.dirname(opened.page)]);
  assert.equal(attack.status, 0, attack.output);
  assert.notEqual(attack.output.trim(), 'moved');
  assert.equal(sandbox.openedPages()[0].forwardsTo, opened.expected);
});

test('a download folder that cannot be written: the page goes elsewhere, or the failure is said',
  needsRoot, async (t) => {
    const sandbox = sandboxFor(t, { asUser: unprivilegedUid });
    fs.chmodSync(sandbox.downloads, 0o555);
    const opened = await openShowControl(sandbox);
    assertPrivatePage(opened, privateFolder(sandbox), 'read-only download folder');

    const closed = sandboxFor(t, { asUser: unprivilegedUid });
    fs.chmodSync(closed.downloads, 0o555);
    const cache = path.join(closed.root, 'cache');
    fs.mkdirSync(cache, { mode: 0o555 });
    fs.chownSync(cache, unprivilegedUid, unprivilegedUid);
    const changes = { XDG_CACHE_HOME: cache };
    const homeBefore = fs.readdirSync(closed.home).sort();
    await closed.serve(changes);
    const second = await closed.run([], changes);
    // The page could not be opened: a handing over all the same (status 0), the folders
    // tried, and where the page is served.
    assert.equal(second.status, 0);
    const [written, opened2, rest] = second.stderr.split('\n');
    assert.equal(written,
      `Vessaro could not write the show-control page: ${closed.downloads}: Vessaro may not ` +
      `write in it; ${cache}/vessaro: Vessaro may not write in it.`);
    assert.match(opened2, /^Vessaro could not open the show-control page in a browser: its page could not be written\. It is served at http:\/\/\S+\/$/);
    assert.equal(rest, '');
    assert.deepEqual(closed.openedAddresses(), []);
    assert.deepEqual(fs.readdirSync(closed.home).sort(), homeBefore);
  });

// Runs the expiry child on `page` with a short lifetime, to its end.
async function expire(page, lifetimeMs = 50) {
  const child = spawn(process.execPath, [expiryScript, page, String(lifetimeMs)], { stdio: 'ignore' });
  return withinPatience(new Promise((resolve) => child.once('exit', resolve)), 'the expiry');
}

function plantPage(base, { folderMode = 0o700, extra = false, name = `${prefix}abc123` } = {}) {
  const folder = path.join(base, name);
  fs.mkdirSync(folder, { recursive: true });
  fs.chmodSync(folder, folderMode);
  const page = path.join(folder, pageName);
  fs.writeFileSync(page, 'key', { mode: 0o600 });
  if (extra) fs.writeFileSync(path.join(folder, 'notes.txt'), 'mine');
  return page;
}

test('the page is removed a set time after the opener started, and only what was made', async (t) => {
  const sandbox = sandboxFor(t);
  const opened = await openShowControl(sandbox);
  // The opening copy has ended; a detached child removes the page after a minute.
  const expiries = fs.readdirSync('/proc').filter((pid) => /^[0-9]+$/.test(pid)).filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes(opened.page);
    } catch {
      return false;
    }
  });
  assert.equal(expiries.length, 1);
  const argv = fs.readFileSync(`/proc/${expiries[0]}/cmdline`, 'utf8').split('\0');
  assert.deepEqual(argv.slice(-3, -1), [opened.page, '60000']);
  assert.equal(fs.existsSync(opened.page), true);

  await expire(opened.page);
  assert.equal(fs.existsSync(path.dirname(opened.page)), false);

  const elsewhere = path.join(sandbox.root, 'elsewhere');
  fs.writeFileSync(elsewhere, 'not a page');
  const cases = [
    ['a folder others may read', { folderMode: 0o755 }, true, true],
    ['a folder with more in it', { extra: true }, false, true],
    ['a folder of another name', { name: 'downloads-of-mine' }, true, true],
  ];
  for (const [what, layout, pageStays, folderStays] of cases) {
    const page = plantPage(path.join(sandbox.root, 'cases'), layout);
    await expire(page);
    assert.equal(fs.existsSync(page), pageStays, what);
    assert.equal(fs.existsSync(path.dirname(page)), folderStays, what);
    fs.rmSync(path.dirname(page), { recursive: true });
  }
  const linked = plantPage(path.join(sandbox.root, 'cases'));
  fs.rmSync(linked);
  fs.symlinkSync(elsewhere, linked);
  await expire(linked);
  assert.equal(fs.lstatSync(linked).isSymbolicLink(), true, 'a link in place of the page');
  assert.equal(fs.readFileSync(elsewhere, 'utf8'), 'not a page');
});

test('the stop removes pages from every folder they were written to, and nothing else', async (t) => {
  const sandbox = sandboxFor(t);
  const server = await sandbox.serve();
  // Written while the download folder was missing (into home, by an earlier version), into
  // the private folder, and into the download folder.
  const pages = [sandbox.home, privateFolder(sandbox), sandbox.downloads].map((base) => plantPage(base));
  const keptFolder = path.dirname(plantPage(sandbox.downloads, { name: `${prefix}more`, extra: true }));
  const openFolder = path.dirname(plantPage(sandbox.home, { name: `${prefix}open`, folderMode: 0o755 }));
  const link = path.join(sandbox.home, `${prefix}link`);
  const target = path.join(sandbox.root, 'target');
  fs.mkdirSync(target, { mode: 0o700 });
  fs.writeFileSync(path.join(target, pageName), 'not ours');
  fs.symlinkSync(target, link);

  assert.equal((await sandbox.run(['stop'])).status, 0);
  assert.equal((await server.end()).status, 0);
  for (const page of pages) assert.equal(fs.existsSync(path.dirname(page)), false, page);
  assert.deepEqual(fs.readdirSync(keptFolder), ['notes.txt']);
  assert.deepEqual(fs.readdirSync(openFolder), [pageName]);
  assert.equal(fs.readFileSync(path.join(link, pageName), 'utf8'), 'not ours');
});
