import type { BackupWork } from "../engines/engine";

/** Where a backup or a restore tells how far it is, as it runs: `start` once its checks have
 *  passed (a failure before it is an ordinary refusal), `progress` for its own work, and
 *  `finishing` while its result is made final. */
export interface ProgressSink extends BackupWork {
  start(message: string): void;
  finishing(message: string): void;
}
