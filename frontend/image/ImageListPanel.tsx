// The editable list of input images of the batch and combine tools: one row per file with its
// size and a remove button, and "Add More Images", which appends the chosen image files.
import { useRef, type ChangeEvent } from "react";
import { PlusIcon, XIcon } from "../shell/icons";
import { formatFileSize } from "../shell/saving/formatFileSize";
import "./formatTools.css";

export interface ImageListPanelProps {
  // "Images to Process (" or "Images to Combine ("; the count and ")" follow.
  labelPrefix: string;
  images: readonly File[];
  onChange: (images: File[]) => void;
}

// Files the chooser hands back that are not images are dropped without a word; the same file
// may be added more than once.
export function keepImages(files: readonly File[]): File[] {
  return files.filter((file) => file.type.startsWith("image/"));
}

export function ImageListPanel({ labelPrefix, images, onChange }: ImageListPanelProps) {
  const chooser = useRef<HTMLInputElement>(null);

  const onChosen = (event: ChangeEvent<HTMLInputElement>) => {
    const added = keepImages(Array.from(event.target.files ?? []));
    // Let the same files be chosen again next time.
    event.target.value = "";
    if (added.length > 0) onChange([...images, ...added]);
  };

  const label = `${labelPrefix}${images.length})`;
  return (
    <div className="image-list">
      <span className="tool-label">
        {label}
      </span>
      <div className="image-list__box">
        {images.length === 0 ? (
          <p className="image-list__empty">No images selected</p>
        ) : (
          <ol className="image-list__rows" aria-label={label}>
            {images.map((file, index) => (
              <li key={index} className="image-list__row">
                <div className="image-list__text">
                  <span className="image-list__name" title={file.name}>
                    {index + 1}. {file.name}
                  </span>
                  <span className="image-list__size">{formatFileSize(file.size)}</span>
                </div>
                <button
                  type="button"
                  className="icon-button image-list__remove"
                  aria-label={`Remove ${file.name}`}
                  onClick={() => onChange(images.filter((_, i) => i !== index))}
                >
                  <XIcon size={16} />
                </button>
              </li>
            ))}
          </ol>
        )}
      </div>
      <input
        ref={chooser}
        type="file"
        accept="image/*"
        multiple
        hidden
        data-testid="image-list-chooser"
        onChange={onChosen}
      />
      <button type="button" className="button image-list__add" onClick={() => chooser.current?.click()}>
        <PlusIcon size={18} />
        Add More Images
      </button>
    </div>
  );
}
