// "Select File Format": a searchable list of output formats, grouped by category. The owner
// keeps this component mounted while its tool lives, so the search text and the chosen
// category survive closing and reopening the dialog.
import { useId, useMemo, useRef, useState } from "react";
import { useModalDialog } from "../dialogs/useModalDialog";
import { SearchIcon, XIcon } from "../icons";
import type { OutputFormat } from "./formats";
import "./formatPicker.css";

export const ALL_CATEGORIES = "All";

export interface FormatPickerDialogProps {
  open: boolean;
  formats: readonly OutputFormat[];
  value: string;
  onSelect: (value: string) => void;
  onClose: () => void;
  title?: string;
}

export interface FormatGroup {
  category: string;
  formats: OutputFormat[];
}

// Groups in order of their first appearance; formats in list order within a group.
export function groupFormats(formats: readonly OutputFormat[]): FormatGroup[] {
  const groups = new Map<string, OutputFormat[]>();
  for (const format of formats) {
    const group = groups.get(format.category);
    if (group) group.push(format);
    else groups.set(format.category, [format]);
  }
  return [...groups].map(([category, entries]) => ({ category, formats: entries }));
}

// Only the emptiness test trims: " png" searches for " png" and so finds nothing.
export function visibleGroups(
  formats: readonly OutputFormat[],
  search: string,
  category: string,
): FormatGroup[] {
  const groups = groupFormats(formats);
  if (search.trim() !== "") {
    const needle = search.toLowerCase();
    return groups
      .map(({ category: name, formats: entries }) => ({
        category: name,
        formats: entries.filter(
          (f) => f.label.toLowerCase().includes(needle) || f.value.toLowerCase().includes(needle),
        ),
      }))
      .filter((group) => group.formats.length > 0);
  }
  if (category === ALL_CATEGORIES) return groups;
  return groups.filter((group) => group.category === category);
}

// The reasons why entries of a group cannot be written, each once, in list order.
function groupNotes(group: FormatGroup): string[] {
  const reasons = group.formats.flatMap((format) =>
    !format.writable && format.notWritableReason ? [format.notWritableReason] : [],
  );
  return [...new Set(reasons)];
}

function ascending(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function FormatPickerDialog({
  open,
  formats,
  value,
  onSelect,
  onClose,
  title = "Select File Format",
}: FormatPickerDialogProps) {
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState(ALL_CATEGORIES);
  const searchField = useRef<HTMLInputElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const noteId = useId();
  // Focus starts in the search field and goes back to the format button on closing.
  useModalDialog(open, panel, onClose, searchField);

  const categories = useMemo(
    () =>
      groupFormats(formats)
        .map((group) => ({ name: group.category, count: group.formats.length }))
        .sort((a, b) => ascending(a.name, b.name)),
    [formats],
  );
  const groups = useMemo(
    () => visibleGroups(formats, search, category),
    [formats, search, category],
  );

  if (!open) return null;

  const chooseCategory = (name: string) => {
    setCategory(name);
    setSearch("");
  };
  const categoryRow = (name: string, count: number) => (
    <li key={name}>
      <button
        type="button"
        className={`format-picker__category${name === category ? " format-picker__category--active" : ""}`}
        aria-pressed={name === category}
        onClick={() => chooseCategory(name)}
      >
        <span className="format-picker__category-name">{name}</span>
        <span className="format-picker__count">{count}</span>
      </button>
    </li>
  );

  // The overlay deliberately ignores clicks: only the close button or a choice closes it.
  return (
    <div className="dialog-overlay" data-testid="format-picker-overlay">
      <div
        ref={panel}
        className="dialog format-picker"
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <header className="dialog__header format-picker__header">
          <h2 id={titleId} className="dialog__title">
            {title}
          </h2>
          <button type="button" className="icon-button" aria-label="Close" onClick={onClose}>
            <XIcon size={18} />
          </button>
        </header>
        <div className="format-picker__search">
          <SearchIcon size={16} className="format-picker__search-icon" />
          <input
            ref={searchField}
            type="text"
            className="tool-input format-picker__search-field"
            placeholder="Search formats..."
            aria-label="Search formats"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </div>
        <div className="format-picker__body">
          <nav className="format-picker__categories" aria-label="Categories">
            <ul>
              {categoryRow(ALL_CATEGORIES, formats.length)}
              <li className="format-picker__divider" aria-hidden="true" />
              {categories.map(({ name, count }) => categoryRow(name, count))}
            </ul>
          </nav>
          <div className="format-picker__formats">
            {groups.length === 0 ? (
              <p className="format-picker__empty">No formats found matching your search</p>
            ) : (
              groups.map((group, groupIndex) => {
                const notes = groupNotes(group);
                const noteOf = (reason: string) => `${noteId}-${groupIndex}-${notes.indexOf(reason)}`;
                return (
                  <section
                    key={group.category}
                    className="format-picker__group"
                    aria-label={group.category}
                  >
                    <h3 className="format-picker__group-title">{group.category}</h3>
                    {notes.map((note) => (
                      <p key={note} id={noteOf(note)} className="format-picker__note">
                        {note}
                      </p>
                    ))}
                    <div className="format-picker__grid">
                      {group.formats.map((format) => (
                        <button
                          key={format.value}
                          type="button"
                          className={`format-picker__format${format.value === value ? " format-picker__format--selected" : ""}`}
                          aria-pressed={format.value === value}
                          data-format={format.value}
                          disabled={!format.writable}
                          title={format.writable ? undefined : format.notWritableReason}
                          aria-describedby={
                            format.writable || !format.notWritableReason ? undefined : noteOf(format.notWritableReason)
                          }
                          onClick={() => {
                            if (!format.writable) return;
                            onSelect(format.value);
                            onClose();
                          }}
                        >
                          <span className="format-picker__format-label">{format.label}</span>
                          <span className="format-picker__format-value">{format.value.toUpperCase()}</span>
                        </button>
                      ))}
                    </div>
                  </section>
                );
              })
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

export default FormatPickerDialog;
