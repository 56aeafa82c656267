import {
  acceptFiles,
  classifyFile,
  MIXED_KINDS_MESSAGE,
  UNKNOWN_KIND_MESSAGE,
} from "./classifyFile";

const file = (name: string, type: string) => new File(["x"], name, { type });

describe("classifyFile", () => {
  it.each([
    ["photo.png", "image/png", "image"],
    ["photo.jpg", "image/jpg", "image"],
    ["photo.heic", "image/heic", "image"],
    ["photo.heif", "image/heif", "image"],
    ["drawing.svg", "", "image"],
    ["DRAWING.SVG", "text/plain", "image"],
    ["vector.svg", "image/svg+xml", "image"],
    ["doc.pdf", "application/pdf", "pdf"],
    // The image test comes first: a PDF named .svg counts as an image.
    ["odd.svg", "application/pdf", "image"],
    ["doc.pdf", "", "unknown"],
    ["favicon.ico", "image/x-icon", "unknown"],
    ["layers.psd", "image/vnd.adobe.photoshop", "unknown"],
    ["notes.txt", "text/plain", "unknown"],
  ])("%s (%j) is %s", (name, type, expected) => {
    expect(classifyFile(file(name, type))).toBe(expected);
  });
});

describe("acceptFiles", () => {
  const png = file("a.png", "image/png");
  const pdf = file("b.pdf", "application/pdf");
  const text = file("c.txt", "text/plain");

  it.each([
    ["PNG then text", [png, text], MIXED_KINDS_MESSAGE],
    ["text then PNG", [text, png], UNKNOWN_KIND_MESSAGE],
    ["PNG then PDF", [png, pdf], MIXED_KINDS_MESSAGE],
    ["PDF then PNG", [pdf, png], MIXED_KINDS_MESSAGE],
    ["an icon first", [file("i.ico", "image/x-icon")], UNKNOWN_KIND_MESSAGE],
  ])("refuses %s", (_label, files, message) => {
    expect(acceptFiles(files)).toEqual({ accepted: false, message });
  });

  it("ignores an empty selection without a message", () => {
    expect(acceptFiles([])).toEqual({ accepted: false });
  });

  it("keeps the delivered order of an accepted selection", () => {
    const files = [
      file("1.jpg", "image/jpeg"),
      file("2.jpg", "image/jpeg"),
      file("3.jpg", "image/jpeg"),
      file("4.heic", "image/heic"),
    ];
    expect(acceptFiles(files)).toEqual({ accepted: true, files, kind: "image" });
  });
});
