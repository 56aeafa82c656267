import { openHelp } from "./helpDialogs";

// The two ways in for the pointer, at the foot of the workspace's sidebar.
export function HelpButtons() {
  return (
    <div className="help-buttons">
      <button type="button" className="text-button" onClick={() => openHelp("keys")}>
        Keyboard keys <span className="help-buttons__hint">F1</span>
      </button>
      <button type="button" className="text-button" onClick={() => openHelp("about")}>
        About
      </button>
    </div>
  );
}
