// The overview of the keyboard keys (F1 or Ctrl+?), with the way to About.
import { Fragment, useRef } from "react";
import { XIcon } from "../icons";
import { useModalDialog } from "../dialogs/useModalDialog";
import { KEY_GROUPS } from "./keyboardKeys";
import { closeHelp, openHelp } from "./helpDialogs";

export function KeyboardOverviewDialog() {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef<HTMLButtonElement>(null);
  useModalDialog(true, panel, closeHelp, close);

  return (
    <div className="dialog-overlay help-overlay">
      <div
        ref={panel}
        className="dialog help-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="keyboard-overview-title"
        tabIndex={-1}
      >
        <header className="dialog__header">
          <div>
            <h2 id="keyboard-overview-title" className="dialog__title">
              Keyboard Keys
            </h2>
            <p className="dialog__subtitle">Every tool works without a mouse</p>
          </div>
          <button ref={close} type="button" className="icon-button" aria-label="Close" onClick={closeHelp}>
            <XIcon size={18} />
          </button>
        </header>
        <div className="dialog__body help-dialog__body" tabIndex={0}>
          {KEY_GROUPS.map((group) => (
            <section key={group.title} className="key-group" aria-labelledby={`keys-${group.title}`}>
              <h3 id={`keys-${group.title}`} className="key-group__title">
                {group.title}
              </h3>
              <dl className="key-group__rows">
                {group.rows.map((row) => (
                  <div key={row.action} className="key-row">
                    <dt className="key-row__keys">
                      {row.keys.map((chord, index) => (
                        <Fragment key={chord.join("+")}>
                          {index > 0 && <span className="key-row__or">or</span>}
                          <span className="key-chord">
                            {chord.map((key) => (
                              <kbd key={key} className="key-cap">
                                {key}
                              </kbd>
                            ))}
                          </span>
                        </Fragment>
                      ))}
                    </dt>
                    <dd className="key-row__action">{row.action}</dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
        <footer className="help-dialog__footer">
          <button type="button" className="text-button" onClick={() => openHelp("about")}>
            About Tarnwick
          </button>
        </footer>
      </div>
    </div>
  );
}
