// The application's only page: the intake screen, or the workspace once files are chosen.
import { useState } from "react";
import { IntakeScreen } from "../intake/IntakeScreen";
import type { FileKind } from "../intake/classifyFile";
import { Workspace } from "./Workspace";

interface Selection {
  files: File[];
  kind: FileKind;
}

export function IndexPage() {
  const [selection, setSelection] = useState<Selection | undefined>(undefined);
  if (!selection) {
    return <IntakeScreen onFilesSelected={(files, kind) => setSelection({ files, kind })} />;
  }
  return <Workspace files={selection.files} kind={selection.kind} onBack={() => setSelection(undefined)} />;
}
