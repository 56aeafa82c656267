// Shown in place of the page while the first load's start-up steps run.
import { formatTransferSize } from "./formatTransferSize";
import { useStartupStatus, type StartupStatus } from "./startupStatus";

export function statusLine(status: StartupStatus | undefined): string {
  switch (status?.status) {
    case "checking-for-updates":
      return "Checking for updates";
    case "downloading-updates":
      return "Downloading updates";
    case "relaunching":
      return "Relaunching";
    default:
      return "Loading";
  }
}

function DownloadProgress({ currentLength, totalLength }: { currentLength: number; totalLength: number }) {
  const percent = (currentLength / totalLength) * 100;
  const determinate = Number.isFinite(percent) && percent >= 0 && percent <= 100;
  return (
    <>
      <div
        className={`progress${determinate ? "" : " progress--indeterminate"}`}
        role="progressbar"
        aria-label="Download progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={determinate ? Math.round(percent) : undefined}
      >
        <div className="progress__bar" style={determinate ? { width: `${percent}%` } : undefined} />
      </div>
      <p className="status-screen__line">
        {formatTransferSize(currentLength)} / {formatTransferSize(totalLength)}
      </p>
    </>
  );
}

export function StartupStatusScreen() {
  const status = useStartupStatus();
  return (
    <div className="status-screen">
      <div className="spinner spinner--large" role="status" aria-label="Loading" />
      <p className="status-screen__line">{statusLine(status)}</p>
      {status?.status === "downloading-updates" && (
        <DownloadProgress currentLength={status.currentLength} totalLength={status.totalLength} />
      )}
    </div>
  );
}
