// The red inline error box: the message in medium weight, the details in small text below.
// It sits at the top of the tool, often above the visible part of a scrolled view, so each
// new error brings it into view.
import { useEffect, useRef } from "react";
import { AlertCircleIcon } from "./pdfIcons";

export interface ToolError {
  message: string;
  details?: string;
}

export function ErrorBox({ error }: { error: ToolError | null }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error) box.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [error]);

  if (!error) return null;
  return (
    <div ref={box} className="pdf-box pdf-box--error" role="alert">
      <AlertCircleIcon size={20} className="pdf-box__icon" />
      <div className="pdf-box__body">
        <p className="pdf-box__message">{error.message}</p>
        {error.details ? <p className="pdf-box__details">{error.details}</p> : null}
      </div>
    </div>
  );
}
