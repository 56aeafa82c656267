// Remove password: checks whether the PDF is encrypted and, if it is, has the worker open
// it with the typed password and write it out without encryption.
import { useEffect, useState } from "react";
import { DownloadIcon, LoaderIcon, LockIcon } from "../shell/icons";
import { failureAlert, failureReason } from "../shell/processing/failureText";
import { checkPdfProtection, countPdfPages, unlockPdf } from "../shell/generated/pdfCommands";
import { savedName } from "../shell/saving/savedName";
import type { SingleFileToolProps } from "../shell/workspace/toolView";
import { ActionButton } from "../shell/ActionButton";
import { InfoBox } from "./InfoBox";
import { PasswordInput } from "./pages/PasswordInput";
import { AlertCircleIcon } from "./pdfIcons";
import "./pdfTools.css";
import { showAlert } from "../shell/dialogs/alerts";

// Only the emptiness test trims; the password itself goes to the worker exactly as typed.
export function isBlankPassword(password: string): boolean {
  return password.trim() === "";
}

// How the file is protected: it needs a password to open ("locked"), or it opens without one
// but an owner password restricts it ("restricted": the owner password removes that).
type Protection = "locked" | "restricted" | "none";

async function protectionOf(file: File): Promise<Protection> {
  const { result } = await checkPdfProtection(file);
  if (result.protected !== true) return "none";
  return countPdfPages(file).then(
    () => "restricted",
    () => "locked",
  );
}

export function RemovePasswordTool({ file }: SingleFileToolProps) {
  const [checking, setChecking] = useState(true);
  const [protection, setProtection] = useState<Protection | null>(null);
  const [password, setPassword] = useState("");
  const [processing, setProcessing] = useState(false);
  // Why the check failed, for a file that could not be read at all.
  const [checkFailure, setCheckFailure] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    protectionOf(file)
      .then((found) => {
        if (current) setProtection(found);
      })
      .catch((error: unknown) => {
        if (!current) return;
        console.error("Error checking protection:", error);
        setCheckFailure(failureReason(error));
        setProtection("none");
      })
      .finally(() => {
        if (current) setChecking(false);
      });
    return () => {
      current = false;
    };
  }, [file]);

  const unlock = async () => {
    if (isBlankPassword(password)) {
      void showAlert("Please enter the PDF password");
      return;
    }
    setProcessing(true);
    try {
      savedName(await unlockPdf(file, { password }, { save: true }));
    } catch (error) {
      console.error("Failed to remove password:", error);
      void showAlert(failureAlert("Failed to remove password. The password may be incorrect.", error));
    } finally {
      setProcessing(false);
    }
  };

  if (!checking && protection === "none") {
    return (
      <div className="pdf-tool">
        <div className="pdf-box pdf-box--warning">
          <AlertCircleIcon size={22} className="pdf-box__icon" />
          <div className="pdf-box__body">
            <p className="pdf-box__title">No password protection detected</p>
            <p className="pdf-box__text">
              This PDF file is not password protected. You can use other PDF tools to process it.
            </p>
            {checkFailure ? <p className="pdf-box__text">{checkFailure}</p> : null}
          </div>
        </div>
      </div>
    );
  }

  return (
    <div className="pdf-tool">
      <InfoBox icon={LockIcon} title="Remove PDF Password">
        Unlock password-protected PDF files. Requires the correct password.
      </InfoBox>

      {checking ? (
        <div className="pdf-box pdf-box--muted" role="status">
          <LoaderIcon size={20} className="pdf-box__icon spin" />
          <p className="pdf-box__text">Checking PDF protection status...</p>
        </div>
      ) : (
        <>
          <div className="tool-field">
            <p className="pdf-file-line">
              <span className="pdf-label">File: </span>
              <span className="pdf-file-line__name">{file.name}</span>
            </p>
            <p className="pdf-protected-line">
              {protection === "restricted"
                ? "✓ This PDF opens without a password, but an owner password restricts it; enter the owner password to remove the restrictions"
                : "✓ This PDF is password protected"}
            </p>
          </div>

          <div className="tool-field">
            <label className="pdf-label" htmlFor="pdf-password">
              Password
            </label>
            <PasswordInput
              id="pdf-password"
              value={password}
              onChange={setPassword}
              onEnter={() => {
                if (!processing && !isBlankPassword(password)) void unlock();
              }}
            />
          </div>

          <ActionButton
            className="pdf-action pdf-action--primary"
            icon={DownloadIcon}
            busy={processing}
            busyLabel="Processing..."
            disabled={processing || isBlankPassword(password)}
            onClick={() => void unlock()}
          >
            Remove Password &amp; Download
          </ActionButton>
        </>
      )}
    </div>
  );
}
