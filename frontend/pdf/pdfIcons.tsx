// Line icons the PDF tools need beyond the shell's set, drawn the same way (24 × 24 grid,
// stroked in the current colour).
import { icon } from "../shell/icons";

// An exclamation mark in a circle.
export const AlertCircleIcon = icon(
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M12 8v4" />
    <path d="M12 16h.01" />
  </>,
);

// A page with a folded corner.
export const FileIcon = icon(
  <>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <path d="M14 2v6h6" />
  </>,
);
