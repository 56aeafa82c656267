// Stands in for a tool whose view has not been built yet.
import { HourglassIcon } from "../icons";

export function PlaceholderToolView() {
  return (
    <div className="placeholder-view">
      <HourglassIcon size={28} className="placeholder-view__icon" />
      <p className="placeholder-view__title">This tool is not available yet</p>
      <p className="placeholder-view__text">Its view is still being built. Choose another tool.</p>
    </div>
  );
}
