import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { deferred } from "../../testing/deferred";
import { fakeHostForEachTest, hostOutput } from "../../testing/fakeHost";
import { saveFirstOutput } from "../saving/saveFirstOutput";
import { onSaved } from "../saving/savedNotices";
import { IndexPage } from "../workspace/IndexPage";
import { heldOutputIds, releaseHeldOutputs, releaseOutputs, runProcessing } from "./runProcessing";

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../ipc", async (original) => ({ ...(await original<object>()), invoke: host.invoke }));

// A view that runs one command when shown and keeps its output, as Compress PDF keeps its
// result, without releasing it itself.
vi.mock("../workspace/toolViews", async () => {
  const { useEffect } = await import("react");
  const { runProcessing: run } = await import("./runProcessing");
  function KeepingView() {
    useEffect(() => {
      void run("plugin:pdf|compress", {}, []);
    }, []);
    return <div data-testid="tool-view">keeping</div>;
  }
  return { toolViewFor: () => KeepingView };
});

const fake = fakeHostForEachTest(host, (h) => {
  let n = 0;
  h.handlers["plugin:pdf|compress"] = () => ({ outputs: [hostOutput(`kept-${++n}.pdf`)] });
  h.handlers["plugin:pdf|split"] = () => ({ outputs: [hostOutput("a.pdf"), hostOutput("b.pdf")] });
});

afterEach(async () => {
  await releaseHeldOutputs();
});

const pdf = (name: string) => new File(["%PDF"], name, { type: "application/pdf" });

describe("saving in the call", () => {
  test("asks the host to save, holds nothing and names what was written", async () => {
    const announced: string[] = [];
    const stop = onSaved((names) => announced.push(...names));
    fake.handlers["plugin:pdf|split"] = ({ args }) => ({
      outputs: [{ name: args.save ? "a (1).pdf" : "a.pdf", mediaType: "application/pdf", size: 3, saved: true }],
    });
    const reply = await runProcessing("plugin:pdf|split", { mode: "pages" }, [], { save: true });
    stop();
    expect(fake.callsOf("plugin:pdf|split")[0].args).toEqual({ mode: "pages", save: true });
    expect(reply.saved).toEqual(["a (1).pdf"]);
    expect(reply.outputs).toEqual([]);
    expect(heldOutputIds()).toEqual([]);
    expect(announced).toEqual(["a (1).pdf"]);
  });
});

describe("held outputs", () => {
  test("what a view still holds is released once, and what it released itself is not released again", async () => {
    const { outputs } = await runProcessing("plugin:pdf|split", {}, []);
    expect(heldOutputIds()).toEqual(["out-a.pdf", "out-b.pdf"]);
    await releaseOutputs([outputs[0]]);
    await releaseHeldOutputs();
    await releaseHeldOutputs();
    expect(fake.released).toEqual(["out-a.pdf", "out-b.pdf"]);
    expect(heldOutputIds()).toEqual([]);
  });

  test("a save under way keeps its output when the workspace is left, and frees it when it ends", async () => {
    const save = deferred<{ name: string }>();
    fake.handlers["plugin:processing|save"] = () => save.promise;
    const { outputs } = await runProcessing("plugin:pdf|split", {}, []);
    const saving = saveFirstOutput(outputs);
    await releaseHeldOutputs();
    expect(fake.released).toEqual([]);
    save.resolve({ name: "a.pdf" });
    await expect(saving).resolves.toMatchObject({ savedName: "a.pdf" });
    // The saved output goes with its save; the other is released.
    expect(fake.callsOf("plugin:processing|save")[0].args).toEqual({ id: "out-a.pdf", release: true });
    await vi.waitFor(() => expect(fake.released).toEqual(["out-b.pdf"]));
  });
});

describe("leaving a workspace", () => {
  test("← Back and a new selection release what the views held in the host", async () => {
    render(<IndexPage />);
    await userEvent.upload(screen.getByTestId("file-chooser"), [pdf("a.pdf")]);
    await vi.waitFor(() => expect(heldOutputIds()).toEqual(["out-kept-1.pdf"]));
    await userEvent.click(screen.getByRole("button", { name: "← Back" }));
    await vi.waitFor(() => expect(fake.released).toEqual(["out-kept-1.pdf"]));

    await userEvent.upload(screen.getByTestId("file-chooser"), [pdf("b.pdf")]);
    await vi.waitFor(() => expect(heldOutputIds()).toEqual(["out-kept-2.pdf"]));
  });
});
