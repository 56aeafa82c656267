import { render, screen, waitFor } from "@testing-library/react";
import { deferred } from "../../testing/deferred";
import { fakeHost, type FakeHost } from "../../testing/fakeHost";
import { imageCommands, stubImageDecoding, testImage, type ObjectUrls } from "../../testing/imageHost";
import { PREVIEW_MAX_SIDE, useImagePreview } from "./useImagePreview";

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../../shell/ipc", async (original) => ({ ...(await original<object>()), invoke: host.invoke }));

let fake: FakeHost;
let urls: ObjectUrls;
beforeEach(() => {
  urls = stubImageDecoding();
  fake = fakeHost(host, imageCommands());
});

function Probe({ file }: { file: File }) {
  const preview = useImagePreview(file);
  if (preview.status === "ready") {
    return <img alt="shown" src={preview.src} data-rendition={preview.rendition} width={preview.width} height={preview.height} />;
  }
  return <p>{preview.status}</p>;
}

describe("useImagePreview", () => {
  test("an image the web view decodes is shown from the file itself, without the host", async () => {
    const file = testImage("photo.png", "image/png", { width: 640, height: 480 });
    const { unmount } = render(<Probe file={file} />);
    const image = await screen.findByAltText("shown");
    expect(image).toHaveAttribute("data-rendition", "original");
    expect(image).toHaveAttribute("width", "640");
    expect(urls.blobOf(image.getAttribute("src")!)).toBe(file);
    expect(fake.calls).toHaveLength(0);
    unmount();
    expect(urls.revoked).toContain(image.getAttribute("src"));
  });

  test("an image it cannot decode (HEIC) gets the host's rendition, whose output is released", async () => {
    const file = testImage("IMG_0001.HEIC", "image/heic", { width: 4032, height: 3024 }, { decodesInPage: false });
    const { unmount } = render(<Probe file={file} />);
    const image = await screen.findByAltText("shown");
    expect(image).toHaveAttribute("data-rendition", "host");
    expect(image).toHaveAttribute("width", String(PREVIEW_MAX_SIDE));
    const [call] = fake.callsOf("plugin:imaging|preview");
    expect(call.fileNames[0]).toBe("IMG_0001.HEIC");
    expect(call.args).toEqual({ maxWidth: PREVIEW_MAX_SIDE, maxHeight: PREVIEW_MAX_SIDE });
    expect(fake.callsOf("plugin:processing|read")[0].args).toEqual({ id: "out-1" });
    expect(fake.callsOf("plugin:processing|release")[0].args).toEqual({ ids: ["out-1"] });
    // The file's own URL is given up at once; the rendition's when the view goes.
    expect(urls.revoked).toContain(urls.created[0]);
    unmount();
    expect(urls.revoked).toContain(image.getAttribute("src"));
  });

  test("a rendition that arrives after the view went is released and never shown", async () => {
    const answer = deferred<unknown>();
    fake.handlers["plugin:imaging|preview"] = () => answer.promise;
    const file = testImage("scan.tiff", "image/tiff", { width: 100, height: 100 }, { decodesInPage: false });
    const { unmount } = render(<Probe file={file} />);
    await waitFor(() => expect(fake.callsOf("plugin:imaging|preview")).toHaveLength(1));
    unmount();
    answer.resolve({ result: {}, outputs: [{ id: "late", name: "scan-preview.png", mediaType: "image/png", size: 1 }] });
    await waitFor(() => expect(fake.callsOf("plugin:processing|release")[0]?.args).toEqual({ ids: ["late"] }));
    expect(fake.callsOf("plugin:processing|read")).toHaveLength(0);
  });

  test("an image neither can read fails", async () => {
    render(<Probe file={new File(["junk"], "junk.png", { type: "image/png" })} />);
    expect(await screen.findByText("failed")).toBeInTheDocument();
  });
});
