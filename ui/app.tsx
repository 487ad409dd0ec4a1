// The regions and operations each feature plugs into the frame.

import type { FrameActions, FrameSlots } from "./workspace/frame/slots";
import { AdminDialogs } from "./admin/AdminDialogs";
import { openBackupDialog } from "./backups/backups";
import { BackupDialogs } from "./backups/BackupDialogs";
import { ConnectionDialogs } from "./connections/ConnectionDialogs";
import { openNewConnection } from "./connections/state";
import { ConnectionMenu } from "./connections/ConnectionMenu";
import { ConnectionTree } from "./connections/ConnectionTree";
import { ObjectsTab } from "./overview/ObjectsTab";
import { OverviewFooter, OverviewTable, OverviewToolbar } from "./overview/TablesOverview";
import { AddRecordDialog } from "./tables/AddRecordDialog";
import { PaginationBar } from "./tables/PaginationBar";
import { TableBody } from "./tables/TableBody";
import { TableTabs } from "./tables/TableTabs";
import { TableToolbar } from "./tables/TableToolbar";
import { SidebarSearch } from "./tree/SidebarSearch";
import { TableMenu } from "./tree/TableMenu";
import { EditorPane } from "./queries/EditorPane";
import { QueryTabs } from "./queries/QueryTabs";
import { ResultsBody, ResultsTabBar } from "./queries/ResultsPane";
import { cancelQuery, runQuery } from "./queries/run";
import { newQueryFromToolbar, newQueryTab } from "./queries/newQuery";
import { refresh } from "./refresh/state";
import { SavedQueryDialogs } from "./savedQueries/SavedQueryDialogs";
import { openSaveQueryDialog } from "./savedQueries/state";

function Tabs() {
  return (
    <>
      <QueryTabs />
      <ObjectsTab />
      <TableTabs />
    </>
  );
}

function Dialogs() {
  return (
    <>
      <ConnectionDialogs />
      <BackupDialogs />
      <AddRecordDialog />
      <SavedQueryDialogs />
      <AdminDialogs />
    </>
  );
}

function Menus() {
  return (
    <>
      <ConnectionMenu />
      <TableMenu />
    </>
  );
}

// The regions and operations of each feature, plugged into the frame.
export const slots: FrameSlots = {
  search: SidebarSearch,
  tree: ConnectionTree,
  tabs: Tabs,
  editorPane: EditorPane,
  resultsTabBar: ResultsTabBar,
  resultsBody: ResultsBody,
  tableToolbar: TableToolbar,
  tableBody: TableBody,
  paginationBar: PaginationBar,
  overviewToolbar: OverviewToolbar,
  overviewTable: OverviewTable,
  overviewFooter: OverviewFooter,
  dialogs: Dialogs,
  menus: Menus,
};
export const actions: FrameActions = {
  newConnection: openNewConnection,
  newQueryFromToolbar,
  newQueryTab,
  runQuery: () => void runQuery(),
  cancelQuery: () => void cancelQuery(),
  openSaveQueryDialog,
  openBackupDialog: (target) => void openBackupDialog(target),
  refresh: () => void refresh(),
};
