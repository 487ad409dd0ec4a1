import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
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
            {other && (
              <button type="button" onClick={() => (screen.getByLabelText("Otro") as HTMLElement).focus()}>
                Mover
              </button>
            )}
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

describe("the keyboard", () => {
  function Confirmation({ busy = false }: { busy?: boolean }) {
    return (
      <Modal class="confirm-modal" title="Eliminar conexión" busy={busy} onClose={() => {}}>
        <button type="button" disabled={busy}>
          Cancelar
        </button>
        <button type="button">Eliminar</button>
      </Modal>
    );
  }
  const press = (key: string, shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key, shiftKey });
  const focused = () => document.activeElement?.textContent || document.activeElement?.getAttribute("aria-label");

  it("a dialog without a field to focus takes the focus itself, named by its title", () => {
    render(<Confirmation />);
    const dialog = screen.getByRole("dialog", { name: "Eliminar conexión" });
    expect(document.activeElement).toBe(dialog);
    expect(dialog.getAttribute("aria-modal")).toBe("true");
  });

  it("Tab goes round the dialog's enabled controls, both ways", () => {
    render(<Confirmation />);
    press("Tab", true);
    expect(focused()).toBe("Eliminar");
    press("Tab");
    expect(focused()).toBe("Cerrar");
    press("Tab", true);
    expect(focused()).toBe("Eliminar");
    cleanup();

    // While busy, the close and Cancel buttons are off: the one left is both first and last.
    render(<Confirmation busy />);
    screen.getByRole("button", { name: "Eliminar" }).focus();
    press("Tab");
    expect(focused()).toBe("Eliminar");
    press("Tab", true);
    expect(focused()).toBe("Eliminar");
  });

  it("a press on the backdrop leaves the focus in the dialog", () => {
    render(<Confirmation />);
    const pressed = fireEvent.mouseDown(document.querySelector(".modal-backdrop")!);
    expect(pressed).toBe(false);
    expect(fireEvent.mouseDown(screen.getByRole("button", { name: "Eliminar" }))).toBe(true);
  });
});
