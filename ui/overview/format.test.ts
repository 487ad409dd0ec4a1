import { describe, expect, it } from "vitest";
import { formatBytes, formatCount, formatDateTime, numberOf, orDash } from "./format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, `${formatCount(1023)} B`],
    [1536, "1.5 KB"],
    [10240, "10 KB"],
    [15360, "15 KB"],
    [1048576, "1.0 MB"],
    [5 * 1024 ** 4, "5.0 TB"],
    [1024 ** 5, "1024 TB"],
    [-1, "—"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
    [null, "—"],
  ])("%s bytes → %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("numeric members that may arrive as text", () => {
  it.each([
    [12, 12],
    ["12", 12],
    ["", null],
    ["abc", null],
    [null, null],
    [undefined, null],
  ])("%j → %j", (value, number) => {
    expect(numberOf(value)).toBe(number);
  });
});

describe("formatDateTime and the dash", () => {
  it("writes a readable date in the es-MX form, shows unreadable text as is and absent as a dash", () => {
    const value = "2024-03-05T10:20:00Z";
    expect(formatDateTime(value)).toBe(new Date(value).toLocaleString("es-MX"));
    expect(formatDateTime("ayer por la tarde")).toBe("ayer por la tarde");
    expect(formatDateTime("")).toBe("—");
    expect(formatDateTime(null)).toBe("—");
    expect(orDash("InnoDB")).toBe("InnoDB");
    expect(orDash("")).toBe("—");
    expect(orDash(null)).toBe("—");
  });
});
