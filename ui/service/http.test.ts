import { describe, expect, test } from "vitest";
import { serviceOrigin } from "./http";

const page = (address: string) => {
  const url = new URL(address);
  return { protocol: url.protocol, origin: url.origin, search: url.search };
};

describe("service origin", () => {
  test.each([
    ["the window's page", "tolvanex://localhost/", false, "http://127.0.0.1:8791"],
    ["the window's page given a port", "tolvanex://localhost/index.html?port=43117", false, "http://127.0.0.1:43117"],
    ["a port out of range", "tolvanex://localhost/?port=70000", false, "http://127.0.0.1:8791"],
    ["a port that is no number", "tolvanex://localhost/?port=80a", false, "http://127.0.0.1:8791"],
    ["a page the service serves", "http://127.0.0.1:40123/", false, "http://127.0.0.1:40123"],
    ["a page the service serves by name", "http://localhost:40123/?port=9", false, "http://localhost:40123"],
    ["the dev server", "http://127.0.0.1:5173/?port=9", true, "http://127.0.0.1:8791"],
  ])("%s", (_, address, dev, expected) => {
    expect(serviceOrigin(page(address), dev)).toBe(expected);
  });
});
