// Split PDF: every page of the first chosen file becomes its own PDF, all saved together
// as <base>-split.zip. The worker splits and packs.
import { useState } from "react";
import { DownloadIcon, ForkIcon } from "../shell/icons";
import { failureAlert } from "../shell/processing/failureText";
import { splitPdf } from "../shell/generated/pdfCommands";
import { saveFirstOutput } from "../shell/saving/saveFirstOutput";
import type { MultiFileToolProps } from "../shell/workspace/toolView";
import { ActionButton } from "../shell/ActionButton";
import { pdfProgressHandler, type PageProgressPayload } from "./hostProgress";
import { InfoBox } from "./InfoBox";
import { PageProgress } from "./PageProgress";
import { FileIcon } from "./pdfIcons";
import "./pdfTools.css";
import { showAlert } from "../shell/dialogs/alerts";

export function SplitPdfTool({ files }: MultiFileToolProps) {
  const file = files[0] as File | undefined;
  const [splitting, setSplitting] = useState(false);
  const [progress, setProgress] = useState<PageProgressPayload | null>(null);

  const split = async () => {
    if (!file) {
      void showAlert("Please select a PDF file to split");
      return;
    }
    setSplitting(true);
    setProgress(null);
    try {
      const { outputs } = await splitPdf(file, {}, {
        onProgress: pdfProgressHandler(setProgress),
      });
      await saveFirstOutput(outputs);
    } catch (error) {
      console.error("Failed to split PDF:", error);
      void showAlert(failureAlert("Failed to split PDF. Please try again.", error));
    } finally {
      setSplitting(false);
      setProgress(null);
    }
  };

  return (
    <div className="pdf-tool">
      <InfoBox icon={ForkIcon} title="Split PDF">
        Split the selected PDF into individual pages.
      </InfoBox>

      <div className="tool-field">
        <p className="pdf-label">Selected File</p>
        <div className="pdf-file-box">
          <FileIcon size={18} className="pdf-file-box__icon" />
          <span className="pdf-file-box__name" title={file?.name}>
            {file ? file.name : "No file selected"}
          </span>
        </div>
      </div>

      {splitting && progress ? (
        <PageProgress page={progress.page} total={progress.total} />
      ) : null}

      <ActionButton
        className="pdf-action pdf-action--primary"
        icon={DownloadIcon}
        busy={splitting}
        busyLabel="Splitting..."
        disabled={splitting || !file}
        onClick={() => void split()}
      >
        Split &amp; Download as ZIP
      </ActionButton>
    </div>
  );
}
