import { beforeEach, describe, expect, it } from "vitest";
import { resetWorkspace, resultsHeight } from "../state";
import {
  dragResultsTo,
  largestResultsHeight,
  resetResultsHeight,
  resultsHeightAt,
  sidebarWidthAt,
  stepResultsHeight,
} from "./layout";

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
});

describe("sidebar width", () => {
  it.each([
    [100, 220],
    [220, 220],
    [431, 431],
    [650, 650],
    [900, 650],
  ])("a pointer at x = %i gives %i px", (x, width) => {
    expect(sidebarWidthAt(x)).toBe(width);
  });
});

describe("results height", () => {
  it.each([
    [600, 351],
    [300, 120],
    [100, 120],
  ])("a content region %i px high allows at most %i px", (height, largest) => {
    expect(largestResultsHeight(height)).toBe(largest);
  });

  // Content region from y = 56 to y = 656 (600 px high).
  it.each([
    ["pointer near the bottom", 600, 120],
    ["pointer in the middle", 356, 261],
    ["pointer near the top", 100, 351],
  ])("%s", (_case, pointerY, height) => {
    expect(resultsHeightAt(pointerY, 600, 656)).toBe(height);
  });

  it("drags, then resets to 300 and stores it", () => {
    dragResultsTo(356, 600, 656);
    expect(resultsHeight.value).toBe(261);
    resetResultsHeight();
    expect(resultsHeight.value).toBe(300);
    expect(localStorage.getItem("tolvanex-db.results-height")).toBe("300");
  });

  it("a key step makes it taller or shorter within the limits of the content region, and stores it", () => {
    stepResultsHeight(1, 600);
    expect([resultsHeight.value, localStorage.getItem("tolvanex-db.results-height")]).toEqual([316, "316"]);
    stepResultsHeight(1, 600);
    stepResultsHeight(1, 600);
    stepResultsHeight(1, 600);
    expect(resultsHeight.value).toBe(351);
    stepResultsHeight(-1, 300);
    expect([resultsHeight.value, localStorage.getItem("tolvanex-db.results-height")]).toEqual([120, "120"]);
  });
});
