import type { IconComponent } from "../icons";

// An informative label on the intake screen; it does nothing when clicked.
export function FeatureChip({ icon: Icon, label }: { icon: IconComponent; label: string }) {
  return (
    <span className="feature-chip">
      <Icon size={16} className="feature-chip__icon" />
      {label}
    </span>
  );
}
