// The first screen: drop files or pick them, and hand an accepted selection on.
import { useRef, useState, type ChangeEvent, type DragEvent } from "react";
import { FileCodeIcon, ImageIcon, UploadIcon, WandSparklesIcon } from "../icons";
import { offerFiles, type FileKind } from "./classifyFile";
import { FeatureChip } from "./FeatureChip";
import { FormatPairTicker } from "./FormatPairTicker";

export const CHOOSER_FILTER = "image/*,.pdf,.svg";

export interface IntakeScreenProps {
  onFilesSelected: (files: File[], kind: FileKind) => void;
}

export function IntakeScreen({ onFilesSelected }: IntakeScreenProps) {
  const [dragOver, setDragOver] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  // Entering a child of the zone fires enter there before leave on the zone; counting
  // both keeps the zone marked while the pointer is anywhere inside it.
  const dragDepth = useRef(0);

  const take = (files: File[]) => offerFiles(files, onFilesSelected);

  const onDragEnter = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    dragDepth.current += 1;
    setDragOver(true);
  };
  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    setDragOver(true);
  };
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    dragDepth.current = Math.max(0, dragDepth.current - 1);
    if (dragDepth.current === 0) setDragOver(false);
  };
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    dragDepth.current = 0;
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
          onDragEnter={onDragEnter}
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
