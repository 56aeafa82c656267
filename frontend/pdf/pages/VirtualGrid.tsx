// A grid of equal cells that draws only the rows in view (and a couple beyond), so a document
// of thousands of pages scrolls as lightly as one of ten.
import { useEffect, useLayoutEffect, useRef, useState, type HTMLAttributes, type ReactNode, type RefObject } from "react";

export interface GridLayout {
  columns: number;
  cellWidth: number;
  cellHeight: number;
  gap: number;
}

// Where a gap between cells lies under a point of the grid's content (for drops): the row
// and the gap within it, and the index of the cell after it (0 … count).
export function gapAt(layout: GridLayout, count: number, x: number, y: number): { row: number; column: number; index: number } {
  const rowHeight = layout.cellHeight + layout.gap;
  const columnWidth = layout.cellWidth + layout.gap;
  const rows = Math.max(1, Math.ceil(count / layout.columns));
  const row = Math.min(rows - 1, Math.max(0, Math.floor(y / rowHeight)));
  const inRow = Math.min(layout.columns, count - row * layout.columns);
  const column = Math.min(inRow, Math.max(0, Math.round(x / columnWidth)));
  return { row, column, index: row * layout.columns + column };
}

export interface VirtualGridProps extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  count: number;
  cellWidth: number;
  cellHeight: number;
  gap?: number;
  // Kept in view when it changes (the keyboard focus).
  keepInView?: number | null;
  renderCell: (index: number) => ReactNode;
  // Drawn over the cells (the drop marker), in content coordinates.
  overlay?: ReactNode;
  onLayout?: (layout: GridLayout) => void;
  gridRef?: RefObject<HTMLDivElement | null>;
}

// jsdom measures nothing; a window's worth is drawn there.
const FALLBACK_WIDTH = 800;
const FALLBACK_HEIGHT = 600;
const OVERSCAN_ROWS = 2;

export function VirtualGrid({
  count,
  cellWidth,
  cellHeight,
  gap = 12,
  keepInView = null,
  renderCell,
  overlay,
  onLayout,
  gridRef,
  className,
  style,
  onScroll,
  ...rest
}: VirtualGridProps) {
  const own = useRef<HTMLDivElement | null>(null);
  const box = gridRef ?? own;
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [scrollTop, setScrollTop] = useState(0);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [box]);

  const width = size.width || FALLBACK_WIDTH;
  const height = size.height || FALLBACK_HEIGHT;
  // The box's padding is part of clientWidth; 16 px each side.
  const inner = Math.max(cellWidth, width - 32);
  const columns = Math.max(1, Math.floor((inner + gap) / (cellWidth + gap)));
  const rowHeight = cellHeight + gap;
  const rows = Math.ceil(count / columns);

  useEffect(() => {
    onLayout?.({ columns, cellWidth, cellHeight, gap });
  }, [onLayout, columns, cellWidth, cellHeight, gap]);

  useEffect(() => {
    const element = box.current;
    if (!element || keepInView === null || keepInView < 0) return;
    const top = Math.floor(keepInView / columns) * rowHeight;
    if (top < element.scrollTop) element.scrollTop = top;
    else if (top + rowHeight > element.scrollTop + height - 16) element.scrollTop = top + rowHeight - height + 16;
  }, [box, keepInView, columns, rowHeight, height]);

  const firstRow = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS);
  const lastRow = Math.min(rows - 1, Math.ceil((scrollTop + height) / rowHeight) + OVERSCAN_ROWS);
  const cells: ReactNode[] = [];
  for (let row = firstRow; row <= lastRow; row++) {
    for (let column = 0; column < columns; column++) {
      const index = row * columns + column;
      if (index >= count) break;
      cells.push(
        <div
          key={index}
          className="page-grid__slot"
          style={{ top: row * rowHeight, left: column * (cellWidth + gap), width: cellWidth, height: cellHeight }}
        >
          {renderCell(index)}
        </div>,
      );
    }
  }

  return (
    <div
      {...rest}
      ref={box}
      className={`page-grid${className ? ` ${className}` : ""}`}
      // A few pages take only the room they need (content, padding and border).
      style={{ ...style, ["--grid-content" as string]: `${rows * rowHeight - gap + 34}px` }}
      onScroll={(event) => {
        setScrollTop(event.currentTarget.scrollTop);
        onScroll?.(event);
      }}
    >
      <div className="page-grid__content" style={{ height: rows * rowHeight, width: columns * (cellWidth + gap) - gap }}>
        {cells}
        {overlay}
      </div>
    </div>
  );
}
