#!/usr/bin/env node
// The Orvex reference service: a loopback stand-in of the network's service for the wallet's
// end-to-end tests and demo. Not part of the shipped program.
//
//   node tests/service/server.mjs --port 0 --state-dir DIR [--control-port 0]
//        [--login-host HOST] [--access-code CODE]... [--foreground]
//
// Prints one JSON line when ready:
//   {"ready":true,"baseUrl":"https://127.0.0.1:P","caFile":"DIR/ca.pem","control":"http://127.0.0.1:C",
//    "controlKey":"…","accessCode":"…","loginHost":"…","pid":N}
// and stops by itself when its standard input closes or its parent process goes away
// (--foreground keeps it running until interrupted, for a person trying the wallet by hand).
import { startService } from "./lib/listen.mjs";

function parseArgs(argv) {
  const options = { port: 0, controlPort: 0, accessCodes: [], foreground: false };
  for (let i = 0; i < argv.length; i += 1) {
    const name = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${name} needs a value`);
      return argv[++i];
    };
    const port = () => {
      const text = value();
      const number = Number(text);
      if (!/^[0-9]+$/.test(text) || number > 65535) throw new Error(`${name}: not a port: ${text}`);
      return number;
    };
    switch (name) {
      case "--port": options.port = port(); break;
      case "--control-port": options.controlPort = port(); break;
      case "--state-dir": options.stateDir = value(); break;
      case "--login-host": options.loginHost = value(); break;
      case "--access-code": options.accessCodes.push(value()); break;
      case "--foreground": options.foreground = true; break;
      default: throw new Error(`unknown argument: ${name}`);
    }
  }
  if (!options.stateDir) throw new Error("--state-dir is required");
  if (options.accessCodes.length === 0) delete options.accessCodes;
  return options;
}

let options;
try {
  options = parseArgs(process.argv.slice(2));
} catch (error) {
  process.stderr.write(`reference service: ${error.message}\n`);
  process.exit(2);
}

const running = await startService(options);
const stop = async (code = 0) => {
  await running.close();
  process.exit(code);
};
process.on("SIGTERM", () => stop(0));
process.on("SIGINT", () => stop(0));

if (!options.foreground) {
  // The parent holds our standard input; when it ends (the parent exited or closed it), so do we.
  process.stdin.on("end", () => stop(0));
  process.stdin.on("close", () => stop(0));
  process.stdin.resume();
  const parent = process.ppid;
  setInterval(() => {
    if (process.ppid !== parent) stop(0);
  }, 500).unref();
}

const { baseUrl, caFile, control, controlKey, accessCode, loginHost } = running;
process.stdout.write(
  JSON.stringify({ ready: true, baseUrl, caFile, control, controlKey, accessCode, loginHost, pid: process.pid }) + "\n",
);
