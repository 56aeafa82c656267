// Compress PDF: the worker analyses the first file when the view is shown, and on request
// either keeps the document (images re-encoded, structure packed) or rebuilds it as JPEG
// page images on A4 pages. The new PDF stays in the host until it is downloaded or the view
// lets it go. A result that is not smaller is never offered as compressed: the worker hands
// back the original, and the view says so.
import { useEffect, useRef, useState } from "react";
import { DownloadIcon, LoaderIcon, ZapIcon } from "../shell/icons";
import { failureReason } from "../shell/processing/failureText";
import {
  analyzePdf,
  checkPdfProtection,
  compressPdf,
  countPdfPages,
} from "../shell/generated/pdfCommands";
import { releaseOutputs } from "../shell/processing/runProcessing";
import { formatFileSize } from "../shell/saving/formatFileSize";
import { saveOutput, type HostOutput } from "../shell/saving/saveOutput";
import type { MultiFileToolProps } from "../shell/workspace/toolView";
import { ActionButton } from "../shell/ActionButton";
import {
  complexityText,
  contentTypeText,
  estimatedPercent,
  estimatedSize,
  levelForRecommendation,
  levelTier,
  recommendationText,
  reductionText,
  savedPercent,
  type CompressionMode,
  type PdfAnalysis,
} from "./compressSettings";
import { ErrorBox, type ToolError } from "./ErrorBox";
import { pdfProgressHandler, type PageProgressPayload } from "./hostProgress";
import { InfoBox } from "./InfoBox";
import { PageProgress } from "./PageProgress";
import "./pdfTools.css";

interface CompressionResult {
  originalSize: number;
  compressedSize: number;
  // false: the output is the original, unchanged
  smaller: boolean;
  protectionRemoved: boolean;
  pdfaPart: number;
  pdfaClaimRemoved: boolean;
  output: HostOutput;
}

// A file the analysis could not open may need a password: it opens neither with the
// renderer nor the page count, but the protection check finds its encryption.
async function needsPassword(file: File): Promise<boolean> {
  const { result } = await checkPdfProtection(file);
  if (result.protected !== true) return false;
  return countPdfPages(file).then(
    () => false,
    () => true,
  );
}

const MODES: { value: CompressionMode; title: string; text: string }[] = [
  {
    value: "auto",
    title: "Auto (Recommended)",
    text: "Best for most PDFs - keeps text, links and page sizes; re-encodes the images",
  },
  {
    value: "standard",
    title: "Standard (High Quality)",
    text: "Every page becomes a 150 dpi JPEG picture (90-99% quality) on an A4 page - readable, text no longer selectable",
  },
  {
    value: "aggressive",
    title: "Aggressive (Maximum Compression)",
    text: "Every page becomes a low quality 36-72 dpi JPEG picture on an A4 page - smallest file, visible quality loss",
  },
  {
    value: "keep-text",
    title: "Keep text",
    text: "Keeps text, links and forms searchable; only images are re-encoded and downsampled",
  },
];

// What a finished run offers: its download, and going back to the settings.
function ResultActions({
  label,
  tone,
  onDownload,
  onTryAgain,
}: {
  label: string;
  tone: "primary" | "success";
  onDownload: () => void;
  onTryAgain: () => void;
}) {
  return (
    <>
      <ActionButton
        className={`pdf-action pdf-action--${tone}`}
        icon={DownloadIcon}
        busy={false}
        busyLabel=""
        disabled={false}
        onClick={onDownload}
      >
        {label}
      </ActionButton>
      <button type="button" className="button button--outline pdf-wide" onClick={onTryAgain}>
        Try Different Settings
      </button>
    </>
  );
}

export function CompressPdfTool({ files }: MultiFileToolProps) {
  const file = files[0] as File | undefined;
  if (!file) {
    return (
      <div className="pdf-tool">
        <CompressInfoBox />
        <p className="pdf-note">No PDF file selected</p>
      </div>
    );
  }
  return <CompressFile file={file} />;
}

function CompressInfoBox() {
  return (
    <InfoBox icon={ZapIcon} title="Compress PDF">
      Reduce file size using smart compression.
    </InfoBox>
  );
}

function CompressFile({ file }: { file: File }) {
  const [analysis, setAnalysis] = useState<PdfAnalysis | null>(null);
  // The analysis starts as soon as the view is shown.
  const [analysing, setAnalysing] = useState(true);
  const [compressing, setCompressing] = useState(false);
  const [level, setLevel] = useState(66);
  const [mode, setMode] = useState<CompressionMode>("auto");
  const [error, setError] = useState<ToolError | null>(null);
  const [result, setResult] = useState<CompressionResult | null>(null);
  const [progress, setProgress] = useState<PageProgressPayload | null>(null);
  const [locked, setLocked] = useState(false);
  const [password, setPassword] = useState("");

  // The kept output is freed when it is replaced, cleared or the view goes away.
  const kept = useRef<HostOutput | null>(null);
  const keep = (output: HostOutput | null) => {
    if (kept.current && kept.current !== output) void releaseOutputs([kept.current]);
    kept.current = output;
  };
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
      if (kept.current) void releaseOutputs([kept.current]);
      kept.current = null;
    };
  }, []);

  useEffect(() => {
    let current = true;
    analyzePdf(file, {
      onProgress: pdfProgressHandler(),
    })
      .then(({ result: found }) => {
        if (!current) return;
        setAnalysis(found);
        setError(null);
        setMode("auto");
        setLevel(levelForRecommendation(found.recommendation));
        if (found.recommendation !== "hybrid") return;
        needsPassword(file).then(
          (yes) => {
            if (current) setLocked(yes);
          },
          () => {},
        );
      })
      .catch((failure: unknown) => {
        if (!current) return;
        console.error("[PDF Compress] Analysis error:", failure);
        setError({ message: "Failed to analyze PDF", details: failureReason(failure) });
      })
      .finally(() => {
        if (current) setAnalysing(false);
      });
    return () => {
      current = false;
    };
  }, [file]);

  const compress = async () => {
    if (!analysis) return;
    // The settings of this moment; later changes apply to the next run.
    const runMode = mode;
    const runLevel = level;
    setCompressing(true);
    setProgress(null);
    setError(null);
    console.log("[PDF Compress] Starting compression with mode:", runMode, "level:", runLevel);
    try {
      const { result: reply, outputs } = await compressPdf(
        file,
        {
          mode: runMode,
          level: runLevel,
          recommendation: analysis.recommendation,
          ...(locked ? { password } : {}),
        },
        { onProgress: pdfProgressHandler(setProgress) },
      );
      const [output] = outputs;
      if (!output) throw new Error("The worker produced no file");
      // A result that arrives after the view has gone has nobody to download it.
      if (!shown.current) {
        void releaseOutputs(outputs);
        return;
      }
      keep(output);
      setResult({
        originalSize: file.size,
        compressedSize: typeof reply.compressedSize === "number" ? reply.compressedSize : output.size,
        smaller: reply.smaller !== false,
        protectionRemoved: reply.protectionRemoved === true,
        pdfaPart: typeof reply.pdfaPart === "number" ? reply.pdfaPart : 0,
        pdfaClaimRemoved: reply.pdfaClaimRemoved === true,
        output,
      });
      setError(null);
    } catch (failure) {
      console.error("[PDF Compress] Compression error:", failure);
      setError({ message: "Failed to compress PDF", details: failureReason(failure) });
    } finally {
      setCompressing(false);
      setProgress(null);
    }
  };

  const download = async () => {
    if (!result) return;
    try {
      // The worker named it: <stem>-compressed.pdf, or the original's own name.
      await saveOutput(result.output);
    } catch (failure) {
      console.error("[PDF Compress] Download error:", failure);
      setError({ message: "Failed to download PDF", details: failureReason(failure) });
    }
  };

  const tryAgain = () => {
    keep(null);
    setResult(null);
  };

  // A shown result belongs to the settings it was made with: another strategy or level lets
  // it go, so that what is downloaded is always what the settings say.
  const chooseMode = (next: CompressionMode) => {
    if (next !== mode) tryAgain();
    setMode(next);
  };
  const chooseLevel = (next: number) => {
    if (next !== level) tryAgain();
    setLevel(next);
  };

  const percent = estimatedPercent(mode, analysis, level);
  const saved = result ? savedPercent(result.originalSize, result.compressedSize) : 0;

  return (
    <div className="pdf-tool">
      <CompressInfoBox />
      <ErrorBox error={error} />

      <div className="tool-field">
        <p className="pdf-label">File</p>
        <div className="pdf-file-box pdf-file-box--stacked">
          <span className="pdf-file-box__name" title={file.name}>
            {file.name}
          </span>
          <span className="pdf-file-box__meta">Size: {formatFileSize(file.size)}</span>
        </div>
      </div>

      {analysing ? (
        <div className="pdf-analysing" role="status">
          <LoaderIcon size={18} className="spin" />
          Analyzing PDF content...
        </div>
      ) : analysis ? (
        <div className="pdf-panel">
          <p className="pdf-panel__title">Content Analysis</p>
          <dl className="pdf-analysis">
            <div>
              <dt>Content Type:</dt>
              <dd>
                {contentTypeText(analysis.imageByteRatio ?? analysis.estimatedImageRatio)}
              </dd>
            </div>
            <div>
              <dt>Complexity:</dt>
              <dd>{complexityText(analysis.averagePageComplexity)}</dd>
            </div>
            <div>
              <dt>Recommended:</dt>
              <dd>{recommendationText(analysis.recommendation)}</dd>
            </div>
          </dl>
        </div>
      ) : null}

      {locked ? (
        <div className="tool-field">
          <p className="pdf-protected-line">✓ This PDF is password protected</p>
          <label className="pdf-label" htmlFor="compress-password">
            Password
          </label>
          <input
            id="compress-password"
            className="pdf-input"
            type="password"
            placeholder="Enter PDF password"
            autoComplete="off"
            spellCheck={false}
            value={password}
            disabled={compressing}
            onChange={(event) => setPassword(event.target.value)}
          />
        </div>
      ) : null}

      <fieldset className="tool-field pdf-fieldset">
        <legend className="pdf-label">Compression Mode</legend>
        <div className="pdf-modes">
          {MODES.map((m) => (
            <label
              key={m.value}
              className={`pdf-mode${mode === m.value ? " pdf-mode--checked" : ""}${
                compressing ? " pdf-mode--disabled" : ""
              }`}
            >
              <input
                type="radio"
                name="compression-mode"
                value={m.value}
                checked={mode === m.value}
                disabled={compressing}
                onChange={() => chooseMode(m.value)}
              />
              <span className="pdf-mode__text">
                <span className="pdf-mode__title">{m.title}</span>
                <span className="pdf-mode__line">{m.text}</span>
              </span>
            </label>
          ))}
        </div>
      </fieldset>

      <div className="tool-field">
        <div className="tool-label-row">
          <label className="pdf-label" htmlFor="compression-level">
            Compression Level
          </label>
          <span className="tool-value">
            {levelTier(level)} ({level}%)
          </span>
        </div>
        <input
          id="compression-level"
          className="pdf-slider"
          type="range"
          min={1}
          max={100}
          step={1}
          value={level}
          disabled={compressing}
          onChange={(event) => chooseLevel(Number(event.target.value))}
        />
        <p className="pdf-hint">
          {mode === "aggressive"
            ? "⚠️ Higher = more aggressive, lower quality but smaller size"
            : mode === "keep-text" || mode === "auto"
              ? "Lower = sharper images (300 dpi), Higher = smaller file (96 dpi)"
              : "Lower = better quality (99%), Higher = smaller file (90%)"}
        </p>
      </div>

      <div className="pdf-panel" aria-label="Estimated Compression">
        <p className="pdf-panel__title">Estimated Compression</p>
        <div className="pdf-figures">
          <Figure label="Original" value={formatFileSize(file.size)} />
          <Figure label="Compressed" value={formatFileSize(estimatedSize(file.size, percent))} />
          <Figure label="Reduction" value={reductionText(percent)} accent />
        </div>
      </div>

      {compressing && progress ? (
        <PageProgress
          page={progress.page}
          total={progress.total}
          label={`Processed ${progress.page} of ${progress.total} pages`}
        />
      ) : null}

      {result && !result.smaller ? (
        <>
          <div className="pdf-panel" role="status" aria-label="Compression result">
            <p className="pdf-panel__title">Not smaller: your original is unchanged</p>
            <p className="pdf-note">
              Compressed, this file would be {formatFileSize(result.compressedSize)}, not smaller
              than the original {formatFileSize(result.originalSize)}. Nothing was lost: you can
              keep the original as it is, or try other settings.
            </p>
          </div>
          <ResultActions
            label="Download Original PDF"
            tone="primary"
            onDownload={() => void download()}
            onTryAgain={tryAgain}
          />
        </>
      ) : result ? (
        <>
          <div className="pdf-panel pdf-panel--success" aria-label="Compression result">
            <p className="pdf-panel__title">✓ Compression Complete!</p>
            <div className="pdf-figures">
              <Figure label="Original" value={formatFileSize(result.originalSize)} />
              <Figure label="Compressed" value={formatFileSize(result.compressedSize)} />
              <Figure label="Saved" value={`${saved}%`} accent />
            </div>
            {result.protectionRemoved ? (
              <p className="pdf-note">
                Protection was removed: page pictures make a new document without the
                original&apos;s encryption.
              </p>
            ) : null}
            {result.pdfaPart > 0 ? (
              <p className="pdf-note">Still PDF/A-{result.pdfaPart}, in the form it allows.</p>
            ) : null}
            {result.pdfaClaimRemoved ? (
              <p className="pdf-note">
                The PDF/A claim was removed: the compressed file no longer meets PDF/A.
              </p>
            ) : null}
          </div>
          <ResultActions
            label="Download Compressed PDF"
            tone="success"
            onDownload={() => void download()}
            onTryAgain={tryAgain}
          />
        </>
      ) : (
        <ActionButton
          className="pdf-action pdf-action--primary"
          icon={ZapIcon}
          busy={compressing}
          busyLabel="Compressing..."
          disabled={
            compressing || analysing || !analysis || (locked && password.trim() === "")
          }
          onClick={() => void compress()}
        >
          Compress &amp; Preview
        </ActionButton>
      )}
    </div>
  );
}

interface FigureProps {
  label: string;
  value: string;
  accent?: boolean;
}

function Figure({ label, value, accent }: FigureProps) {
  const tone = accent ? " pdf-figure__value--accent" : "";
  return (
    <div className="pdf-figure">
      <span className="pdf-figure__label">{label}</span>
      <span className={`pdf-figure__value${tone}`}>{value}</span>
    </div>
  );
}
