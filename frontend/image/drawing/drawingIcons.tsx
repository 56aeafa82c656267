// Line icons of the drawing tools (24 × 24 grid, stroked in the current colour, like the
// shell's icons).
import { icon } from "../../shell/icons";

// An open circle with its arrow head at the top right: a clockwise turn.
export const RotateCwIcon = icon(
  <>
    <path d="M21 12a9 9 0 1 1-9-9c2.5 0 4.8 1 6.5 2.7L21 8" />
    <path d="M21 3v5h-5" />
  </>,
);

// The same circle mirrored: an anticlockwise turn.
export const RotateCcwIcon = icon(
  <>
    <path d="M3 12a9 9 0 1 0 9-9 9.8 9.8 0 0 0-6.5 2.7L3 8" />
    <path d="M3 3v5h5" />
  </>,
);

// Two triangles facing each other across a vertical axis: mirror left-right.
export const FlipHorizontalIcon = icon(
  <>
    <path d="M12 3v18" strokeDasharray="2 2.5" />
    <path d="M8 7 3 17h5z" />
    <path d="M16 7l5 10h-5z" />
  </>,
);

// The same across a horizontal axis: mirror top-bottom.
export const FlipVerticalIcon = icon(
  <>
    <path d="M3 12h18" strokeDasharray="2 2.5" />
    <path d="M7 8 17 3v5z" />
    <path d="M7 16l10 5v-5z" />
  </>,
);

// A circular arrow back to the start.
export const ResetIcon = icon(
  <>
    <path d="M3 12a9 9 0 1 0 3-6.7L3 8" />
    <path d="M3 3v5h5" />
  </>,
);

// A circled "i".
export const InfoIcon = icon(
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 16v-4" />
    <path d="M12 8h.01" />
  </>,
);

// A picture frame with a mountain, crossed out: no preview.
export const ImageOffIcon = icon(
  <>
    <path d="M3 3l18 18" />
    <path d="M10.4 5H19a2 2 0 0 1 2 2v8.6" />
    <path d="M19 19H5a2 2 0 0 1-2-2V7a2 2 0 0 1 1.2-1.8" />
    <path d="M3 16l5-5 3 3" />
  </>,
);

// A layered stack of squares: the collage.
export const LayersIcon = icon(
  <>
    <rect x="3" y="3" width="7" height="7" rx="1" />
    <rect x="14" y="3" width="7" height="7" rx="1" />
    <rect x="3" y="14" width="7" height="7" rx="1" />
    <rect x="14" y="14" width="7" height="7" rx="1" />
  </>,
);
