// Backup operations: list, create (a progress stream), download, delete and restore (a
// progress stream). Listing, downloading and deleting touch only files, so they work without
// a live session.
import { createReadStream, promises as fs } from "node:fs";
import { pipeline } from "node:stream/promises";
import type { BackupDone, BackupsReply, EmptyReply, RestoreDone, RestoreRequest } from "../../../contract/wire";
import { databaseFolder, findBackup, isPlainFileName, listBackups } from "../backups/backupFolder";
import { createBackup } from "../backups/createBackup";
import { ensureDataDir } from "../dataDir";
import { restoreBackup } from "../backups/restoreBackup";
import { HttpError } from "./errors";
import { ProgressReplyStream } from "./progressReply";
import { attachment } from "./reply";
import type { Route, RouteContext } from "./router";
import { stringMember } from "./validate";

const BACKUPS = "/api/connections/:id/databases/:db/backups";

export const backupRoutes: Route[] = [
  {
    method: "GET",
    path: BACKUPS,
    body: "none",
    handler: async (ctx) => ({ backups: await listBackups(folderOf(ctx)) }) satisfies BackupsReply,
  },
  {
    method: "POST",
    path: BACKUPS,
    body: "none",
    handler: async (ctx) => {
      const { engine } = ctx.services.sessions.require(ctx.params.id);
      const request = { engine, database: ctx.params.db, folder: folderOf(ctx) };
      await new ProgressReplyStream<BackupDone>(ctx.res).run(
        { completed: "Backup completado", failed: "No se pudo crear el backup." },
        async (sink) => ({ backup: await createBackup(request, sink) }),
      );
    },
  },
  {
    method: "GET",
    path: `${BACKUPS}/:backup`,
    body: "none",
    navigation: true,
    handler: async (ctx) => {
      const file = await backupFile(ctx);
      const { size } = await fs.stat(file);
      ctx.res.writeHead(200, {
        "Content-Type": "application/octet-stream",
        "Content-Length": size,
        "Content-Disposition": attachment(ctx.params.backup),
        "Cache-Control": "no-store",
      });
      await pipeline(createReadStream(file), ctx.res);
    },
  },
  {
    method: "DELETE",
    path: `${BACKUPS}/:backup`,
    body: "none",
    handler: async (ctx) => {
      await fs.rm(await backupFile(ctx));
      return {} satisfies EmptyReply;
    },
  },
  {
    method: "POST",
    path: `${BACKUPS}/:backup/restore`,
    body: "json",
    handler: async (ctx) => {
      const { target } = {
        target: stringMember(ctx.body, "target", true, "el nombre de la base de destino").trim(),
      } satisfies RestoreRequest;
      const file = await backupFile(ctx);
      const { engine } = ctx.services.sessions.require(ctx.params.id);
      const request = { engine, database: ctx.params.db, file, target };
      await new ProgressReplyStream<RestoreDone>(ctx.res).run(
        { completed: "Restauración completada", failed: "No se pudo restaurar el backup." },
        async (sink) => ({ restored: await restoreBackup(request, sink) }),
      );
    },
  },
];

function folderOf(ctx: RouteContext): string {
  ensureDataDir(ctx.services.dataDir);
  return databaseFolder(ctx.services.dataDir, ctx.params.id, ctx.params.db);
}

async function backupFile(ctx: RouteContext): Promise<string> {
  const name = ctx.params.backup;
  if (!isPlainFileName(name)) throw new HttpError(400, "El nombre del backup no es válido.");
  const file = await findBackup(folderOf(ctx), name);
  if (!file) throw new HttpError(404, "El backup no existe.");
  return file;
}
