// The animated ".webp to .pdf" pair under the intake heading.
import { useEffect, useState } from "react";

export const TICKER_LABELS: readonly string[] = [
  "PNG",
  "JPG",
  "JPEG",
  "GIF",
  "BMP",
  "WebP",
  "AVIF",
  "TIFF",
  "SVG",
  "PDF",
];

export const SWAP_INTERVAL_MS = 3000;
export const FADE_MS = 300;

function pick(labels: readonly string[]): string {
  return labels[Math.floor(Math.random() * labels.length)];
}

export function drawLabelPair(labels: readonly string[] = TICKER_LABELS): [string, string] {
  const left = pick(labels);
  let right = pick(labels);
  while (right === left) right = pick(labels);
  return [left, right];
}

export function FormatPairTicker() {
  const [left, setLeft] = useState("");
  const [right, setRight] = useState("");
  const [swapping, setSwapping] = useState(false);

  useEffect(() => {
    const pending = new Set<ReturnType<typeof setTimeout>>();
    const swap = () => {
      setSwapping(true);
      const timer = setTimeout(() => {
        pending.delete(timer);
        const [nextLeft, nextRight] = drawLabelPair();
        setLeft(nextLeft);
        setRight(nextRight);
        setSwapping(false);
      }, FADE_MS);
      pending.add(timer);
    };
    swap();
    const interval = setInterval(swap, SWAP_INTERVAL_MS);
    return () => {
      clearInterval(interval);
      for (const timer of pending) clearTimeout(timer);
    };
  }, []);

  // Faded out while swapping and before the first draw.
  const hidden = swapping || left === "";
  return (
    <div className="ticker" aria-live="off">
      <span
        className={`ticker__slot ticker__slot--left${hidden ? " ticker__slot--hidden" : ""}`}
        data-testid="ticker-left"
      >
        .{left.toLowerCase()}
      </span>
      <span className="ticker__to">to</span>
      <span
        className={`ticker__slot ticker__slot--right${hidden ? " ticker__slot--hidden" : ""}`}
        data-testid="ticker-right"
      >
        .{right.toLowerCase()}
      </span>
    </div>
  );
}
