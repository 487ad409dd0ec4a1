import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, expect, it } from "vitest";
import { resetWorkspace, sidebarWidth } from "../state";
import { writable } from "../testState";
import { SidebarResizer } from "./Sidebar";

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  render(<SidebarResizer />);
});
afterEach(cleanup);

const resizer = () => screen.getByRole("separator", { name: "Cambiar ancho del explorador" });
const stored = () => localStorage.getItem("tolvanex-db.sidebar-width");

it("a drag follows the pointer, clamped, and stores the width when released", () => {
  fireEvent.pointerDown(resizer(), { button: 0, buttons: 1, pointerId: 1, clientX: 260 });
  fireEvent.pointerMove(resizer(), { buttons: 1, pointerId: 1, clientX: 100 });
  expect(sidebarWidth.value).toBe(220);
  fireEvent.pointerMove(resizer(), { buttons: 1, pointerId: 1, clientX: 900 });
  expect(sidebarWidth.value).toBe(650);
  expect(stored()).toBeNull();
  fireEvent.pointerUp(resizer(), { button: 0, buttons: 0, pointerId: 1, clientX: 900 });
  expect(stored()).toBe("650");
});

it("moves without a drag begun on it, or without the primary button, change nothing", () => {
  fireEvent.pointerMove(resizer(), { buttons: 1, pointerId: 1, clientX: 400 });
  fireEvent.pointerDown(resizer(), { button: 2, buttons: 2, pointerId: 1, clientX: 260 });
  fireEvent.pointerMove(resizer(), { buttons: 2, pointerId: 1, clientX: 400 });
  expect(sidebarWidth.value).toBe(260);
  fireEvent.pointerUp(resizer(), { button: 2, pointerId: 1 });
  expect(stored()).toBeNull();
});

it("a double click restores 260 and stores it", () => {
  writable(sidebarWidth).value = 500;
  fireEvent.dblClick(resizer());
  expect(sidebarWidth.value).toBe(260);
  expect(stored()).toBe("260");
});

it("focused, the arrow keys move it a step within the limits and store each step; it says its width", () => {
  expect([resizer().tabIndex, resizer().getAttribute("aria-valuenow")]).toEqual([0, "260"]);
  expect([resizer().getAttribute("aria-valuemin"), resizer().getAttribute("aria-valuemax")]).toEqual(["220", "650"]);
  fireEvent.keyDown(resizer(), { key: "ArrowRight" });
  expect([sidebarWidth.value, stored(), resizer().getAttribute("aria-valuenow")]).toEqual([276, "276", "276"]);
  fireEvent.keyDown(resizer(), { key: "ArrowLeft" });
  fireEvent.keyDown(resizer(), { key: "ArrowLeft" });
  fireEvent.keyDown(resizer(), { key: "ArrowLeft" });
  fireEvent.keyDown(resizer(), { key: "ArrowLeft" });
  expect([sidebarWidth.value, stored()]).toEqual([220, "220"]);
  writable(sidebarWidth).value = 640;
  fireEvent.keyDown(resizer(), { key: "ArrowRight" });
  fireEvent.keyDown(resizer(), { key: "Enter" });
  expect([sidebarWidth.value, stored()]).toEqual([650, "650"]);
});
