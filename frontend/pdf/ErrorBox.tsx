// The red inline error box: the message in medium weight, the details in small text below.
import { AlertCircleIcon } from "./pdfIcons";

export interface ToolError {
  message: string;
  details?: string;
}

export function ErrorBox({ error }: { error: ToolError | null }) {
  if (!error) return null;
  return (
    <div className="pdf-box pdf-box--error" role="alert">
      <AlertCircleIcon size={20} className="pdf-box__icon" />
      <div className="pdf-box__body">
        <p className="pdf-box__message">{error.message}</p>
        {error.details ? <p className="pdf-box__details">{error.details}</p> : null}
      </div>
    </div>
  );
}
