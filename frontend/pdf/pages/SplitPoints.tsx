// Split at chosen points: the document's thumbnails with a cut between each two pages;
// a pressed cut ends a part there.
import { PageThumb } from "./PageThumb";
import type { ThumbnailSet } from "./thumbnailCache";
import { VirtualGrid } from "./VirtualGrid";
import type { PageSpan } from "./pageRanges";

const CELL_WIDTH = 96;
const CELL_HEIGHT = 148;

// Cuts after the given pages give these parts.
export function partsFromCuts(cuts: ReadonlySet<number>, pageCount: number): PageSpan[] {
  const ends = [...cuts].filter((page) => page >= 1 && page < pageCount).sort((a, b) => a - b);
  const parts: PageSpan[] = [];
  let first = 1;
  for (const end of [...ends, pageCount]) {
    parts.push({ first, last: end });
    first = end + 1;
  }
  return parts;
}

export interface SplitPointsProps {
  set: ThumbnailSet;
  pageCount: number;
  cuts: ReadonlySet<number>;
  onToggle: (afterPage: number) => void;
  disabled: boolean;
}

export function SplitPoints({ set, pageCount, cuts, onToggle, disabled }: SplitPointsProps) {
  return (
    <VirtualGrid
      role="group"
      aria-label="Pages and cuts"
      className="split-grid"
      count={pageCount}
      cellWidth={CELL_WIDTH}
      cellHeight={CELL_HEIGHT}
      renderCell={(index) => {
        const page = index + 1;
        return (
          <>
            <div className="split-cell">
              <span className="page-cell__picture">
                <PageThumb thumb={set.thumbs[index]} width={CELL_WIDTH - 8} height={CELL_HEIGHT - 32} />
              </span>
              <span className="page-cell__number">{page}</span>
            </div>
            {page < pageCount ? (
              <button
                type="button"
                className="split-cut"
                aria-pressed={cuts.has(page)}
                aria-label={`Cut after page ${page}`}
                title={`Cut after page ${page}`}
                disabled={disabled}
                onClick={() => onToggle(page)}
              />
            ) : null}
          </>
        );
      }}
    />
  );
}
