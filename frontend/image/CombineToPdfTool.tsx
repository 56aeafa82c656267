// Combine to PDF: every listed image on its own A4 page, in list order, scaled to fit inside
// a 10 mm margin and centred. The worker builds the PDF; the page keeps the list.
import { useState } from "react";
import { DownloadIcon } from "../shell/icons";
import { failureAlert } from "../shell/processing/failureText";
import { combineImagesToPdf } from "../shell/generated/pdfCommands";
import { saveFirstOutput } from "../shell/saving/saveFirstOutput";
import type { MultiFileToolProps } from "../shell/workspace/toolView";
import { ImageListPanel } from "./ImageListPanel";
import { FirstFrameNote } from "./FirstFrameNote";
import { ActionButton } from "../shell/ActionButton";
import { LandscapeIcon, PortraitIcon } from "./formatToolIcons";
import "./formatTools.css";
import { showAlert } from "../shell/dialogs/alerts";

export type PageOrientation = "portrait" | "landscape";

const ORIENTATIONS = [
  { id: "portrait", label: "Portrait", icon: PortraitIcon },
  { id: "landscape", label: "Landscape", icon: LandscapeIcon },
] as const;

export function CombineToPdfTool({ files }: MultiFileToolProps) {
  const [images, setImages] = useState<File[]>(() => [...files]);
  const [orientation, setOrientation] = useState<PageOrientation>("portrait");
  const [processing, setProcessing] = useState(false);

  const combine = async () => {
    if (images.length === 0) return;
    setProcessing(true);
    try {
      // The output is named after the first image of the list.
      const { outputs } = await combineImagesToPdf([...images], { orientation });
      await saveFirstOutput(outputs);
    } catch (error) {
      console.error("Failed to combine images:", error);
      void showAlert(failureAlert("Failed to combine images. Please try again.", error));
    } finally {
      setProcessing(false);
    }
  };

  return (
    <div className="format-tool">
      <ImageListPanel labelPrefix="Images to Combine (" images={images} onChange={setImages} />
      <FirstFrameNote files={images} />

      <div className="tool-field">
        <span className="tool-label">Page Orientation</span>
        <div className="format-tool__choices" role="group" aria-label="Page Orientation">
          {ORIENTATIONS.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              className={`format-tool__choice${orientation === id ? " format-tool__choice--selected" : ""}`}
              aria-pressed={orientation === id}
              onClick={() => setOrientation(id)}
            >
              <Icon size={16} />
              {label}
            </button>
          ))}
        </div>
      </div>

      <ActionButton
        className="format-tool__action"
        icon={DownloadIcon}
        busy={processing}
        busyLabel="Combining..."
        disabled={processing || images.length === 0}
        onClick={() => void combine()}
      >
        Combine to PDF
      </ActionButton>
    </div>
  );
}
