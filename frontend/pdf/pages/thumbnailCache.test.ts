import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { fakeHostForEachTest, pdfFile } from "../../testing/fakeHost";
import * as ipc from "../../shell/ipc";
import { forgetThumbnails, isPasswordFailure, thumbnailsOf, useThumbnails } from "./thumbnailCache";

vi.mock("../../shell/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell/ipc")>()),
  invoke: vi.fn(),
  isDesktopShell: vi.fn(),
}));

const host = fakeHostForEachTest(ipc, (h) => {
  forgetThumbnails();
  h.handlers["plugin:pdf|thumbnails"] = ({ progress }) => {
    for (let page = 1; page <= 3; page++)
      progress({ page, pageCount: 3, width: 595, height: 842, rotation: 0, image: `data:image/jpeg;base64,${page}` });
    return { result: { pageCount: 3 } };
  };
});
const thumbnailCalls = () => host.callsOf("plugin:pdf|thumbnails");

describe("thumbnail cache", () => {
  it("shares one set per file and page choice, and asks again only after a failure", async () => {
    const file = pdfFile("a.pdf");
    const first = thumbnailsOf(file);
    expect(thumbnailsOf(file)).toBe(first);
    expect(await first.counted).toBe(3);
    expect(first.thumbs.map((t) => t?.page)).toEqual([1, 2, 3]);
    expect(thumbnailsOf(file, { pages: "1", width: 96 })).not.toBe(first);

    host.handlers["plugin:pdf|thumbnails"] = () => {
      throw new ipc.HostError("The PDF is protected by a password", "password");
    };
    const locked = pdfFile("locked.pdf");
    const failed = thumbnailsOf(locked);
    await expect(failed.counted).rejects.toThrow("protected by a password");
    expect(isPasswordFailure(failed.error)).toBe(true);
    const again = thumbnailsOf(locked, { password: "pw" });
    expect(again).not.toBe(failed);
    await vi.waitFor(() => expect(thumbnailCalls()).toHaveLength(4));
    expect(thumbnailCalls()[3].args).toMatchObject({ password: "pw" });
  });

  it("lets the oldest files go beyond eight", async () => {
    const files = Array.from({ length: 9 }, (_, i) => pdfFile(`f${i}.pdf`));
    const sets = files.map((file) => thumbnailsOf(file));
    await Promise.all(sets.map((set) => set.counted));
    expect(thumbnailsOf(files[8])).toBe(sets[8]);
    expect(thumbnailsOf(files[1])).toBe(sets[1]);
    expect(thumbnailsOf(files[0])).not.toBe(sets[0]);
  });

  it("re-renders its view as pages arrive", async () => {
    const file = pdfFile("b.pdf");
    const { result } = renderHook(() => useThumbnails(file));
    await vi.waitFor(() => expect(result.current?.done).toBe(true));
    expect(result.current?.thumbs.filter(Boolean)).toHaveLength(3);
    const { result: none } = renderHook(() => useThumbnails(null));
    expect(none.current).toBeNull();
    await act(async () => {});
  });
});

describe("isPasswordFailure", () => {
  it.each([
    [new ipc.HostError("The PDF is protected by a password", "password"), true],
    [new ipc.HostError("Incorrect password", "password"), true],
    [new ipc.HostError("The PDF is damaged", "input"), false],
    [new Error("protected by a password"), false],
  ])("%s → %s", (error, expected) => {
    expect(isPasswordFailure(error)).toBe(expected);
  });
});
