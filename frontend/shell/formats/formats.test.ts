import { batchFormats, editorFormats, formatFromMediaType, formatLabel, isWritable } from "./formats";

describe("formatFromMediaType", () => {
  it.each([
    ["image/png", "png"],
    ["image/jpg", "jpeg"],
    ["image/x-tiff", "tiff"],
    ["image/svg+xml", "svg"],
    ["image/vnd.adobe.photoshop", "psd"],
    // Not in the table.
    ["image/heif", "jpeg"],
    ["", "jpeg"],
    ["toString", "jpeg"],
    // Camera raw inputs map to formats that cannot be written, so the editor starts at JPEG.
    ["image/x-canon-cr2", "jpeg"],
    ["image/x-adobe-dng", "jpeg"],
  ])("%j starts as %s", (mediaType, expected) => {
    expect(formatFromMediaType(mediaType)).toBe(expected);
  });
});

describe("the generated lists", () => {
  it("offer the camera raw formats only as not writable, with the reason", () => {
    for (const format of editorFormats) {
      expect(isWritable(editorFormats, format.value)).toBe(format.category !== "RAW");
      expect(format.notWritableReason).toBe(
        format.category === "RAW" ? "Camera RAW formats can be read but not written" : undefined,
      );
    }
  });

  it("label a value by its list, and an unknown one as Select Format", () => {
    expect(formatLabel(batchFormats, "webp")).toBe("WebP");
    expect(formatLabel(batchFormats, "svg")).toBe("Select Format");
  });
});
