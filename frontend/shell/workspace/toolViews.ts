// Turns a catalogue entry's view source into a component that loads its module on first use,
// so the intake screen pays for no view. Made once per source, so each tool's component keeps
// its identity across renders (and the editor's aliases share one).
import { lazy, type ComponentType } from "react";
import { toolEntry } from "./toolCatalogue";
import type { ToolViewProps, ToolViewSource } from "./toolView";

type View = ComponentType<ToolViewProps>;

const views = new WeakMap<ToolViewSource, View>();

export function toolViewFor(toolId: string): View {
  const source = toolEntry(toolId)?.view;
  if (!source) throw new Error(`There is no tool "${toolId}".`);
  let view = views.get(source);
  if (!view) {
    // toolViewProps hands each view the props its source declares.
    view = lazy(async () => ({ default: (await source.load()) as View }));
    views.set(source, view);
  }
  return view;
}
