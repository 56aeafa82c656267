import { fakeHostForEachTest } from "../../testing/fakeHost";
import { revealSavedFile, revealSavedFiles } from "./revealSavedFile";

vi.mock("../ipc", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../ipc")>();
  return { ...actual, invoke: vi.fn() };
});

const host = fakeHostForEachTest(await import("../ipc"));

describe("revealSavedFile", () => {
  it("asks the host to reveal the saved name, and passes its refusal on", async () => {
    host.handlers["plugin:opener|reveal_item_in_dir"] = ({ args }) => {
      if (args.name !== "a (1).png") throw new Error(`Cannot show ${String(args.name)}: it is not a file this app saved`);
      return null;
    };
    await expect(revealSavedFile("a (1).png")).resolves.toBeUndefined();
    expect(host.callsOf("plugin:opener|reveal_item_in_dir").map((c) => c.args)).toEqual([{ name: "a (1).png" }]);
    await expect(revealSavedFile("other.png")).rejects.toThrow("Cannot show other.png: it is not a file this app saved");
  });

  it("names several saved files in one call", async () => {
    host.handlers["plugin:opener|reveal_item_in_dir"] = () => null;
    await revealSavedFiles(["a.webp", "b (1).webp"]);
    expect(host.callsOf("plugin:opener|reveal_item_in_dir").map((c) => c.args)).toEqual([{ names: ["a.webp", "b (1).webp"] }]);
  });
});
