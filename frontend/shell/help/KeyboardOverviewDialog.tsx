// The overview of the keyboard keys (F1 or Ctrl+?), with the way to About.
import { Fragment } from "react";
import { KEY_GROUPS } from "./keyboardKeys";
import { HelpDialogFrame } from "./HelpDialogFrame";

export function KeyboardOverviewDialog() {
  return (
    <HelpDialogFrame
      titleId="keyboard-overview-title"
      heading={
        <div>
          <h2 id="keyboard-overview-title" className="dialog__title">
            Keyboard Keys
          </h2>
          <p className="dialog__subtitle">Every tool works without a mouse</p>
        </div>
      }
      other={{ dialog: "about", label: "About Tarnwick" }}
    >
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
    </HelpDialogFrame>
  );
}
