// One page's small picture, turned by the organiser's extra turn with CSS and fitted into its
// box either way round; a quiet placeholder until the worker has sent it.
import type { PdfThumbnail } from "../../shell/generated/pdfCommands";

export interface PageThumbProps {
  thumb: PdfThumbnail | undefined;
  turn?: number;
  // The box the picture is fitted into, in CSS pixels.
  width: number;
  height: number;
}

export function PageThumb({ thumb, turn = 0, width, height }: PageThumbProps) {
  if (!thumb) return <span className="page-thumb page-thumb--waiting" style={{ width: width * 0.72, height: height * 0.9 }} />;
  const sideways = turn % 180 !== 0;
  const [shownWidth, shownHeight] = sideways ? [thumb.height, thumb.width] : [thumb.width, thumb.height];
  const scale = Math.min(width / shownWidth, height / shownHeight);
  return (
    <img
      className="page-thumb"
      src={thumb.image}
      alt=""
      draggable={false}
      style={{
        width: Math.round(thumb.width * scale),
        height: Math.round(thumb.height * scale),
        transform: turn ? `rotate(${turn}deg)` : undefined,
      }}
    />
  );
}
