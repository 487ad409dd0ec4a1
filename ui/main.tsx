import { render } from "preact";
import "./styles/app.css";
import { AppShell } from "./workspace/frame/AppShell";
import { startWorkspace } from "./workspace/startup";
import type { FrameActions, FrameSlots } from "./workspace/frame/slots";
import { ConnectionDialogs } from "./connections/ConnectionDialogs";
import { ConnectionMenu } from "./connections/ConnectionMenu";
import { ConnectionTree } from "./connections/ConnectionTree";
import "./connections/connections.css";
import "./results/grid.css";

function Dialogs() {
  return <ConnectionDialogs />;
}

function Menus() {
  return <ConnectionMenu />;
}

// The regions and operations of each feature are plugged in here as the feature lands;
// until then a region stays empty and its control does nothing.
const slots: FrameSlots = { tree: ConnectionTree, dialogs: Dialogs, menus: Menus };
const notYetAvailable = () => {};
const actions: FrameActions = {
  newQueryFromToolbar: notYetAvailable,
  newQueryTab: notYetAvailable,
  runQuery: notYetAvailable,
  openSaveQueryDialog: notYetAvailable,
  openBackupDialog: notYetAvailable,
  refresh: notYetAvailable,
};

render(<AppShell slots={slots} actions={actions} />, document.getElementById("root")!);
startWorkspace();
