import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, expect, it, vi } from "vitest";
import { Modal } from "./Modal";

afterEach(cleanup);

it("closes only through its own buttons, not by a click on the backdrop", () => {
  const onClose = vi.fn();
  render(
    <Modal class="connect-modal" title="Conectar" subtitle="SQLite local" onClose={onClose}>
      <p>cuerpo</p>
    </Modal>,
  );
  const dialog = screen.getByRole("dialog", { name: "Conectar" });
  expect(dialog.className).toBe("modal connect-modal");
  fireEvent.click(document.querySelector(".modal-backdrop")!);
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
  expect(onClose).toHaveBeenCalledOnce();
});

it("as a form, submitting calls its handler without leaving the page", () => {
  const onSubmit = vi.fn();
  render(
    <Modal title="Guardar query" onClose={() => {}} onSubmit={onSubmit}>
      <button type="submit">Guardar</button>
    </Modal>,
  );
  const submitted = fireEvent.submit(screen.getByRole("dialog"));
  expect(onSubmit).toHaveBeenCalledOnce();
  expect(submitted).toBe(false);
});
