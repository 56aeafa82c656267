import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/deferred";
import { fakeHostForEachTest, recordAlerts, hostOutput, pdfFile } from "../testing/fakeHost";
import * as ipc from "../shell/ipc";
import { RemovePasswordTool } from "./RemovePasswordTool";

vi.mock("../shell/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell/ipc")>()),
  invoke: vi.fn(),
  isDesktopShell: vi.fn(),
}));

let alerts: string[] = [];
const host = fakeHostForEachTest(ipc, (host) => {
  host.handlers["plugin:pdf|check_protection"] = () => ({ result: { protected: true } });
  alerts = recordAlerts();
});

const statement = () => pdfFile("Statement March.pdf");
const action = () => screen.getByRole("button", { name: /Remove Password & Download/ });

describe("RemovePasswordTool protection check", () => {
  it("shows the checking state, then the protected screen", async () => {
    const check = deferred<{ result: unknown }>();
    host.handlers["plugin:pdf|check_protection"] = () => check.promise;
    render(<RemovePasswordTool file={statement()} />);
    expect(screen.getByText("Remove PDF Password")).toBeInTheDocument();
    expect(screen.getByText("Checking PDF protection status...")).toBeInTheDocument();
    expect(screen.queryByLabelText("Password")).not.toBeInTheDocument();

    await act(async () => check.resolve({ result: { protected: true } }));
    expect(screen.getByText("Statement March.pdf")).toBeInTheDocument();
    expect(screen.getByText("✓ This PDF is password protected")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("Enter PDF password")).toBeInTheDocument();
    expect(screen.queryByText("Checking PDF protection status...")).not.toBeInTheDocument();
  });

  it.each([
    ["an unencrypted PDF", () => ({ result: { protected: false } }), false],
    [
      "a damaged file",
      () => {
        throw new Error("Failed to load PDF: not a PDF");
      },
      true,
    ],
  ])("shows the no-protection box for %s", async (_, handler, logged) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers["plugin:pdf|check_protection"] = handler;
    render(<RemovePasswordTool file={pdfFile("plain.pdf")} />);
    expect(await screen.findByText("No password protection detected")).toBeInTheDocument();
    expect(
      screen.getByText(
        "This PDF file is not password protected. You can use other PDF tools to process it.",
      ),
    ).toBeInTheDocument();
    expect(screen.queryByText("Remove PDF Password")).not.toBeInTheDocument();
    expect(screen.queryByPlaceholderText("Enter PDF password")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Remove Password/ })).not.toBeInTheDocument();
    // A file that could not be checked also says why.
    const reason = screen.queryByText("Failed to load PDF: not a PDF.");
    if (logged) {
      expect(reason).toBeInTheDocument();
      expect(log).toHaveBeenCalledWith(
        "Error checking protection:",
        expect.objectContaining({ message: "Failed to load PDF: not a PDF" }),
      );
    } else {
      expect(reason).not.toBeInTheDocument();
      expect(log).not.toHaveBeenCalled();
    }
  });
});

describe("RemovePasswordTool unlocking", () => {

  it("offers an owner-restricted PDF that opens without a password its restriction removal", async () => {
    host.handlers["plugin:pdf|check_protection"] = () => ({ result: { protected: true } });
    host.handlers["plugin:pdf|page_count"] = () => ({ result: { pageCount: 2 } });
    render(<RemovePasswordTool file={pdfFile("restricted.pdf")} />);
    expect(
      await screen.findByText(
        "✓ This PDF opens without a password, but an owner password restricts it; enter the owner password to remove the restrictions",
      ),
    ).toBeInTheDocument();
    expect(screen.getByPlaceholderText("Enter PDF password")).toBeInTheDocument();
    expect(screen.queryByText("No password protection detected")).not.toBeInTheDocument();
  });
  it.each([
    ["empty", "", false],
    ["all blanks", "   ", false],
    ["a blank-surrounded password", "  s3cret ", true],
    ["a single character", "x", true],
  ])("enables the action for %s only when something but blanks is typed", async (_, typed, enabled) => {
    const user = userEvent.setup();
    render(<RemovePasswordTool file={statement()} />);
    const field = await screen.findByPlaceholderText("Enter PDF password");
    if (typed) await user.type(field, typed);
    expect(action().hasAttribute("disabled")).toBe(!enabled);
  });

  it("sends the password exactly as typed, surrounding blanks included", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|unlock"] = () => ({
      outputs: [hostOutput("Statement_March-unlocked.pdf")],
    });
    render(<RemovePasswordTool file={statement()} />);
    await user.type(await screen.findByPlaceholderText("Enter PDF password"), " open sesame ");
    await user.click(action());
    await vi.waitFor(() =>
      expect(host.saved).toEqual([
        { id: "out-Statement_March-unlocked.pdf", name: "Statement_March-unlocked.pdf" },
      ]),
    );
    const unlock = host.calls.find((c) => c.command === "plugin:pdf|unlock");
    expect(unlock?.args.password).toBe(" open sesame ");
    expect(unlock?.fileNames).toEqual(["Statement March.pdf"]);
    // No message after a save; the password stays.
    expect(alerts).toEqual([]);
    expect(screen.getByPlaceholderText("Enter PDF password")).toHaveValue(" open sesame ");
  });

  it("shows Processing... while the unlock runs", async () => {
    const user = userEvent.setup();
    const reply = deferred<{ outputs: ReturnType<typeof hostOutput>[] }>();
    host.handlers["plugin:pdf|unlock"] = () => reply.promise;
    render(<RemovePasswordTool file={statement()} />);
    await user.type(await screen.findByPlaceholderText("Enter PDF password"), "pw");
    await user.click(action());
    expect(await screen.findByRole("button", { name: /Processing\.\.\./ })).toBeDisabled();
    await act(async () => reply.resolve({ outputs: [hostOutput("x-unlocked.pdf")] }));
    expect(await screen.findByRole("button", { name: /Remove Password & Download/ })).toBeEnabled();
  });

  it("alerts a wrong password, saves nothing and keeps the typed text", async () => {
    const user = userEvent.setup();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers["plugin:pdf|unlock"] = () => {
      throw new Error("invalid password");
    };
    render(<RemovePasswordTool file={statement()} />);
    await user.type(await screen.findByPlaceholderText("Enter PDF password"), "wrong");
    await user.click(action());
    await vi.waitFor(() =>
      expect(alerts).toContain(
        "Failed to remove password. The password may be incorrect.\n\ninvalid password.",
      ),
    );
    expect(log).toHaveBeenCalledWith(
      "Failed to remove password:",
      expect.objectContaining({ message: "invalid password" }),
    );
    expect(host.saved).toEqual([]);
    expect(screen.getByPlaceholderText("Enter PDF password")).toHaveValue("wrong");
    expect(action()).toBeEnabled();
  });

  it("toggles between masked and revealed with Show and Hide", async () => {
    const user = userEvent.setup();
    render(<RemovePasswordTool file={statement()} />);
    const field = await screen.findByPlaceholderText("Enter PDF password");
    expect(field).toHaveAttribute("type", "password");
    await user.click(screen.getByRole("button", { name: "Show" }));
    expect(field).toHaveAttribute("type", "text");
    await user.click(screen.getByRole("button", { name: "Hide" }));
    expect(field).toHaveAttribute("type", "password");
    expect(screen.getByRole("button", { name: "Show" })).toBeInTheDocument();
  });
});
