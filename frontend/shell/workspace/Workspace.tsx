// The workspace: tools for the chosen kind on the left, the active tool's view on the right.
import { Component, createElement, Suspense, useCallback, useState, type ReactNode } from "react";
import { setNoticeSlot } from "../saving/savedNotices";
import { FileCodeIcon, ImageIcon, LayoutGridIcon } from "../icons";
import type { FileKind } from "../intake/classifyFile";
import { errorToText } from "../startup/StartupErrorView";
import { defaultToolId, sidebarEntries, toolCatalogue, type ToolId } from "./toolCatalogue";
import { ToolPickerDialog } from "./ToolPickerDialog";
import { HelpButtons } from "../help/HelpButtons";
import { toolViewFor } from "./toolViews";
import { toolViewProps } from "./toolView";

export interface WorkspaceProps {
  files: File[];
  kind: FileKind;
  onBack: () => void;
}

export function kindHeading(kind: string): string {
  if (kind === "image") return "Image Tools";
  if (kind === "pdf") return "PDF Tools";
  return "File Tools";
}

// The active tool's own name: its sidebar entry's, else its catalogue entry's (a tool opened
// from the picker), and "Tool" only for an id that is in neither.
export function toolHeading(toolId: string, entries: readonly { id: string; name: string }[]): string {
  const entry = entries.find((candidate) => candidate.id === toolId);
  if (entry) return entry.name;
  return Object.hasOwn(toolCatalogue, toolId) ? toolCatalogue[toolId as ToolId].name : "Tool";
}

export function selectedCountLine(count: number): string {
  return `${count} file${count === 1 ? "" : "s"} selected`;
}

// A crashing tool view stays inside its card; the sidebar and "← Back" keep working.
class ToolViewBoundary extends Component<{ children: ReactNode }, { error: unknown }> {
  state = { error: undefined as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  componentDidCatch(error: unknown) {
    console.error("Tool view failed:", error);
  }
  render() {
    if (this.state.error !== undefined) {
      return (
        <p className="tool-view-error" role="alert">
          {errorToText(this.state.error)}
        </p>
      );
    }
    return this.props.children;
  }
}

function ActiveToolView({ toolId, files }: { toolId: string; files: File[] }) {
  // toolViewFor hands out components made once at load, so identity is stable per tool.
  const view = createElement(toolViewFor(toolId), toolViewProps(toolId, files));
  return (
    <ToolViewBoundary>
      <Suspense
        fallback={
          <div className="tool-view-loading">
            <div className="spinner" role="status" aria-label="Loading" />
          </div>
        }
      >
        {view}
      </Suspense>
    </ToolViewBoundary>
  );
}

export function Workspace({ files, kind, onBack }: WorkspaceProps) {
  const [activeToolId, setActiveToolId] = useState(() => defaultToolId(kind));
  const [pickerOpen, setPickerOpen] = useState(false);
  const closePicker = useCallback(() => setPickerOpen(false), []);

  const entries = sidebarEntries(kind);
  const FileIcon = kind === "pdf" ? FileCodeIcon : ImageIcon;

  return (
    <div className="workspace">
      <aside className="sidebar card">
        <div className="sidebar__scroll">
          <div className="sidebar__header">
            <button type="button" className="text-button" onClick={onBack}>
              ← Back
            </button>
            <h1 className="sidebar__title">{kindHeading(kind)}</h1>
            <p className="sidebar__count">{selectedCountLine(files.length)}</p>
          </div>
          <nav className="sidebar__entries" aria-label="Tools">
            {entries.map(({ id, name, description, icon: Icon }) => (
              <button
                key={id}
                type="button"
                className={`sidebar-entry${id === activeToolId ? " sidebar-entry--active" : ""}`}
                aria-current={id === activeToolId ? "true" : undefined}
                data-tool-id={id}
                onClick={() => setActiveToolId(id)}
              >
                <span className="sidebar-entry__icon">
                  <Icon size={18} />
                </span>
                <span className="sidebar-entry__text">
                  <span className="sidebar-entry__name">{name}</span>
                  <span className="sidebar-entry__description">{description}</span>
                </span>
              </button>
            ))}
          </nav>
          <button type="button" className="button button--outline sidebar__all-tools" onClick={() => setPickerOpen(true)}>
            <LayoutGridIcon size={16} />
            All Tools
          </button>
        </div>
        {/* The saved notice's place: below the tools, clear of every tool's buttons. */}
        <div className="sidebar__notice" ref={setNoticeSlot} />
        <HelpButtons />
      </aside>

      <main className="workspace__main">
        <div className="workspace__column">
          <h2 className="workspace__heading">{toolHeading(activeToolId, entries)}</h2>
          <section className="card tool-card-frame">
            <ActiveToolView key={activeToolId} toolId={activeToolId} files={files} />
          </section>
          <h3 className="workspace__subheading">Selected Files</h3>
          <ul className="file-list">
            {files.map((file, index) => (
              <li key={index} className="file-list__row" title={file.name}>
                <FileIcon size={16} className="file-list__icon" />
                <span className="file-list__name">{file.name}</span>
              </li>
            ))}
          </ul>
        </div>
      </main>

      <ToolPickerDialog open={pickerOpen} kind={kind} onClose={closePicker} onSelect={setActiveToolId} />
    </div>
  );
}
