// Tools that draw one frame (filters, watermark, collage, Combine to PDF) say so before they
// run when an image holds more: an animation's frames or a TIFF's pages. The worker's probe
// counts them from the file's structure.
import { useEffect, useState } from "react";
import { probeImage } from "../shell/generated/imageCommands";
import "./firstFrameNote.css";

// Each file is counted once, whichever view asks.
const counted = new WeakMap<File, Promise<number>>();

export function frameCount(file: File): Promise<number> {
  let count = counted.get(file);
  if (!count) {
    count = probeImage(file).then(
      ({ result }) => Math.max(1, Number(result?.frames) || 1),
      () => 1, // the view reports an unreadable file in its own way
    );
    counted.set(file, count);
  }
  return count;
}

const isTiff = (file: File) => /\.tiff?$/i.test(file.name) || file.type === "image/tiff";

export function firstFrameNoteText(kept: readonly File[], listed: number): string | null {
  if (kept.length === 0) return null;
  if (listed === 1) {
    return isTiff(kept[0]) ? "Multi-page image: first page only" : "Animated image: first frame only";
  }
  return `First frame only: ${kept.map((file) => file.name).join(", ")}`;
}

const sameFiles = (a: readonly File[], b: readonly File[]) =>
  a.length === b.length && a.every((file, i) => file === b[i]);

export function FirstFrameNote({ files: given }: { files: readonly File[] }) {
  // A new array of the same files (as views pass [file]) is the same list.
  const [files, setFiles] = useState(given);
  if (!sameFiles(files, given)) setFiles(given);
  const [state, setState] = useState<{ files: readonly File[]; several: File[] }>({ files, several: [] });

  useEffect(() => {
    let live = true;
    void Promise.all(files.map(frameCount)).then((counts) => {
      if (live) setState({ files, several: files.filter((_, i) => counts[i] > 1) });
    });
    return () => {
      live = false;
    };
  }, [files]);

  const text = state.files === files ? firstFrameNoteText(state.several, files.length) : null;
  if (!text) return null;
  return (
    <p className="first-frame-note" role="note">
      {text}
    </p>
  );
}
