// The naming cases are shared with the core's test (core/output/naming_test.cpp).
import namingCases from "../../../core/output/naming_cases.json";
import { baseName, outputFileName, sanitizeFileName } from "./fileNames";
import { formatFileSize } from "./formatFileSize";

describe("outputFileName", () => {
  it.each(namingCases.outputFileName)("$input + $extension + $suffix gives $expected", (c) => {
    expect(outputFileName(c.input, c.extension, c.suffix)).toBe(c.expected);
  });

  it("defaults to no suffix", () => {
    expect(outputFileName("photo.png", "gif")).toBe("photo.gif");
  });
});

describe("baseName", () => {
  it.each(namingCases.baseName)("$name gives $expected", (c) => {
    expect(baseName(c.name)).toBe(c.expected);
  });
});

describe("sanitizeFileName", () => {
  it.each(namingCases.sanitizeFileName)("$name gives $expected", (c) => {
    expect(sanitizeFileName(c.name)).toBe(c.expected);
  });
});

describe("formatFileSize", () => {
  it.each([
    [0, "0 Bytes"],
    [1, "1 Bytes"],
    [1023, "1023 Bytes"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [2590000, "2.47 MB"],
    [123456789, "117.74 MB"],
    [1073741824, "1 GB"],
  ])("%d bytes reads %s", (bytes, expected) => {
    expect(formatFileSize(bytes)).toBe(expected);
  });
});
