// Writes one backup file: first under a hidden temporary name in the backup's own folder,
// then, once whole and flushed to disk, linked under its final name. The bytes come through
// `write`, or from an engine that writes the temporary file itself after `handOver`. A backup that fails or
// is cancelled is discarded, so a visible backup file is always complete.
import { randomBytes } from "node:crypto";
import { promises as fs } from "node:fs";
import path from "node:path";
import { syncFolder } from "../atomicFile";
import { unavailable } from "../errors";
import { PARTIAL_SUFFIX, type BackupFile } from "./backupFolder";

const FLUSH_BYTES = 1 << 20;

export class BackupWriter {
  private pending: Buffer[] = [];
  private pendingBytes = 0;
  private closed = false;

  private constructor(
    private readonly folder: string,
    private readonly baseName: string,
    private readonly tempPath: string,
    private readonly handle: fs.FileHandle,
  ) {}

  /** Creates the folder if needed and the temporary file for a backup named after `baseName`. */
  static async create(folder: string, baseName: string): Promise<BackupWriter> {
    return fileStep(async () => {
      await fs.mkdir(folder, { recursive: true, mode: 0o700 });
      const tempPath = path.join(folder, `.${baseName}-${randomBytes(4).toString("hex")}${PARTIAL_SUFFIX}`);
      const handle = await fs.open(tempPath, "wx", 0o600);
      return new BackupWriter(folder, baseName, tempPath, handle);
    });
  }

  /** Buffers the chunk; resolves once it is handed to the file when the buffer is full. */
  async write(chunk: string | Buffer): Promise<void> {
    const bytes = typeof chunk === "string" ? Buffer.from(chunk, "utf8") : chunk;
    this.pending.push(bytes);
    this.pendingBytes += bytes.length;
    if (this.pendingBytes >= FLUSH_BYTES) await fileStep(() => this.flush());
  }

  /** Flushes and gives the temporary file's descriptor, for a program that appends to it. */
  async descriptor(): Promise<number> {
    await fileStep(() => this.flush());
    return this.handle.fd;
  }

  /** Closes the temporary file and gives its path, for an engine that writes it itself. */
  async handOver(): Promise<string> {
    await fileStep(() => this.close());
    return this.tempPath;
  }

  /** Flushes to disk and publishes the file as "<baseName><extension>" or, when that name is
   *  taken, "<baseName>-2<extension>" and so on. */
  finish(extension: string): Promise<BackupFile> {
    return fileStep(async () => {
      if (!this.closed) await this.flush();
      await this.close();
      const size = await syncFile(this.tempPath);
      const name = await this.publish(extension);
      await fs.rm(this.tempPath, { force: true });
      await syncFolder(this.folder);
      return { name, size };
    });
  }

  /** Removes the temporary file; safe to call at any point, also after a failed finish. */
  async discard(): Promise<void> {
    await this.close().catch(() => undefined);
    await fs.rm(this.tempPath, { force: true });
  }

  private async flush(): Promise<void> {
    if (this.pendingBytes === 0) return;
    const data = this.pending.length === 1 ? this.pending[0] : Buffer.concat(this.pending);
    this.pending = [];
    this.pendingBytes = 0;
    await this.handle.write(data);
  }

  private async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    await this.handle.close();
  }

  // A hard link never replaces an existing file, unlike rename, so two backups finishing in
  // the same second cannot overwrite each other.
  private async publish(extension: string): Promise<string> {
    for (let n = 1; ; n++) {
      const name = `${this.baseName}${n === 1 ? "" : `-${n}`}${extension}`;
      try {
        await fs.link(this.tempPath, path.join(this.folder, name));
        return name;
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code !== "EEXIST") throw error;
      }
    }
  }
}

/** Flushes the file at `file` to disk and gives its size. */
async function syncFile(file: string): Promise<number> {
  const handle = await fs.open(file, "r");
  try {
    await handle.sync();
    return (await handle.stat()).size;
  } finally {
    await handle.close();
  }
}

/** Runs a file operation, turning a failure into a message for the user. */
async function fileStep<T>(step: () => Promise<T>): Promise<T> {
  try {
    return await step();
  } catch (error) {
    const code = (error as NodeJS.ErrnoException).code;
    if (code === "ENOSPC") throw unavailable("No hay espacio suficiente en el disco para guardar el backup.");
    throw unavailable(`No se pudo escribir el archivo del backup (${code ?? (error as Error).message}).`);
  }
}
