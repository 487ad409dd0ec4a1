// The application's version, read from the UI package's manifest at build time.
import { version } from "../../package.json";

export const APP_VERSION: string = version;
