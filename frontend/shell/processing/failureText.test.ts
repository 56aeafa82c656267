import { PLAIN_FAILURE, failureAlert, failureReason, retryMayHelp } from "./failureText";

describe("failureReason", () => {
  it.each<[string, unknown, string]>([
    ["keeps the worker's sentence, ending it with a full stop", new Error("PDF 2 is protected by a password; remove the password first"), "PDF 2 is protected by a password; remove the password first."],
    ["keeps a text that already ends a sentence", new Error("The image is too large."), "The image is too large."],
    ["keeps a leading file name as it is", "c.png: improper image header", "c.png: improper image header."],
    ["replaces a temporary path", new Error("unable to open image '/tmp/magick-12345abc': No such file"), PLAIN_FAILURE],
    ["replaces a JSON parser's text", new Error("[json.exception.type_error.302] type must be number, but is string"), PLAIN_FAILURE],
    ["replaces an engine location", new Error("improper image header `x.jpg' @ error/jpeg.c/ReadJPEGImage/1104"), PLAIN_FAILURE],
    ["replaces a C++ type name", new Error("std::bad_alloc"), PLAIN_FAILURE],
    ["replaces a qualified library name", new Error("Magick::ErrorCorruptImage thrown"), PLAIN_FAILURE],
    ["replaces a qpdf exception name", new Error("QPDFExc: object 5 0 not found"), PLAIN_FAILURE],
    ["replaces the engine's delegate wording", new Error("no encode delegate for this image format `CR2'"), PLAIN_FAILURE],
    ["replaces an empty text", new Error(""), PLAIN_FAILURE],
    ["replaces something that is no error at all", { code: 3 }, PLAIN_FAILURE],
  ])("%s", (_label, error, expected) => {
    expect(failureReason(error)).toBe(expected);
  });

  it("uses the caller's stand-in for a text that is none", () => {
    expect(failureReason(new Error("std::bad_alloc"), "")).toBe("");
  });
});

describe("failureAlert", () => {
  it.each<[string, string, boolean]>([
    ["PDF 2 is protected by a password; remove the password first", "Failed to merge PDFs.\n\nPDF 2 is protected by a password; remove the password first.", false],
    ["The file is damaged", "Failed to merge PDFs.\n\nThe file is damaged.", false],
    ["Unsupported image type: TIFF", "Failed to merge PDFs.\n\nUnsupported image type: TIFF.", false],
    ["The image is too large: 40000 × 40000 pixels is more than 256 megapixels", "Failed to merge PDFs.\n\nThe image is too large: 40000 × 40000 pixels is more than 256 megapixels.", false],
    ["std::bad_alloc", `Failed to merge PDFs.\n\n${PLAIN_FAILURE}`, false],
    ["The processing worker stopped unexpectedly", "Failed to merge PDFs. Please try again.", true],
    ["The processing worker did not respond for 120 seconds and was stopped", "Failed to merge PDFs. Please try again.", true],
    ["The image engine stopped: time limit exceeded (Operation canceled)", "Failed to merge PDFs. Please try again.", true],
    ["plugin:pdf|merge failed (500)", "Failed to merge PDFs. Please try again.", true],
  ])("%s", (reason, expected, retry) => {
    const error = new Error(reason);
    expect(retryMayHelp(error)).toBe(retry);
    expect(failureAlert("Failed to merge PDFs. Please try again.", error)).toBe(expected);
  });

  it("keeps a tool text that invites no retry as it is", () => {
    expect(failureAlert("Failed to remove password. The password may be incorrect.", new Error("Incorrect password"))).toBe(
      "Failed to remove password. The password may be incorrect.\n\nIncorrect password.",
    );
  });
});
