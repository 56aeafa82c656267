import { formatTransferSize } from "./formatTransferSize";

describe("formatTransferSize", () => {
  it.each([
    [0, "0 B"],
    [1, "1.0 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [3072, "3.0 KB"],
    [10485760, "10.0 MB"],
    [1024 ** 5 * 2, "2.0 PB"],
  ])("%d bytes reads %s", (bytes, expected) => {
    expect(formatTransferSize(bytes)).toBe(expected);
  });
});
