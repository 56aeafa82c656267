// The application's only page: the intake screen, or the workspace once files are chosen
// (on the intake, or opened from outside, which starts a fresh workspace).
import { useCallback, useState } from "react";
import { IntakeScreen } from "../intake/IntakeScreen";
import type { FileKind } from "../intake/classifyFile";
import { useOpenedFiles } from "../intake/openedFiles";
import { releaseHeldOutputs } from "../processing/runProcessing";
import { Workspace } from "./Workspace";

interface Selection {
  files: File[];
  kind: FileKind;
  id: number;
}

let selections = 0;

export function IndexPage() {
  const [selection, setSelection] = useState<Selection | undefined>(undefined);
  // Leaving a workspace, or replacing it, frees what its views still hold in the host.
  const select = useCallback((files: File[], kind: FileKind) => {
    void releaseHeldOutputs();
    setSelection({ files, kind, id: ++selections });
  }, []);
  useOpenedFiles(select);
  if (!selection) return <IntakeScreen onFilesSelected={select} />;
  return (
    <Workspace
      key={selection.id}
      files={selection.files}
      kind={selection.kind}
      onBack={() => {
        void releaseHeldOutputs();
        setSelection(undefined);
      }}
    />
  );
}
