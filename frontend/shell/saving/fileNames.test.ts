import { baseName, outputFileName, sanitizeFileName } from "./fileNames";
import { formatFileSize } from "./formatFileSize";

describe("outputFileName", () => {
  it.each([
    ["My Photo (1).heic", "jpeg", "resized", "My_Photo__1_-resized.jpeg"],
    ["report.final.pdf", "pdf", "unlocked", "report.final-unlocked.pdf"],
    ["photo.png", "webp", "", "photo.webp"],
    ["scan", "png", "resized", "-resized.png"],
    ["Café.png", "png", "resized", "Caf_-resized.png"],
    // The whole joined name is sanitised, suffix and extension included.
    ["a.png", "jp g", "my suffix", "a-my_suffix.jp_g"],
    ["a.b.c.d", "x", "", "a.b.c.x"],
  ])("%s + %s + %s gives %s", (input, extension, suffix, expected) => {
    expect(outputFileName(input, extension, suffix)).toBe(expected);
  });

  it("defaults to no suffix", () => {
    expect(outputFileName("photo.png", "gif")).toBe("photo.gif");
  });
});

describe("baseName", () => {
  it.each([
    ["photo.png", "photo"],
    ["report.final.pdf", "report.final"],
    ["scan", ""],
    [".hidden", ""],
    ["trailing.", "trailing"],
  ])("%s gives %j", (name, expected) => {
    expect(baseName(name)).toBe(expected);
  });
});

describe("sanitizeFileName", () => {
  it("keeps ASCII letters, digits, dot, underscore and hyphen", () => {
    expect(sanitizeFileName("AZaz09._-")).toBe("AZaz09._-");
  });

  it("replaces path separators and spaces", () => {
    expect(sanitizeFileName("../etc/pass wd")).toBe(".._etc_pass_wd");
  });

  it("counts UTF-16 code units: a character outside the BMP becomes two underscores", () => {
    expect(sanitizeFileName("a😀b")).toBe("a__b");
    expect(sanitizeFileName("é")).toBe("_");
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
