// Sizes on the update status screen, always with one decimal: "1.0 KB", "10.0 MB".

const UNITS = ["B", "KB", "MB", "GB", "TB", "PB"] as const;

export function formatTransferSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  const exponent = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1);
  return `${(bytes / 1024 ** exponent).toFixed(1)} ${UNITS[exponent]}`;
}
