import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/deferred";
import { fakeHostForEachTest, hostOutput, pdfFile, type HostRequest } from "../testing/fakeHost";
import * as ipc from "../shell/ipc";
import { OrganisePagesTool, organiseCall } from "./OrganisePagesTool";
import { initialState, insertPages, moveSelectionTo, choose } from "./pages/organiserState";

vi.mock("../shell/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell/ipc")>()),
  invoke: vi.fn(),
  isDesktopShell: vi.fn(),
}));

// Page counts by file name; each thumbnail call sends one payload per page, then the count.
const documents: Record<string, number> = { "report.pdf": 4, "cover.pdf": 2 };
function thumbnails({ args, files, progress }: HostRequest) {
  const pageCount = documents[files[0].name] ?? 3;
  for (let page = 1; page <= pageCount; page++)
    progress({ page, pageCount, width: 595, height: 842, rotation: 0, image: `data:image/jpeg;base64,${files[0].name}${page}` });
  return { result: { pageCount }, args };
}

const host = fakeHostForEachTest(ipc, (h) => {
  h.handlers["plugin:pdf|thumbnails"] = thumbnails;
  h.handlers["plugin:pdf|organise"] = ({ args }) => ({
    result: { pageCount: 1 },
    outputs: [hostOutput(`report-${String(args.naming)}.pdf`)],
  });
});

const options = () => screen.getAllByRole("option");
const selectedPlaces = () =>
  options().flatMap((o) => (o.getAttribute("aria-selected") === "true" ? [Number(o.dataset.place)] : []));
const organiseArgs = () => host.callsOf("plugin:pdf|organise").map((c) => ({ plan: c.args.plan, naming: c.args.naming }));

async function opened(file = pdfFile("report.pdf")) {
  render(<OrganisePagesTool file={file} />);
  await vi.waitFor(() => expect(options()).toHaveLength(documents[file.name] ?? 3));
  await vi.waitFor(() => expect(screen.getByRole("listbox").querySelectorAll("img")).toHaveLength(options().length));
}

describe("OrganisePagesTool", () => {
  it("fills the grid as thumbnails arrive and shows each page's number", async () => {
    const reply = deferred<unknown>();
    let call: HostRequest | undefined;
    host.handlers["plugin:pdf|thumbnails"] = (c) => {
      call = c;
      return reply.promise;
    };
    render(<OrganisePagesTool file={pdfFile("report.pdf")} />);
    expect(screen.getByText("Loading pages...")).toBeInTheDocument();
    await vi.waitFor(() => expect(call).toBeDefined());
    act(() => call!.progress({ page: 1, pageCount: 4, width: 595, height: 842, rotation: 0, image: "data:image/jpeg;base64,AA" }));
    await vi.waitFor(() => expect(options()).toHaveLength(4));
    expect(screen.getByRole("listbox").querySelectorAll("img")).toHaveLength(1);
    expect(screen.getByText(/thumbnails 1 of 4/)).toBeInTheDocument();
    expect(options().map((o) => o.textContent)).toEqual(["1", "2", "3", "4"]);
    await act(async () => reply.resolve({ result: { pageCount: 4 } }));
    expect(screen.queryByText(/thumbnails/)).not.toBeInTheDocument();
    expect(call!.args).toMatchObject({ width: 160, pages: "" });
  });

  it("draws only the rows in view of a document of thousands of pages, and follows the focus", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|thumbnails"] = ({ progress }) => {
      progress({ page: 1, pageCount: 5000, width: 595, height: 842, rotation: 0, image: "data:image/jpeg;base64,AA" });
      return { result: { pageCount: 5000 } };
    };
    render(<OrganisePagesTool file={pdfFile("manual.pdf")} />);
    await screen.findByText("5000 pages");
    const drawn = options().length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(100);
    const grid = screen.getByRole("listbox");
    grid.focus();
    await user.keyboard("{End}");
    expect(grid.getAttribute("aria-activedescendant")).toMatch(/-page-4999$/);
    // jsdom does not scroll; the scroll the grid asked for arrives as the browser sends it.
    const asked = grid.scrollTop;
    expect(asked).toBeGreaterThan(100000);
    fireEvent.scroll(grid, { target: { scrollTop: asked } });
    const last = options().find((o) => o.dataset.place === "5000");
    expect(last?.id).toBe(grid.getAttribute("aria-activedescendant"));
    expect(options().length).toBeLessThan(100);
  });

  it("selects by click, Ctrl-click and Shift-click and by All / Odd / Even / None", async () => {
    const user = userEvent.setup();
    await opened();
    await user.click(options()[1]);
    expect(selectedPlaces()).toEqual([2]);
    await user.keyboard("{Shift>}");
    await user.click(options()[3]);
    await user.keyboard("{/Shift}");
    expect(selectedPlaces()).toEqual([2, 3, 4]);
    await user.keyboard("{Control>}");
    await user.click(options()[2]);
    await user.keyboard("{/Control}");
    expect(selectedPlaces()).toEqual([2, 4]);
    expect(screen.getByText("4 pages · 2 selected")).toBeInTheDocument();
    for (const [choice, places] of [["Odd", [1, 3]], ["Even", [2, 4]], ["All", [1, 2, 3, 4]], ["None", []]] as const) {
      await user.click(screen.getByRole("button", { name: choice }));
      expect(selectedPlaces()).toEqual(places);
    }
  });

  it("turns, duplicates, deletes, undoes and redoes with the buttons and saves the plan", async () => {
    const user = userEvent.setup();
    await opened();
    expect(screen.getByRole("button", { name: "Rotate right" })).toBeDisabled();
    await user.click(options()[0]);
    await user.click(screen.getByRole("button", { name: "Rotate right" }));
    expect(options()[0]).toHaveAccessibleName("Page 1, turned 90°");
    expect(options()[0].querySelector("img")?.style.transform).toBe("rotate(90deg)");
    await user.click(screen.getByRole("button", { name: "Duplicate" }));
    await user.click(screen.getByRole("button", { name: "Rotate left" }));
    await user.click(options()[3]);
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(options()).toHaveLength(4);
    await user.click(screen.getByRole("button", { name: "Undo" }));
    await user.click(screen.getByRole("button", { name: "Undo" }));
    await user.click(screen.getByRole("button", { name: "Redo" }));
    await user.click(screen.getByRole("button", { name: "Save as PDF" }));
    await vi.waitFor(() => expect(host.savedNames()).toEqual(["report-organised.pdf"]));
    expect(organiseArgs()).toEqual([{ plan: "0:1:90,0:1,0:2,0:3,0:4", naming: "organised" }]);
    expect(host.callsOf("plugin:pdf|organise")[0].fileNames).toEqual(["report.pdf"]);
  });

  it("answers the keyboard: arrows, Space, Shift+arrows, Alt+arrows, Delete and Ctrl+Z", async () => {
    const user = userEvent.setup();
    await opened();
    screen.getByRole("listbox").focus();
    await user.keyboard("{ArrowRight}{ArrowRight}{ }");
    expect(selectedPlaces()).toEqual([3]);
    expect(screen.getByRole("listbox")).toHaveAttribute("aria-activedescendant", options()[2].id);
    await user.keyboard("{Alt>}{ArrowLeft}{ArrowLeft}{/Alt}");
    await user.keyboard("{Shift>}{ArrowRight}{/Shift}");
    expect(selectedPlaces()).toEqual([1, 2]);
    await user.keyboard("{Delete}");
    expect(options()).toHaveLength(2);
    await user.keyboard("{Control>}z{/Control}");
    expect(options()).toHaveLength(4);
    await user.keyboard("{Control>}{Shift>}z{/Shift}{/Control}{Control>}z{/Control}");
    await user.click(screen.getByRole("button", { name: "Save as PDF" }));
    await vi.waitFor(() => expect(organiseArgs()).toEqual([{ plan: "0:3,0:1,0:2,0:4", naming: "organised" }]));
  });

  it("reorders by dragging: the selection goes to the gap under the pointer", async () => {
    await opened();
    const third = options()[2];
    fireEvent.click(third);
    fireEvent.pointerDown(third, { button: 0, clientX: 300, clientY: 50 });
    // Not yet a drag: a press that barely moves.
    fireEvent.pointerMove(window, { clientX: 302, clientY: 51 });
    expect(document.querySelector(".page-grid__drop")).toBeNull();
    // The grid's content starts at the window's corner here (nothing is laid out); the
    // first gap of the first row is at x = 0.
    fireEvent.pointerMove(window, { clientX: 4, clientY: 40 });
    expect(document.querySelector(".page-grid__drop")).not.toBeNull();
    fireEvent.pointerUp(window, { clientX: 4, clientY: 40 });
    fireEvent.click(options()[0]);
    expect(options().map((o) => o.dataset.pageId)).toEqual(["2", "0", "1", "3"]);
    // The click the release sends is the drop's own, not a new selection.
    expect(selectedPlaces()).toEqual([1]);
  });

  it("extracts only the selection, and only when there is one", async () => {
    const user = userEvent.setup();
    await opened();
    expect(screen.getByRole("button", { name: /Extract selected/ })).toBeDisabled();
    await user.click(options()[3]);
    await user.keyboard("{Control>}");
    await user.click(options()[1]);
    await user.keyboard("{/Control}");
    await user.click(screen.getByRole("button", { name: /Extract selected/ }));
    await vi.waitFor(() => expect(host.savedNames()).toEqual(["report-extracted.pdf"]));
    expect(organiseArgs()).toEqual([{ plan: "0:2,0:4", naming: "extracted" }]);
  });

  it("inserts another PDF's pages after the selection and sends that file second", async () => {
    const user = userEvent.setup();
    await opened();
    await user.click(options()[0]);
    await user.upload(screen.getByTestId("organise-insert-chooser"), pdfFile("cover.pdf"));
    await vi.waitFor(() => expect(options()).toHaveLength(6));
    expect(selectedPlaces()).toEqual([2, 3]);
    expect(options()[1]).toHaveAccessibleName("Page 2, page 1 of cover.pdf");
    await vi.waitFor(() => expect(screen.getByRole("listbox").querySelectorAll("img")).toHaveLength(6));
    await user.click(screen.getByRole("button", { name: /Extract selected/ }));
    await vi.waitFor(() => expect(organiseArgs()).toHaveLength(1));
    // Only the inserted file's pages: the document still goes first.
    expect(organiseArgs()[0].plan).toBe("1:1,1:2");
    expect(host.callsOf("plugin:pdf|organise")[0].fileNames).toEqual(["report.pdf", "cover.pdf"]);
  });

  it("asks for the password of a protected PDF and uses it for the thumbnails and the save", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|thumbnails"] = (request) => {
      if (request.args.password === "pw") return thumbnails(request);
      throw new ipc.HostError(request.args.password ? "Incorrect password" : "The PDF is protected by a password", "password");
    };
    render(<OrganisePagesTool file={pdfFile("locked.pdf")} />);
    expect(await screen.findByText("locked.pdf is password protected")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Open PDF" })).toBeDisabled();
    await user.type(screen.getByLabelText("Password"), "nope{Enter}");
    expect(await screen.findByText("Incorrect password")).toBeInTheDocument();
    await user.clear(screen.getByLabelText("Password"));
    await user.type(screen.getByLabelText("Password"), "pw");
    await user.click(screen.getByRole("button", { name: "Open PDF" }));
    await vi.waitFor(() => expect(options()).toHaveLength(3));
    await user.click(screen.getByRole("button", { name: "Save as PDF" }));
    await vi.waitFor(() => expect(host.callsOf("plugin:pdf|organise")).toHaveLength(1));
    expect(host.callsOf("plugin:pdf|organise")[0].args.password).toBe("pw");
  });

  it("shows why pages cannot be shown, why a save failed, and the empty grid after deleting all", async () => {
    const user = userEvent.setup();
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers["plugin:pdf|thumbnails"] = () => {
      throw new Error("This PDF tool is not available in this build");
    };
    const { unmount } = render(<OrganisePagesTool file={pdfFile("other.pdf")} />);
    expect(await screen.findByText("Failed to load PDF pages")).toBeInTheDocument();
    expect(screen.getByText("This PDF tool is not available in this build.")).toBeInTheDocument();
    unmount();

    host.handlers["plugin:pdf|thumbnails"] = thumbnails;
    host.handlers["plugin:pdf|organise"] = () => {
      throw new Error("Page 3 of the document cannot be read");
    };
    await opened();
    await user.click(screen.getByRole("button", { name: "Save as PDF" }));
    const box = await screen.findByRole("alert");
    expect(within(box).getByText("Failed to save PDF")).toBeInTheDocument();
    expect(within(box).getByText("Page 3 of the document cannot be read.")).toBeInTheDocument();
    expect(host.saved).toEqual([]);
    await user.click(screen.getByRole("button", { name: "All" }));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.getByText(/No pages left/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Save as PDF" })).toBeDisabled();
  });
});

describe("organiseCall", () => {
  it("sends only the files the pages use, renumbered, with the document first", () => {
    const sources = [pdfFile("doc.pdf"), pdfFile("a.pdf"), pdfFile("b.pdf")];
    let state = insertPages(insertPages(initialState(2), 1, 1, 2), 2, 1, 0);
    state = moveSelectionTo(state, 3);
    const { files, plan } = organiseCall(sources, state.pages.filter((p) => p.source !== 1));
    expect(files.map((f) => f.name)).toEqual(["doc.pdf", "b.pdf"]);
    expect(plan).toBe("0:1,0:2,1:1");
    expect(organiseCall(sources, choose(state, "all").pages).files).toHaveLength(3);
  });
});
