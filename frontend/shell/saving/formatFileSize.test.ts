import { formatFileSize } from "./formatFileSize";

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
