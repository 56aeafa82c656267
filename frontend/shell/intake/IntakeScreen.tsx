// The first screen: drop files or pick them, and hand an accepted selection on.
import { useRef, useState, type ChangeEvent, type DragEvent } from "react";
import { FileCodeIcon, ImageIcon, UploadIcon, WandSparklesIcon } from "../icons";
import { acceptFiles, type FileKind } from "./classifyFile";
import { FeatureChip } from "./FeatureChip";
import { FormatPairTicker } from "./FormatPairTicker";

export const CHOOSER_FILTER = "image/*,.pdf,.svg";

export interface IntakeScreenProps {
  onFilesSelected: (files: File[], kind: FileKind) => void;
}

export function IntakeScreen({ onFilesSelected }: IntakeScreenProps) {
  const [dragOver, setDragOver] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);

  const take = (files: File[]) => {
    const result = acceptFiles(files);
    if (result.accepted) onFilesSelected(result.files, result.kind);
    else if (result.message) window.alert(result.message);
  };

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    setDragOver(true);
  };
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    // Moving onto a child of the zone is not leaving it.
    const into = event.relatedTarget;
    if (into instanceof Node && event.currentTarget.contains(into)) return;
    setDragOver(false);
  };
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    setDragOver(false);
    take(Array.from(event.dataTransfer?.files ?? []));
  };
  const onChosen = (event: ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(event.target.files ?? []);
    // Let the same file be chosen again after a refusal.
    event.target.value = "";
    take(files);
  };

  return (
    <div className="intake">
      <div className="intake__column">
        <header className="intake__header">
          <h1 className="intake__title">Welcome to Tarnwick</h1>
          <p className="intake__lead">
            Drop your file to get started with powerful file manipulation tools
          </p>
          <FormatPairTicker />
        </header>

        <div
          className={`drop-zone${dragOver ? " drop-zone--active" : ""}`}
          data-testid="drop-zone"
          onDragEnter={onDragOver}
          onDragOver={onDragOver}
          onDragLeave={onDragLeave}
          onDrop={onDrop}
        >
          <div className="drop-zone__icon">
            <UploadIcon size={36} />
          </div>
          <p className="drop-zone__title">Drop your files here</p>
          <p className="drop-zone__hint">or click to select from your computer</p>
          <button type="button" className="button button--light" onClick={() => chooser.current?.click()}>
            Select Files
          </button>
          <input
            ref={chooser}
            type="file"
            multiple
            accept={CHOOSER_FILTER}
            className="visually-hidden"
            tabIndex={-1}
            aria-hidden="true"
            data-testid="file-chooser"
            onChange={onChosen}
          />
        </div>

        <div className="feature-chips">
          <FeatureChip icon={WandSparklesIcon} label="Convert & Compress" />
          <FeatureChip icon={ImageIcon} label="Image Tools" />
          <FeatureChip icon={FileCodeIcon} label="PDF Tools" />
        </div>
      </div>
    </div>
  );
}
