// What the Compress PDF view derives from the analysis, the mode and the level.

export type Complexity = "simple" | "moderate" | "complex";
export type Recommendation = "standard" | "aggressive" | "hybrid";
export type CompressionMode = "auto" | "standard" | "aggressive";
export type Strategy = "standard" | "aggressive";
export type LevelTier = "Low" | "Medium" | "High";

export interface PdfAnalysis {
  estimatedImageRatio: number;
  averagePageComplexity: Complexity;
  recommendation: Recommendation;
  estimatedCompression: { standard: number; aggressive: number };
}

// The same boundaries pick the label and the worker's parameters.
export function levelTier(level: number): LevelTier {
  if (level <= 33) return "Low";
  if (level <= 66) return "Medium";
  return "High";
}

// The level the analysis sets: a failed analysis ("hybrid") starts in the middle.
export function levelForRecommendation(recommendation: Recommendation): number {
  return recommendation === "hybrid" ? 66 : 33;
}

export function chosenStrategy(mode: CompressionMode, analysis: PdfAnalysis | null): Strategy {
  if (mode === "aggressive") return "aggressive";
  if (mode === "auto" && analysis?.recommendation === "aggressive") return "aggressive";
  return "standard";
}

export function estimatedPercent(mode: CompressionMode, analysis: PdfAnalysis | null): number {
  if (!analysis) return 0;
  return analysis.estimatedCompression[chosenStrategy(mode, analysis)];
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
  return "📋 Standard";
}
