// The environment for a helper that the show services start and that needs nothing of the show
// data (the key sender, the forwarding page's expiry): without the data folder in it, a helper
// is no show-services process to anyone who looks for those, and it keeps running for its own
// reasons only.
export function environmentWithoutDataFolder(env = process.env) {
  const copy = { ...env };
  delete copy.HALVEXO_DATA_DIR;
  return copy;
}
