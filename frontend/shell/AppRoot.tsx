// The application root: theme, start-up steps before every navigation, the status screen
// until the first load is done, the single route "/" and the error view.
import { Component, useEffect, useState, type ReactNode } from "react";
import { ThemeProvider } from "./theme/ThemeProvider";
import { StartupStatusScreen } from "./startup/StartupStatusScreen";
import { StartupErrorView, UpdateErrorNotice } from "./startup/StartupErrorView";
import { updateFailure } from "./startup/updateFailure";
import { runStartupStep } from "./startup/runStartupStep";
import { preparePdfRenderer } from "./startup/preparePdfRenderer";
import { IndexPage } from "./workspace/IndexPage";
import { SavedNoticeHost } from "./saving/SavedNoticeHost";
import { AlertDialogHost } from "./dialogs/AlertDialog";
import { HelpHost } from "./help/HelpHost";
import { currentPath, INDEX_PATH, navigate, PageNotFoundError, subscribeNavigation } from "./router";

type Phase =
  | { kind: "starting" }
  | { kind: "ready"; path: string }
  | { kind: "failed"; error: unknown };

type StepsOutcome = { redirect?: string };

// Both start-up steps, in order. A redirect stops the navigation; it starts again there.
async function runStartupSteps(): Promise<StepsOutcome> {
  const outcome = await runStartupStep();
  if (outcome.redirect !== undefined) return outcome;
  await preparePdfRenderer();
  return {};
}

// The first load runs once per page, whatever the renderer does with effects.
let firstLoad: Promise<StepsOutcome> | undefined;

export function resetAppRootForTests(): void {
  firstLoad = undefined;
}

class PageBoundary extends Component<{ children: ReactNode }, { error: unknown }> {
  state = { error: undefined as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  render() {
    if (this.state.error !== undefined) return <StartupErrorView error={this.state.error} />;
    return this.props.children;
  }
}

function RoutedPage({ path }: { path: string }) {
  if (path !== INDEX_PATH) return <StartupErrorView error={new PageNotFoundError(path)} />;
  return <IndexPage />;
}

// Dropping a file outside a drop zone must not navigate the window away to that file.
function useWindowDropGuard(): void {
  useEffect(() => {
    const guard = (event: DragEvent) => {
      if (event.dataTransfer?.types.includes("Files")) event.preventDefault();
    };
    window.addEventListener("dragover", guard);
    window.addEventListener("drop", guard);
    return () => {
      window.removeEventListener("dragover", guard);
      window.removeEventListener("drop", guard);
    };
  }, []);
}

export function AppRoot() {
  const [phase, setPhase] = useState<Phase>({ kind: "starting" });
  const [continued, setContinued] = useState(false);
  useWindowDropGuard();

  useEffect(() => {
    let alive = true;
    let latest = 0;
    const load = (steps: Promise<StepsOutcome>, path: string) => {
      const ticket = ++latest;
      steps.then(
        (outcome) => {
          if (!alive || ticket !== latest) return;
          if (outcome.redirect !== undefined) navigate(outcome.redirect);
          else setPhase({ kind: "ready", path });
        },
        (error: unknown) => {
          if (alive && ticket === latest) setPhase({ kind: "failed", error });
        },
      );
    };
    const unsubscribe = subscribeNavigation((path) => load(runStartupSteps(), path));
    firstLoad ??= runStartupSteps();
    load(firstLoad, currentPath());
    return () => {
      alive = false;
      unsubscribe();
    };
  }, []);

  let view: ReactNode;
  if (phase.kind === "starting") view = <StartupStatusScreen />;
  else if (phase.kind === "failed") view = <StartupErrorView error={phase.error} />;
  else {
    const failedUpdate = updateFailure();
    if (failedUpdate && !continued)
      view = <StartupErrorView error={failedUpdate.error} onContinue={() => setContinued(true)} />;
    else
      view = (
        <>
          {failedUpdate && <UpdateErrorNotice error={failedUpdate.error} />}
          <RoutedPage path={phase.path} />
          <SavedNoticeHost />
        </>
      );
  }

  return (
    <ThemeProvider>
      <PageBoundary>{view}</PageBoundary>
      <HelpHost />
      <AlertDialogHost />
    </ThemeProvider>
  );
}
