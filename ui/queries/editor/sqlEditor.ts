// The SQL editor itself, loaded in its own chunk so that the frame paints before it arrives.
// One view serves every query tab; each tab keeps its own editor state (text, selection and
// undo history) while it stays open, also while another kind of document is shown.

import {
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  closeCompletion,
  completionKeymap,
} from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { MySQL, PostgreSQL, SQLite, sql, type SQLDialect } from "@codemirror/lang-sql";
import { bracketMatching, foldGutter, foldKeymap, indentOnInput } from "@codemirror/language";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import {
  EditorView,
  drawSelection,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
} from "@codemirror/view";
import { oneDark } from "@codemirror/theme-one-dark";
import type { CompletionSchema, SqlDialectName } from "../completion";

const dialects: Record<SqlDialectName, SQLDialect> = { postgres: PostgreSQL, sqlite: SQLite, mysql: MySQL };

export interface SqlEditor {
  /** Shows a tab's text, with the editor state it had when it was last shown. */
  show(tabKey: string, text: string): void;
  setLanguage(dialect: SqlDialectName, schema: CompletionSchema): void;
  /** Drops the kept states of tabs that are closed. */
  keepOnly(tabKeys: readonly string[]): void;
  /** Closes the completion list, if open. */
  closeCompletion(): void;
  focus(): void;
  destroy(): void;
}

/** The theme's colours where the component's dark theme differs from the application's. */
const look = EditorView.theme(
  {
    "&": { height: "100%", backgroundColor: "#11151b", fontSize: "14px" },
    ".cm-scroller": { fontFamily: "ui-monospace, SFMono-Regular, Menlo, monospace" },
    ".cm-content": { padding: "14px 0" },
    ".cm-gutters": { backgroundColor: "#11151b", color: "#556171", borderRight: "1px solid #242b35" },
    ".cm-tooltip.cm-tooltip-autocomplete": {
      backgroundColor: "#20252e",
      border: "1px solid #4a5565",
      borderRadius: "7px",
    },
    // As specific as the component's own rules for the list, which would win otherwise.
    ".cm-tooltip.cm-tooltip-autocomplete > ul": { fontFamily: "ui-monospace, SFMono-Regular, Menlo, monospace" },
    ".cm-tooltip.cm-tooltip-autocomplete > ul > li": { color: "#d7dee8", padding: "5px 9px" },
    ".cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]": { color: "#fff", backgroundColor: "#2467bd" },
    ".cm-completionDetail": { color: "#8e9bad", fontStyle: "normal", marginLeft: "20px" },
    // The component asks for the key's text form, which no font installed with the app draws
    // (an empty box); the colour emoji font draws the plain key.
    ".cm-completionIcon-keyword:after": { content: "'🔑'" },
  },
  { dark: true },
);

const language = new Compartment();
let languageConfig: Extension = [];
const kept = new Map<string, EditorState>();
/** The tab in the view and where its edits go; the states kept above all report here. */
let shown: { tabKey: string; onEdit: (tabKey: string, text: string) => void } | null = null;

const extensions: Extension[] = [
  lineNumbers(),
  foldGutter(),
  highlightActiveLine(),
  highlightActiveLineGutter(),
  highlightSpecialChars(),
  history(),
  drawSelection(),
  indentOnInput(),
  bracketMatching(),
  closeBrackets(),
  autocompletion(),
  keymap.of([
    ...closeBracketsKeymap,
    ...defaultKeymap,
    ...historyKeymap,
    ...foldKeymap,
    ...completionKeymap,
    indentWithTab,
  ]),
  // Before the component's dark theme, so that the application's colours win.
  look,
  oneDark,
  EditorView.contentAttributes.of({ "aria-label": "Editor SQL" }),
  EditorView.updateListener.of((update) => {
    if (update.docChanged && shown) shown.onEdit(shown.tabKey, update.state.doc.toString());
  }),
];

const stateFor = (text: string) =>
  EditorState.create({ doc: text, extensions: [...extensions, language.of(languageConfig)] });

export function createSqlEditor(parent: HTMLElement, onEdit: (tabKey: string, text: string) => void): SqlEditor {
  const view = new EditorView({ parent, state: stateFor("") });
  const keep = () => {
    if (shown) kept.set(shown.tabKey, view.state);
  };

  return {
    show(tabKey, text) {
      if (tabKey === shown?.tabKey) return;
      keep();
      const state = kept.get(tabKey);
      shown = { tabKey, onEdit };
      // A kept state whose text no longer matches the tab's is stale: start afresh.
      view.setState(state && state.doc.toString() === text ? state : stateFor(text));
      view.dispatch({ effects: language.reconfigure(languageConfig) });
    },
    setLanguage(dialect, schema) {
      languageConfig = sql({ dialect: dialects[dialect], schema, upperCaseKeywords: true });
      view.dispatch({ effects: language.reconfigure(languageConfig) });
    },
    keepOnly(tabKeys) {
      for (const key of kept.keys()) if (!tabKeys.includes(key)) kept.delete(key);
      // A closed tab's text in the view is not kept when the next tab replaces it.
      if (shown && !tabKeys.includes(shown.tabKey)) shown = null;
    },
    closeCompletion() {
      closeCompletion(view);
    },
    focus() {
      view.focus();
    },
    destroy() {
      keep();
      shown = null;
      view.destroy();
    },
  };
}
