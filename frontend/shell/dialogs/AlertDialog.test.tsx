import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { AlertDialogHost } from "./AlertDialog";
import { showAlert } from "./alerts";

function withOpener() {
  render(
    <>
      <button type="button">Opener</button>
      <AlertDialogHost />
    </>,
  );
  const opener = screen.getByRole("button", { name: "Opener" });
  opener.focus();
  return opener;
}

describe("the message dialog", () => {
  it("shows the text in the page with OK focused, keeps lines apart and Tab on OK", async () => {
    const user = userEvent.setup();
    withOpener();
    act(() => void showAlert("Failed to split PDF.\n\nThe PDF is encrypted."));
    const dialog = screen.getByRole("alertdialog");
    expect(dialog).toHaveAccessibleName("Failed to split PDF. The PDF is encrypted.");
    expect(screen.getByText(/The PDF is encrypted/).textContent).toBe("Failed to split PDF.\n\nThe PDF is encrypted.");
    expect(screen.getByRole("button", { name: "OK" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "OK" })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "OK" })).toHaveFocus();
  });

  it.each([
    ["Enter", (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Enter}")],
    ["Escape", (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}")],
    ["a click on OK", (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "OK" }))],
  ])("%s closes it, answers the caller and gives focus back", async (_label, close) => {
    const user = userEvent.setup();
    const opener = withOpener();
    let answered = false;
    act(() => void showAlert("Please enter the PDF password").then(() => (answered = true)));
    await close(user);
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
    await act(async () => {});
    expect(answered).toBe(true);
    expect(opener).toHaveFocus();
  });

  it("shows messages one after another, each with OK focused", async () => {
    const user = userEvent.setup();
    withOpener();
    act(() => {
      void showAlert("Cannot open a.png: the file does not exist");
      void showAlert("Please select files of the same type");
    });
    expect(screen.getByRole("alertdialog")).toHaveTextContent("Cannot open a.png");
    await user.keyboard("{Enter}");
    expect(screen.getByRole("alertdialog")).toHaveTextContent("Please select files of the same type");
    expect(screen.getByRole("button", { name: "OK" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
  });

  it("stops the default of an Enter that leads straight to a message", () => {
    render(<AlertDialogHost />);
    const field = document.createElement("input");
    document.body.append(field);
    field.addEventListener("keydown", () => void showAlert("Please enter valid dimensions"));
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    act(() => void field.dispatchEvent(enter));
    expect(enter.defaultPrevented).toBe(true);
    expect(screen.getByRole("alertdialog")).toBeInTheDocument();
    field.remove();
  });
});
