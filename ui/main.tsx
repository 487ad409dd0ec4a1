import { render } from "preact";
import "./styles/app.css";
import "./admin/admin.css";
import "./backups/backups.css";
import "./connections/connections.css";
import "./overview/overview.css";
import "./queries/queries.css";
import "./results/grid.css";
import "./savedQueries/savedQueries.css";
import "./tables/tables.css";
import { actions, slots } from "./app";
import { AppShell } from "./workspace/frame/AppShell";
import { startWorkspace } from "./workspace/startup";

// The first requests leave before the first render, so the service answers while the page draws.
startWorkspace();
render(<AppShell slots={slots} actions={actions} />, document.getElementById("root")!);
