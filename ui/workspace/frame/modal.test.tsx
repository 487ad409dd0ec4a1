import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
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

it("gives the focus back to what held it when it opened, unless something else took it", () => {
  function Opener({ other }: { other: boolean }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Abrir
        </button>
        <input aria-label="Otro" />
        {open && (
          <Modal title="Guardar query" onClose={() => setOpen(false)}>
            <input aria-label="Nombre" ref={(field) => field?.focus()} />
            {other && <button type="button" onClick={() => (screen.getByLabelText("Otro") as HTMLElement).focus()}>Mover</button>}
          </Modal>
        )}
      </>
    );
  }
  const { unmount } = render(<Opener other={false} />);
  const opener = screen.getByRole("button", { name: "Abrir" });
  opener.focus();
  fireEvent.click(opener);
  expect(document.activeElement).toBe(screen.getByLabelText("Nombre"));
  fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
  expect(document.activeElement).toBe(opener);
  unmount();

  render(<Opener other />);
  screen.getByRole("button", { name: "Abrir" }).focus();
  fireEvent.click(screen.getByRole("button", { name: "Abrir" }));
  fireEvent.click(screen.getByRole("button", { name: "Mover" }));
  fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
  expect(document.activeElement).toBe(screen.getByLabelText("Otro"));
});
