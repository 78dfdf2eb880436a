// `launch.mjs pairing`: asks the serving copy, found through the lock file, for the presenter
// page's address and prints it on one line with the QR code of it as text below, so that a
// phone can be paired from a terminal.

import { servingLock } from './launcher_lock.mjs';
import { askForPairing } from './show_control_client.mjs';

// Resolves to the exit status: 0 printed, 1 nothing serves or it did not answer.
export async function printPairing(dataDir, localHost) {
  const { lock } = servingLock(dataDir);
  const notServing = () => {
    process.stderr.write('Vessaro is not running, so there is no presenter page to pair a phone with.\n');
    return 1;
  };
  if (lock === null) return notServing();
  let answer;
  try {
    answer = await askForPairing(localHost, lock.port, lock.secret);
  } catch (error) {
    if (error.code === 'ECONNREFUSED') return notServing();
    process.stderr.write(`Vessaro did not answer the request for the pairing: ${error.message}.\n`);
    return 1;
  }
  const { status, pairing } = answer;
  if (status !== 200 || typeof pairing?.address !== 'string') {
    process.stderr.write(`Vessaro refused the request for the pairing (HTTP status ${status}).\n`);
    return 1;
  }
  // One write: the address line and the code belong together.
  const code = typeof pairing.text === 'string' ? pairing.text : '';
  process.stdout.write(`${pairing.address}\n${code}`);
  for (const sentence of [pairing.note, pairing.qrMissing]) {
    if (typeof sentence === 'string') process.stderr.write(`${sentence}\n`);
  }
  return 0;
}
