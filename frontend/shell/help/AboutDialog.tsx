// About: the version, the licence, where to report a bug and the libraries in use.
import { useEffect, useState } from "react";
import { BUG_REPORTS, HOMEPAGE, LICENCE_NAME, LICENCE_TEXT, loadAboutInfo, type AboutInfo } from "./aboutInfo";
import { HelpDialogFrame } from "./HelpDialogFrame";

function AppMark() {
  return (
    <svg className="about-dialog__mark" viewBox="0 0 512 512" width="56" height="56" aria-hidden="true">
      <rect x="24" y="24" width="464" height="464" rx="104" fill="#1f5e57" />
      <rect x="120" y="132" width="272" height="64" rx="20" fill="#f4efe3" />
      <rect x="224" y="132" width="64" height="248" rx="20" fill="#f4efe3" />
      <path d="M300 300 l72 40 -72 40 z" fill="#e8a23a" />
      <path d="M212 300 l-72 40 72 40 z" fill="#e8a23a" />
    </svg>
  );
}

export function AboutDialog() {
  const [info, setInfo] = useState<AboutInfo | null>(null);
  useEffect(() => {
    let alive = true;
    void loadAboutInfo().then((loaded) => alive && setInfo(loaded));
    return () => {
      alive = false;
    };
  }, []);

  return (
    <HelpDialogFrame
      titleId="about-title"
      className="about-dialog"
      heading={
        <div className="about-dialog__identity">
          <AppMark />
          <div>
            <h2 id="about-title" className="dialog__title">
              Tarnwick
            </h2>
            <p className="dialog__subtitle" data-testid="about-version">
              {info ? `Version ${info.version}` : "Version …"}
            </p>
          </div>
        </div>
      }
      other={{ dialog: "keys", label: "Keyboard keys" }}
    >
      <p className="about-dialog__lead">
        Converts and edits images and PDFs on this computer. Nothing is sent anywhere but the check for updates.
      </p>
      <section className="about-dialog__section" aria-labelledby="about-licence">
        <h3 id="about-licence" className="key-group__title">
          Licence
        </h3>
        <p>
          <strong>{LICENCE_NAME}.</strong> {LICENCE_TEXT}
        </p>
      </section>
      <section className="about-dialog__section" aria-labelledby="about-links">
        <h3 id="about-links" className="key-group__title">
          Website and bug reports
        </h3>
        <p>
          <a href={HOMEPAGE}>{HOMEPAGE}</a> · <a href={BUG_REPORTS}>{BUG_REPORTS}</a>
        </p>
      </section>
      <section className="about-dialog__section" aria-labelledby="about-libraries">
        <h3 id="about-libraries" className="key-group__title">
          Made with
        </h3>
        <ul className="about-dialog__libraries">
          {info?.libraries.map((library) => (
            <li key={library.name}>
              <span>{library.name}</span>
              <span className="about-dialog__library-version">{library.version}</span>
            </li>
          ))}
        </ul>
      </section>
    </HelpDialogFrame>
  );
}
