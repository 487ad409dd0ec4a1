import { isMainThread, workerData } from "node:worker_threads";
import { AppStateStore } from "./appState";
import { removePartialBackups } from "./backups/backupFolder";
import { dataDirPath, ensureDataDir } from "./dataDir";
import { isSqliteWorker, runSqliteWorker } from "./engines/sqliteWorker";
import { routes } from "./http/routes";
import { createServiceServer } from "./http/server";
import { isSecretStoreWorker, runSecretStoreWorker } from "./secretStoreWorker";
import { Secrets } from "./secrets";
import { Sessions } from "./sessions";

const DEFAULT_PORT = 8791;
/** Connections waiting to be accepted: a burst of requests queues instead of being reset.
 *  The kernel caps it at net.core.somaxconn. */
const LISTEN_BACKLOG = 4096;

/** The service is one bundled file; a SQLite session's worker thread and the secret store's
 *  thread run this same file. */
if (!isMainThread && isSqliteWorker(workerData)) {
  void runSqliteWorker();
} else if (!isMainThread && isSecretStoreWorker(workerData)) {
  runSecretStoreWorker();
} else {
  start();
}

function start(): void {
  const port = Number(process.env.TOLVANEX_PORT || DEFAULT_PORT);
  if (!Number.isInteger(port) || port < 1 || port > 65535) {
    console.error(`TOLVANEX_PORT no es un puerto válido: ${process.env.TOLVANEX_PORT}`);
    process.exit(2);
  }
  // The output goes to the window's log file: a full or failing disk under it must not end
  // every session with the process. What cannot be written is lost.
  for (const stream of [process.stdout, process.stderr]) stream.on("error", () => undefined);
  // A promise that a driver forgot to handle must not end every session with the process.
  process.on("unhandledRejection", (reason) => {
    console.error(`unhandled rejection: ${reason instanceof Error ? reason.message : String(reason)}`);
  });
  const folder = dataDirPath();
  // Without its folder the service still starts: the page then tells the user why (from the
  // app state's reply), and connecting and querying work all the same.
  try {
    ensureDataDir(folder);
    for (const file of removePartialBackups(folder)) console.log(`removed an unfinished backup: ${file}`);
  } catch (error) {
    console.error((error as Error).message);
  }
  const server = createServiceServer(
    { port, dev: process.env.TOLVANEX_DEV === "1", distPath: process.env.TOLVANEX_DIST_PATH || null },
    routes,
    { sessions: new Sessions(), secrets: new Secrets(), appState: new AppStateStore(folder), dataDir: folder },
  );
  server.on("error", (error) => {
    console.error(`Tolvanex_DB service could not listen on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  });
  server.listen({ port, host: "127.0.0.1", backlog: LISTEN_BACKLOG }, () =>
    console.log(`Tolvanex_DB service listening on http://127.0.0.1:${port}`),
  );
}
