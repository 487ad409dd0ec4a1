import { describe, expect, it } from "vitest";
import { PLATFORM_TEXTS, pagePlatform, type Platform } from "./platform";

const page = (head: string) => new DOMParser().parseFromString(`<!doctype html><head>${head}</head>`, "text/html");
const meta = (content: string) => `<meta name="tolvanex-platform" content="${content}">`;

describe("pagePlatform", () => {
  it.each<[string, string, string, Platform]>([
    ["the window's address", "?platform=macos", "", "macos"],
    ["the window's address among others", "?port=9100&platform=linux", "", "linux"],
    ["the served page", "", meta("macos"), "macos"],
    ["the address over the page", "?platform=linux", meta("macos"), "linux"],
    ["an unknown name", "?platform=windows", "", "linux"],
    ["an empty name", "?platform=", meta("macos"), "linux"],
    ["nothing said", "", "", "linux"],
    ["another meta element", "", '<meta name="platform" content="macos">', "linux"],
  ])("%s", (_case, search, head, platform) => {
    expect(pagePlatform(search, page(head))).toBe(platform);
  });
});

describe("platform texts", () => {
  const keys = Object.keys(PLATFORM_TEXTS.macos) as (keyof typeof PLATFORM_TEXTS.macos)[];

  it.each(keys)("the Linux form of %s names nothing of macOS", (key) => {
    const linux = PLATFORM_TEXTS.linux[key];
    expect(linux).not.toBe(PLATFORM_TEXTS.macos[key]);
    expect(linux).not.toMatch(/macOS|Keychain|\/Users\/|\.command|⌘/);
  });

  it("points Linux users at a home folder and at the real ways to start the app", () => {
    expect(PLATFORM_TEXTS.linux.sqlitePath).toMatch(/^\/home\/[^/]+\/\S+\.db$/);
    expect(PLATFORM_TEXTS.linux.serviceNotFound).toContain("“tolvanex-db”");
    expect(PLATFORM_TEXTS.linux.serviceNotFound).toContain("“make run”");
  });
});
