// The accent box that opens every PDF tool: an icon, a title and one line about the tool.
import type { ReactNode } from "react";
import type { IconComponent } from "../shell/icons";

export interface InfoBoxProps {
  icon: IconComponent;
  title: string;
  children: ReactNode;
}

export function InfoBox({ icon: Icon, title, children }: InfoBoxProps) {
  return (
    <div className="pdf-box pdf-box--info">
      <Icon size={22} className="pdf-box__icon" />
      <div className="pdf-box__body">
        <p className="pdf-box__title">{title}</p>
        <p className="pdf-box__text">{children}</p>
      </div>
    </div>
  );
}
