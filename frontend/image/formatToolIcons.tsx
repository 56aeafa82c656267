// Line icons of the format, batch and combine tools, drawn like the shell's (24 × 24 grid,
// stroked in the current colour).
import { icon } from "../shell/icons";

// A chain link.
export const LinkIcon = icon(
  <>
    <path d="M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7" />
    <path d="M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7" />
  </>,
);

// A chain link broken in two.
export const UnlinkIcon = icon(
  <>
    <path d="M18.8 13.3l1.7-1.8a5 5 0 0 0-7-7l-1.8 1.7" />
    <path d="M5.2 10.7l-1.7 1.8a5 5 0 0 0 7 7l1.8-1.7" />
    <path d="M8 2v3" />
    <path d="M2 8h3" />
    <path d="M16 22v-3" />
    <path d="M22 16h-3" />
  </>,
);

// An upright page and a lying one, for the page orientation buttons.
export const PortraitIcon = icon(<rect x="6" y="3" width="12" height="18" rx="2" />);
export const LandscapeIcon = icon(<rect x="3" y="6" width="18" height="12" rx="2" />);

export const ChevronDownIcon = icon(<path d="M6 9l6 6 6-6" />);
