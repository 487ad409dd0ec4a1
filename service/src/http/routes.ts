import { appStateRoutes } from "./appStateRoutes";
import { dataRoutes } from "./dataRoutes";
import type { Route } from "./router";
import { sessionRoutes } from "./sessionRoutes";

/** Backup routes (list, create, download, delete) join here once their module exists. */
const backupRoutes: Route[] = [];

/** Every operation of the service. Order matters only where two paths could both match,
 *  and none do. */
export const routes: readonly Route[] = [...appStateRoutes, ...sessionRoutes, ...dataRoutes, ...backupRoutes];
