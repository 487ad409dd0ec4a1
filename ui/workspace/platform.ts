// The few texts that name the desktop the app runs on: its keyring, a sample file path, how to
// start the app again and how the run shortcut reads. The page learns its platform once, when
// it loads.

export type Platform = "macos" | "linux";

export interface PlatformTexts {
  /** The checkbox of the connect and connection dialogs. */
  savePassword: string;
  /** The connect dialog's security note. */
  connectNote: string;
  /** The connection dialog's security note. */
  profileNote: string;
  /** The placeholder of the SQLite file field. */
  sqlitePath: string;
  /** A connect that finds no service. */
  serviceNotFound: string;
  /** The run shortcut as the editor's hints write it. */
  runKeys: string;
}

export const PLATFORM_TEXTS: Record<Platform, PlatformTexts> = {
  macos: {
    savePassword: "Guardar contraseña en el llavero de macOS",
    connectNote:
      "Las contraseñas se guardan mediante macOS Keychain y nunca se escriben en el navegador ni en la configuración de Tolvanex_DB.",
    profileNote:
      "La contraseña se guarda cifrada por macOS Keychain; nunca se almacena en la configuración de Tolvanex_DB.",
    sqlitePath: "/Users/usuario/database.db",
    serviceNotFound:
      "No se encontró el servicio local. Cierra Tolvanex_DB y vuelve a abrirlo desde “Abrir Tolvanex_DB.command”.",
    runKeys: "⌘ Enter",
  },
  linux: {
    savePassword: "Guardar contraseña en el llavero del sistema",
    connectNote:
      "Las contraseñas se guardan mediante el llavero del sistema (Secret Service) y nunca se escriben en el navegador ni en la configuración de Tolvanex_DB.",
    profileNote:
      "La contraseña se guarda cifrada por el llavero del sistema (Secret Service); nunca se almacena en la configuración de Tolvanex_DB.",
    sqlitePath: "/home/usuario/database.db",
    serviceNotFound:
      "No se encontró el servicio local. Cierra Tolvanex_DB y vuelve a abrirlo desde el menú de aplicaciones, con la orden “tolvanex-db” o con “make run”.",
    runKeys: "Ctrl+Enter",
  },
};

/**
 * The platform the page runs on. The window names it in the page's address (`?platform=`);
 * the service names it in the page it serves to a browser (`<meta name="tolvanex-platform">`).
 * A page told neither, or told something unknown, is on Linux, where this app is built.
 */
export function pagePlatform(search: string, page: Pick<Document, "querySelector">): Platform {
  const named =
    new URLSearchParams(search).get("platform") ??
    page.querySelector<HTMLMetaElement>('meta[name="tolvanex-platform"]')?.content;
  return named === "macos" ? "macos" : "linux";
}

export const platformTexts: PlatformTexts = PLATFORM_TEXTS[pagePlatform(window.location.search, document)];
