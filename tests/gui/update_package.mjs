// The "new version" an update journey offers: the program under test, copied with its version
// text changed, signed with the build's test update key, and published through the reference
// service's control interface (the feed and the package).
//
// The version is compiled into the program as a NUL-terminated text; a package that is the same
// program with that text changed reports the new version from its own back end, so the program
// that runs after the restart can be told apart from the one before it by what it says.
import { execFile } from 'node:child_process';
import { chmod, readFile, writeFile } from 'node:fs/promises';
import { promisify } from 'node:util';

const run = promisify(execFile);

// The byte offsets where `version` stands as a whole NUL-terminated text in `bytes`: followed by
// NUL and not preceded by a character a version or a longer text could continue with.
export function versionTextOffsets(bytes, version) {
  const needle = Buffer.from(`${version}\0`, 'latin1');
  const offsets = [];
  for (let at = bytes.indexOf(needle); at !== -1; at = bytes.indexOf(needle, at + 1)) {
    const before = at === 0 ? 0 : bytes[at - 1];
    const continues = (before >= 0x30 && before <= 0x39) || (before >= 0x41 && before <= 0x5a) ||
      (before >= 0x61 && before <= 0x7a) || before === 0x2e || before === 0x2d || before === 0x2b;
    if (!continues) offsets.push(at);
  }
  return offsets;
}

// Writes `target`: `source` with every whole occurrence of `current` replaced by `next` (texts of
// the same length, so nothing in the file moves). Throws when the text is not found.
export async function writeProgramAtVersion(source, target, current, next) {
  if (Buffer.byteLength(current) !== Buffer.byteLength(next)) {
    throw new Error(`versions ${current} and ${next} differ in length`);
  }
  const bytes = await readFile(source);
  const offsets = versionTextOffsets(bytes, current);
  if (offsets.length === 0) throw new Error(`${source} holds no version text ${current}`);
  for (const at of offsets) bytes.write(next, at, 'latin1');
  await writeFile(target, bytes);
  await chmod(target, 0o755);
  return offsets.length;
}

// The feed's "signature" for `file`: the base64 of a minisign signature file whose trusted
// comment names the version, made with the secret key the test build's configuration made.
export async function signForFeed(secretKey, file, version) {
  const signature = `${file}.minisig`;
  await run('minisign', ['-S', '-s', secretKey, '-m', file, '-x', signature, '-t',
    `timestamp:${Math.floor(Date.now() / 1000)}\tfile:orvex-wallet\tversion:${version}`]);
  return (await readFile(signature)).toString('base64');
}

// Serves `file` as the package of `version` and a feed on the stable channel that offers it
// for this platform, through the harness's Service.
export async function publishUpdate(service, { file, version, signature, notes }) {
  const name = `orvex-wallet-${version}`;
  const { path } = await service.control('POST', '/packages', { name, file });
  await service.control('POST', '/feed', {
    document: {
      version,
      notes,
      pub_date: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
      channel: 'stable',
      platforms: { 'linux-x86_64': { url: `${service.baseUrl}${path}`, signature } },
    },
  });
}
