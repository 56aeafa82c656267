// A determinate bar for work the worker reports page by page.
import type { PageProgressPayload } from "./hostProgress";

// The page being worked on while pages remain, the last one while the file is saved.
export function pageProgressLabel({ page, total }: PageProgressPayload): string {
  if (total <= 0) return "Preparing pages...";
  return `Page ${Math.min(page + 1, total)} of ${total}`;
}

export interface PageProgressProps {
  page: number;
  total: number;
  // What the bar says; by default the page being worked on (pageProgressLabel).
  label?: string;
}

export function PageProgress({ page, total, label = pageProgressLabel({ page, total }) }: PageProgressProps) {
  const percent = total > 0 ? Math.min(100, Math.max(0, (page / total) * 100)) : 0;
  return (
    <div className="pdf-progress">
      <div className="pdf-progress__label">
        <span>{label}</span>
        <span className="pdf-progress__percent">{Math.round(percent)}%</span>
      </div>
      <div
        className="pdf-progress__track"
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={total}
        aria-valuenow={page}
      >
        <div className="pdf-progress__bar" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}
