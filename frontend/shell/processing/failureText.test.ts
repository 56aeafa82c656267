import type { FailureKind } from "../generated/failureKinds";
import { HostError } from "../ipc";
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
  it.each<[string, FailureKind | "transport" | undefined, string, boolean]>([
    ["PDF 2 is protected by a password; remove the password first", "password", "Failed to merge PDFs.\n\nPDF 2 is protected by a password; remove the password first.", false],
    ["The file is damaged", "input", "Failed to merge PDFs.\n\nThe file is damaged.", false],
    ["The image is too large: 40000 × 40000 pixels is more than 256 megapixels", "limit", "Failed to merge PDFs.\n\nThe image is too large: 40000 × 40000 pixels is more than 256 megapixels.", false],
    ["std::bad_alloc", "input", `Failed to merge PDFs.\n\n${PLAIN_FAILURE}`, false],
    ["\"ranges\" must be a text", "usage", "Failed to merge PDFs.\n\n\"ranges\" must be a text.", false],
    ["The processing worker stopped unexpectedly", "internal", "Failed to merge PDFs. Please try again.", true],
    ["The processing took longer than 10 minutes and was stopped", "deadline", "Failed to merge PDFs. Please try again.", true],
    ["Failed to fetch", "transport", "Failed to merge PDFs. Please try again.", true],
    // The kind decides, not the words: a reworded sentence behaves the same.
    ["The worker went away", "internal", "Failed to merge PDFs. Please try again.", true],
    ["The processing worker stopped unexpectedly", "input", "Failed to merge PDFs.\n\nThe processing worker stopped unexpectedly.", false],
    ["plugin:window|close not allowed by ACL", undefined, "Failed to merge PDFs.\n\nplugin:window|close not allowed by ACL.", false],
  ])("%s (%s)", (reason, kind, expected, retry) => {
    const error = new HostError(reason, kind);
    expect(retryMayHelp(error)).toBe(retry);
    expect(failureAlert("Failed to merge PDFs. Please try again.", error)).toBe(expected);
  });

  it("offers no retry for an error that is not the host's", () => {
    expect(retryMayHelp(new Error("The processing worker stopped unexpectedly"))).toBe(false);
  });

  it("keeps a tool text that invites no retry as it is", () => {
    expect(failureAlert("Failed to remove password. The password may be incorrect.", new Error("Incorrect password"))).toBe(
      "Failed to remove password. The password may be incorrect.\n\nIncorrect password.",
    );
  });
});
