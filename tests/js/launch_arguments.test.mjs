// What the script refuses before it does anything: unknown arguments and an unusable data
// folder.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { sandboxFor } from './launcher_harness.mjs';

test('unknown arguments are refused with the usage', async (t) => {
  const sandbox = sandboxFor(t);
  const refused = [['start'], ['stop', 'now'], ['--help'], ['STOP'], [''], ['session'],
    ['session', 'Live'], ['session', 'paused'], ['session', 'live', 'now']];
  for (const args of refused) {
    const result = await sandbox.run(args);
    assert.equal(result.status, 2, JSON.stringify(args));
    assert.equal(result.stderr, 'Usage: launch.mjs [stop | session live|standby | pairing]\n',
      JSON.stringify(args));
    assert.equal(result.stdout, '', JSON.stringify(args));
  }
  assert.deepEqual(fs.readdirSync(sandbox.dataDir), []);
});

test('an unusable data folder is reported, for serving and for stopping', async (t) => {
  const sandbox = sandboxFor(t);
  const aFile = path.join(sandbox.root, 'a-file');
  fs.writeFileSync(aFile, 'show data\n');
  const cases = [
    ['not set', null, /HALVEXO_DATA_DIR is not set/],
    ['empty', '', /HALVEXO_DATA_DIR is not set/],
    ['missing', path.join(sandbox.root, 'missing'), /cannot be used: it does not exist\./],
    ['a file', aFile, /cannot be used: it is not a folder\./],
    ['under a file', path.join(aFile, 'data'), /cannot be used: it is not a folder\./],
  ];
  for (const [what, dataDir, reason] of cases) {
    for (const args of [[], ['stop']]) {
      const result = await sandbox.run(args, { HALVEXO_DATA_DIR: dataDir });
      const label = `${what}, ${JSON.stringify(args)}`;
      assert.equal(result.status, 1, label);
      assert.match(result.stderr, reason, label);
      assert.equal(result.stdout, '', label);
    }
  }
  assert.equal(fs.readFileSync(aFile, 'utf8'), 'show data\n');
  assert.equal(fs.existsSync(path.join(sandbox.root, 'missing')), false);
});
