// Starts the two loopback listeners of the reference service: HTTPS for the wallet, plain HTTP
// for the tests' control interface (which the wallet, speaking HTTPS only, can never reach).
import { randomBytes, timingSafeEqual } from "node:crypto";
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { ReferenceService } from "./service.mjs";
import { makeTestCertificates } from "./tls.mjs";

const HOST = "127.0.0.1";

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, HOST, () => resolve(server.address().port));
  });
}

// Starts the service. Options: stateDir (certificates go there), port and controlPort (0 for
// any free port), loginHost (default 127.0.0.1), accessCodes (default one fresh code).
// Returns { service, baseUrl, caFile, ca, control, controlKey, accessCode, loginHost, close }.
export async function startService({ stateDir, port = 0, controlPort = 0, loginHost = HOST, accessCodes } = {}) {
  const tls = makeTestCertificates(stateDir);
  const codes = accessCodes ?? [randomBytes(16).toString("hex")];
  const service = new ReferenceService({ loginHost, accessCodes: codes });
  const controlKey = randomBytes(16).toString("hex");
  const keyBytes = Buffer.from(controlKey);

  const onError = (res) => (error) => {
    if (!res.headersSent) {
      res.writeHead(500, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: { code: "INTERNAL", message: String(error?.message ?? error) } }));
    } else {
      res.destroy();
    }
  };
  const https = createHttpsServer({ key: tls.key, cert: tls.cert, minVersion: "TLSv1.2" }, (req, res) => {
    service.handle(req, res).catch(onError(res));
  });
  // Every connection the wallet opens is counted while it is open, so that a test can wait for
  // the wallet to close its kept connections.
  https.on("connection", (socket) => {
    service.connections.opened();
    socket.once("close", () => service.connections.closed());
  });
  // Only whoever read the ready line may steer the service.
  const control = createHttpServer((req, res) => {
    const given = Buffer.from(String(req.headers["x-control-key"] ?? ""));
    if (given.length !== keyBytes.length || !timingSafeEqual(given, keyBytes)) {
      res.writeHead(403, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: { code: "FORBIDDEN" } }));
      req.resume();
      return;
    }
    service.control(req, res).catch(onError(res));
  });

  const httpsPort = await listen(https, port);
  const ctlPort = await listen(control, controlPort);
  const close = () =>
    new Promise((resolve) => {
      service.reset();
      https.closeAllConnections?.();
      control.closeAllConnections?.();
      let open = 2;
      const done = () => (--open === 0 ? resolve() : undefined);
      https.close(done);
      control.close(done);
    });
  return {
    service,
    baseUrl: `https://${HOST}:${httpsPort}`,
    caFile: tls.caFile,
    ca: tls.ca,
    control: `http://${HOST}:${ctlPort}`,
    controlKey,
    accessCode: codes[0] ?? null,
    loginHost,
    close,
  };
}
