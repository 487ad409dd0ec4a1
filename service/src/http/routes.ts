import { appStateRoutes } from "./appStateRoutes";
import { backupRoutes } from "./backupRoutes";
import { dataRoutes } from "./dataRoutes";
import type { Route } from "./router";
import { sessionRoutes } from "./sessionRoutes";

/** Every operation of the service. Order matters only where two paths could both match,
 *  and none do. */
export const routes: readonly Route[] = [...appStateRoutes, ...sessionRoutes, ...dataRoutes, ...backupRoutes];
