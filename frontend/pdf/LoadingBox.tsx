// The box a PDF tool shows while its file is read: a turning loader, a title and a line.
import { LoaderIcon } from "../shell/icons";

export function LoadingBox({ title, text }: { title: string; text: string }) {
  return (
    <div className="pdf-box pdf-box--loading" role="status">
      <LoaderIcon size={20} className="pdf-box__icon spin" />
      <div className="pdf-box__body">
        <p className="pdf-box__title">{title}</p>
        <p className="pdf-box__text">{text}</p>
      </div>
    </div>
  );
}
