// Opens the keyboard overview on F1 or Ctrl+? anywhere in the page, and shows whichever help
// window is open. Another dialog already open keeps the keys to itself.
import { useEffect, useState } from "react";
import { AboutDialog } from "./AboutDialog";
import { KeyboardOverviewDialog } from "./KeyboardOverviewDialog";
import { isHelpShortcut, onHelp, openHelp, type HelpDialog } from "./helpDialogs";

export function HelpHost() {
  const [open, setOpen] = useState<HelpDialog | null>(null);
  useEffect(() => onHelp(setOpen), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isHelpShortcut(event)) return;
      event.preventDefault();
      const otherDialog = document.querySelector('[aria-modal="true"]:not(.help-dialog)');
      if (!otherDialog) openHelp("keys");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  if (open === "keys") return <KeyboardOverviewDialog />;
  if (open === "about") return <AboutDialog />;
  return null;
}

