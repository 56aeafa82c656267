// Helpers the tools use to build suggested output names. The characters a name keeps are
// generated from the core's own rule (tools/frontend_tables), and core/output/naming_cases.json
// holds the cases both implementations are tested against.
import rule from "../generated/fileNames.json";

const kept = new Set(rule.keptCharacters);

// Every UTF-16 code unit outside [A-Za-z0-9._-] becomes "_" (so a character outside the
// Basic Multilingual Plane becomes two).
export function sanitizeFileName(name: string): string {
  let out = "";
  for (let i = 0; i < name.length; i++) out += kept.has(name[i]) ? name[i] : rule.replacement;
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
