// Small line icons drawn for this program (24 × 24 grid, stroked in the current colour).
import type { ReactNode, SVGProps } from "react";

export type IconProps = SVGProps<SVGSVGElement> & { size?: number };
export type IconComponent = (props: IconProps) => ReactNode;

// Every icon of the program is drawn through this factory, so they all share one look.
export function icon(paths: ReactNode): IconComponent {
  return function Icon({ size = 20, ...rest }: IconProps) {
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
        {...rest}
      >
        {paths}
      </svg>
    );
  };
}

// An arrow rising out of a tray.
export const UploadIcon = icon(
  <>
    <path d="M12 15V3" />
    <path d="M7 8l5-5 5 5" />
    <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4" />
  </>,
);

// A magic wand with sparkles.
export const WandSparklesIcon = icon(
  <>
    <path d="M15 4V2" />
    <path d="M15 10V8" />
    <path d="M12 5h2" />
    <path d="M16 5h2" />
    <path d="M3 21l10-10" />
    <path d="M12.5 11.5l-1-1" />
    <path d="M20 14v4" />
    <path d="M18 16h4" />
    <path d="M6 3v2" />
    <path d="M5 4h2" />
  </>,
);

// A picture: frame, sun and hills.
export const ImageIcon = icon(
  <>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <circle cx="9" cy="9" r="2" />
    <path d="M21 15l-3.1-3.1a2 2 0 0 0-2.8 0L6 21" />
  </>,
);

// A document with braces.
export const FileCodeIcon = icon(
  <>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <path d="M14 2v6h6" />
    <path d="M10 12.5c-1 0-1.5.5-1.5 1.25v.5c0 .5-.5.75-1 .75.5 0 1 .25 1 .75v.5c0 .75.5 1.25 1.5 1.25" />
    <path d="M14 12.5c1 0 1.5.5 1.5 1.25v.5c0 .5.5.75 1 .75-.5 0-1 .25-1 .75v.5c0 .75-.5 1.25-1.5 1.25" />
  </>,
);

// Two overlapping squares joined into one.
export const CombineIcon = icon(
  <>
    <rect x="3" y="3" width="10" height="10" rx="2" />
    <rect x="11" y="11" width="10" height="10" rx="2" />
    <path d="M13 8h2a2 2 0 0 1 2 2v1" />
    <path d="M11 16H9a2 2 0 0 1-2-2v-1" />
  </>,
);

// A package box.
export const PackageIcon = icon(
  <>
    <path d="M21 8l-9-5-9 5v8l9 5 9-5z" />
    <path d="M3 8l9 5 9-5" />
    <path d="M12 13v8" />
    <path d="M7.5 5.5l9 5" />
  </>,
);

// A lightning bolt.
export const ZapIcon = icon(<path d="M13 2L4 14h7l-1 8 9-12h-7z" />);

// A painter's palette.
export const PaletteIcon = icon(
  <>
    <path d="M12 22a10 10 0 1 1 10-10c0 2.8-2.2 4-4 4h-2a2 2 0 0 0-1.5 3.3A1.7 1.7 0 0 1 12 22z" />
    <circle cx="7.5" cy="11" r="1" fill="currentColor" />
    <circle cx="10" cy="6.8" r="1" fill="currentColor" />
    <circle cx="15" cy="6.8" r="1" fill="currentColor" />
  </>,
);

// A clockwise arrow.
export const RotateCwIcon = icon(
  <>
    <path d="M21 12a9 9 0 1 1-2.6-6.4" />
    <path d="M21 3v6h-6" />
  </>,
);

// Crop marks.
export const CropIcon = icon(
  <>
    <path d="M6 2v14a2 2 0 0 0 2 2h14" />
    <path d="M18 22V8a2 2 0 0 0-2-2H2" />
  </>,
);

// A droplet.
export const DropletIcon = icon(<path d="M12 2.7l5.7 5.7a8 8 0 1 1-11.4 0z" />);

// The letter T.
export const TypeIcon = icon(
  <>
    <path d="M4 7V4h16v3" />
    <path d="M12 4v16" />
    <path d="M9 20h6" />
  </>,
);

// A 3 by 3 grid.
export const Grid3Icon = icon(
  <>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <path d="M3 9h18" />
    <path d="M3 15h18" />
    <path d="M9 3v18" />
    <path d="M15 3v18" />
  </>,
);

// Two branches merging into one.
export const MergeIcon = icon(
  <>
    <circle cx="6" cy="6" r="2.5" />
    <circle cx="6" cy="18" r="2.5" />
    <circle cx="18" cy="12" r="2.5" />
    <path d="M6 8.5v7" />
    <path d="M8 7.5c3 1 5 3 7.5 4.5" />
  </>,
);

// One branch forking into two.
export const ForkIcon = icon(
  <>
    <circle cx="6" cy="5" r="2.5" />
    <circle cx="18" cy="5" r="2.5" />
    <circle cx="12" cy="19" r="2.5" />
    <path d="M6 7.5v1.5a3 3 0 0 0 3 3h6a3 3 0 0 0 3-3V7.5" />
    <path d="M12 12v4.5" />
  </>,
);

// A padlock.
export const LockIcon = icon(
  <>
    <rect x="4" y="11" width="16" height="10" rx="2" />
    <path d="M8 11V7a4 4 0 0 1 8 0v4" />
  </>,
);

export const XIcon = icon(
  <>
    <path d="M18 6L6 18" />
    <path d="M6 6l12 12" />
  </>,
);

// A check mark in a circle.
export const CircleCheckIcon = icon(
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M8 12l3 3 5-6" />
  </>,
);

// Four tiles: the whole set of tools.
export const LayoutGridIcon = icon(
  <>
    <rect x="3" y="3" width="7" height="7" rx="1.5" />
    <rect x="14" y="3" width="7" height="7" rx="1.5" />
    <rect x="3" y="14" width="7" height="7" rx="1.5" />
    <rect x="14" y="14" width="7" height="7" rx="1.5" />
  </>,
);

// An arrow dropping into a tray.
export const DownloadIcon = icon(
  <>
    <path d="M12 3v12" />
    <path d="M7 10l5 5 5-5" />
    <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4" />
  </>,
);

export const PlusIcon = icon(
  <>
    <path d="M12 5v14" />
    <path d="M5 12h14" />
  </>,
);

// A three-quarter ring, spun while an action runs.
export const LoaderIcon = icon(<path d="M21 12a9 9 0 1 1-6.22-8.56" />);

// A magnifier.
export const SearchIcon = icon(
  <>
    <circle cx="11" cy="11" r="7" />
    <path d="M21 21l-4.3-4.3" />
  </>,
);
