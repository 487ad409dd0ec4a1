import { render } from "preact";
import "./styles/app.css";
import { AppShell } from "./workspace/frame/AppShell";
import { startWorkspace } from "./workspace/startup";
import type { FrameActions, FrameSlots } from "./workspace/frame/slots";
import { openBackupDialog } from "./backups/backups";
import { BackupDialogs } from "./backups/BackupDialogs";
import "./backups/backups.css";
import { ConnectionDialogs } from "./connections/ConnectionDialogs";
import { ConnectionMenu } from "./connections/ConnectionMenu";
import { ConnectionTree } from "./connections/ConnectionTree";
import "./connections/connections.css";
import "./results/grid.css";
import { EditorPane } from "./queries/EditorPane";
import { QueryTabs } from "./queries/QueryTabs";
import { ResultsBody, ResultsTabBar } from "./queries/ResultsPane";
import { cancelQuery, runQuery } from "./queries/run";
import { newQueryFromToolbar, newQueryTab } from "./queries/state";
import "./queries/queries.css";
import { openSaveQueryDialog } from "./savedQueries/state";

function Dialogs() {
  return (
    <>
      <ConnectionDialogs />
      <BackupDialogs />
    </>
  );
}

function Menus() {
  return <ConnectionMenu />;
}

function Tabs() {
  return <QueryTabs />;
}

// The regions and operations of each feature are plugged in here as the feature lands;
// until then a region stays empty and its control does nothing.
const slots: FrameSlots = {
  tree: ConnectionTree,
  tabs: Tabs,
  editorPane: EditorPane,
  resultsTabBar: ResultsTabBar,
  resultsBody: ResultsBody,
  dialogs: Dialogs,
  menus: Menus,
};
const notYetAvailable = () => {};
const actions: FrameActions = {
  newQueryFromToolbar,
  newQueryTab,
  runQuery: () => void runQuery(),
  cancelQuery: () => void cancelQuery(),
  openSaveQueryDialog,
  openBackupDialog: (target) => void openBackupDialog(target),
  refresh: notYetAvailable,
};

render(<AppShell slots={slots} actions={actions} />, document.getElementById("root")!);
startWorkspace();
