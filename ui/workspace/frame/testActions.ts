// Frame actions for component tests: each one a spy.
import { vi } from "vitest";
import type { FrameActions } from "./slots";

export function spyActions() {
  return {
    newConnection: vi.fn(),
    newQueryFromToolbar: vi.fn(),
    newQueryTab: vi.fn(),
    runQuery: vi.fn(),
    cancelQuery: vi.fn(),
    openSaveQueryDialog: vi.fn(),
    openBackupDialog: vi.fn(),
    refresh: vi.fn(),
  } satisfies FrameActions;
}
