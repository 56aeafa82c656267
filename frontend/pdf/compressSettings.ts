// What the Compress PDF view derives from the analysis, the mode and the level.

export type Complexity = "simple" | "moderate" | "complex";
export type Recommendation = "keep-text" | "standard" | "aggressive" | "hybrid";
export type CompressionMode = "auto" | "keep-text" | "standard" | "aggressive";
export type Strategy = "keep-text" | "standard" | "aggressive";
export type LevelTier = "Low" | "Medium" | "High";

// The worker's analysis, as the command table declares it.
import type { PdfAnalysis } from "../shell/generated/pdfCommands";
export type { PdfAnalysis };

// The same boundaries pick the label and the worker's parameters.
export function levelTier(level: number): LevelTier {
  if (level <= 33) return "Low";
  if (level <= 66) return "Medium";
  return "High";
}

// The level the analysis sets: a failed analysis ("hybrid") starts in the middle, and so
// does keep-text, whose Medium shows images at 150 dpi.
export function levelForRecommendation(recommendation: Recommendation): number {
  return recommendation === "hybrid" || recommendation === "keep-text" ? 66 : 33;
}

// Auto keeps the document: page pictures change page sizes and lose text, so auto never
// gives less than keeping the text would (the worker decides the same way).
export function chosenStrategy(mode: CompressionMode, _analysis?: PdfAnalysis | null): Strategy {
  return mode === "auto" ? "keep-text" : mode;
}

const TIERS: LevelTier[] = ["Low", "Medium", "High"];

export function estimatedPercent(
  mode: CompressionMode,
  analysis: PdfAnalysis | null,
  level = 66,
): number {
  if (!analysis) return 0;
  const strategy = chosenStrategy(mode, analysis);
  const tier = TIERS.indexOf(levelTier(level));
  const e = analysis.estimatedCompression;
  if (strategy === "keep-text") return e.keepText?.[tier] ?? 0;
  const measured = strategy === "standard" ? e.standardByLevel : e.aggressiveByLevel;
  return measured?.[tier] ?? e[strategy];
}

// The reduction column: a result larger than the file is said so, never a negative percent.
export function reductionText(percent: number): string {
  return percent < 0 ? "larger than the original" : `~${percent}%`;
}

export function estimatedSize(size: number, percent: number): number {
  return Math.round(size * (1 - percent / 100));
}

// Negative when the new file is larger; rounded half upward.
export function savedPercent(originalSize: number, compressedSize: number): number {
  if (originalSize <= 0) return 0;
  return Math.round(((originalSize - compressedSize) / originalSize) * 100);
}

export function contentTypeText(ratio: number): string {
  if (ratio > 0.6) return "🖼️ Image-Heavy";
  if (ratio > 0.3) return "🔀 Mixed";
  return "📄 Text-Heavy";
}

export function complexityText(complexity: Complexity): string {
  return complexity.charAt(0).toUpperCase() + complexity.slice(1);
}

export function recommendationText(recommendation: Recommendation): string {
  if (recommendation === "aggressive") return "🚀 Aggressive";
  if (recommendation === "hybrid") return "⚙️ Hybrid";
  if (recommendation === "keep-text") return "📝 Keep text";
  return "📋 Standard";
}
