import { describe, expect, it } from "vitest";
import { pageRangeProblem, pagesChosen, parsePageRanges, rangeText } from "./pageRanges";

describe("parsePageRanges", () => {
  it.each([
    ["1-3, 5, 8-", 10, [[1, 3], [5, 5], [8, 10]]],
    ["-3", 8, [[1, 3]]],
    ["all", 4, [[1, 4]]],
    ["ALL", 2, [[1, 2]]],
    [" 2 ,4 - 6, ", 8, [[2, 2], [4, 6]]],
    ["7,1-2", 8, [[7, 7], [1, 2]]],
    ["3–5", 5, [[3, 5]]],
    ["8", 8, [[8, 8]]],
  ])("reads %j of %i pages", (text, count, expected) => {
    expect(parsePageRanges(text, count).map(({ first, last }) => [first, last])).toEqual(expected);
  });

  it("leaves open ends open without a page count", () => {
    expect(parsePageRanges("4-", null)).toEqual([{ first: 4, last: Infinity }]);
    expect(parsePageRanges("900", null)).toEqual([{ first: 900, last: 900 }]);
  });

  it.each([
    ["9", 8, "Page 9 does not exist: the document has 8 pages"],
    ["2-9", 8, "Page 9 does not exist: the document has 8 pages"],
    ["12-", 8, "Page 12 does not exist: the document has 8 pages"],
    ["2", 1, "Page 2 does not exist: the document has 1 page"],
    ["", 8, "The page range is empty"],
    [" , ,", 8, "The page range is empty"],
    ["5-3", 8, '"5-3" is reversed: write 3-5'],
    ["1-4, 3-6", 8, "Pages 3-4 are chosen twice"],
    ["2, 1-3", 8, "Page 2 is chosen twice"],
    ["1-2, all", 8, "Pages 1-2 are chosen twice"],
    ["x", 8, '"x" is not a page number or range'],
    ["0", 8, '"0" is not a page number or range'],
    ["-", 8, '"-" is not a page number or range'],
    ["1-2-3", 8, '"1-2-3" is not a page number or range'],
    ["3.5", 8, '"3.5" is not a page number or range'],
  ])("refuses %j of %i pages with its sentence", (text, count, sentence) => {
    expect(() => parsePageRanges(text, count)).toThrow(sentence);
    expect(pageRangeProblem(text, count)).toBe(sentence);
  });

  it("takes an empty field as every page where the field means that", () => {
    expect(pageRangeProblem("  ", 3, { emptyMeansAll: true })).toBeNull();
    expect(pageRangeProblem("  ", 3)).toBe("The page range is empty");
  });

  it("writes spans back and counts their pages", () => {
    const spans = parsePageRanges("1-3, 5, 8-", 12);
    expect(rangeText(spans)).toBe("1-3, 5, 8-12");
    expect(pagesChosen(spans)).toBe(9);
  });
});
