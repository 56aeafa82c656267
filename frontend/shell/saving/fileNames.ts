// Helpers the tools use to build suggested output names.

// Every UTF-16 code unit outside [A-Za-z0-9._-] becomes "_" (so a character outside the
// Basic Multilingual Plane becomes two).
export function sanitizeFileName(name: string): string {
  let out = "";
  for (let i = 0; i < name.length; i++) {
    const code = name.charCodeAt(i);
    const keep =
      (code >= 0x30 && code <= 0x39) ||
      (code >= 0x41 && code <= 0x5a) ||
      (code >= 0x61 && code <= 0x7a) ||
      code === 0x2e ||
      code === 0x5f ||
      code === 0x2d;
    out += keep ? name[i] : "_";
  }
  return out;
}

// The name without its last dot-separated segment; "" for a name without a dot.
export function baseName(name: string): string {
  return name.split(".").slice(0, -1).join(".");
}

export function outputFileName(inputName: string, extension: string, suffix = ""): string {
  const stem = baseName(inputName) + (suffix === "" ? "" : `-${suffix}`);
  return sanitizeFileName(`${stem}.${extension}`);
}
