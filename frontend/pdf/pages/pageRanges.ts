// Page ranges as the user types them ("1-3, 5, 8-", "-3", "all"), read the way the worker
// reads them, with the worker's own sentences, so a field can show its error before any call.

// Pages first..last, counted from 1, both included.
export interface PageSpan {
  first: number;
  last: number;
}

export class PageRangeError extends Error {}

const SINGLE = /^(\d+)$/;
const SPAN = /^(\d*)\s*[-–]\s*(\d*)$/;

function pagesWord(count: number): string {
  return `${count} page${count === 1 ? "" : "s"}`;
}

function checkExists(page: number, pageCount: number | null): void {
  if (pageCount !== null && page > pageCount)
    throw new PageRangeError(`Page ${page} does not exist: the document has ${pagesWord(pageCount)}`);
}

function readPart(part: string, pageCount: number | null): PageSpan {
  if (/^all$/i.test(part)) return { first: 1, last: pageCount ?? Infinity };
  const single = SINGLE.exec(part);
  if (single) {
    const page = Number(single[1]);
    if (page < 1) throw new PageRangeError(`"${part}" is not a page number or range`);
    checkExists(page, pageCount);
    return { first: page, last: page };
  }
  const span = SPAN.exec(part);
  if (!span || (span[1] === "" && span[2] === ""))
    throw new PageRangeError(`"${part}" is not a page number or range`);
  const first = span[1] === "" ? 1 : Number(span[1]);
  const last = span[2] === "" ? (pageCount ?? Infinity) : Number(span[2]);
  if (first < 1 || last < 1) throw new PageRangeError(`"${part}" is not a page number or range`);
  checkExists(first, pageCount);
  if (first > last) throw new PageRangeError(`"${first}-${last}" is reversed: write ${last}-${first}`);
  if (Number.isFinite(last)) checkExists(last, pageCount);
  return { first, last };
}

function spanText({ first, last }: PageSpan): string {
  return first === last ? `Page ${first} is` : `Pages ${first}-${last} are`;
}

// The spans in the order written; throws a PageRangeError with the sentence to show. Without
// a page count, open ends stay open (last is Infinity) and no page is too far.
export function parsePageRanges(text: string, pageCount: number | null = null): PageSpan[] {
  const parts = text
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
  if (parts.length === 0) throw new PageRangeError("The page range is empty");
  const spans = parts.map((part) => readPart(part, pageCount));
  const sorted = [...spans].sort((a, b) => a.first - b.first);
  let reach: PageSpan | null = null;
  for (const span of sorted) {
    if (reach && span.first <= reach.last) {
      throw new PageRangeError(
        `${spanText({ first: span.first, last: Math.min(span.last, reach.last) })} chosen twice`,
      );
    }
    if (!reach || span.last > reach.last) reach = span;
  }
  return spans;
}

// The sentence a range field shows under it, or null when it reads well. An empty field
// means every page where `emptyMeansAll`.
export function pageRangeProblem(
  text: string,
  pageCount: number | null,
  { emptyMeansAll = false }: { emptyMeansAll?: boolean } = {},
): string | null {
  if (emptyMeansAll && text.trim() === "") return null;
  try {
    parsePageRanges(text, pageCount);
    return null;
  } catch (error) {
    if (error instanceof PageRangeError) return error.message;
    throw error;
  }
}

// Spans back as a range text: "1-3, 5, 8-12".
export function rangeText(spans: readonly PageSpan[]): string {
  return spans.map(({ first, last }) => (first === last ? `${first}` : `${first}-${last}`)).join(", ");
}

// How many pages the spans choose (finite spans only).
export function pagesChosen(spans: readonly PageSpan[]): number {
  return spans.reduce((sum, { first, last }) => sum + (last - first + 1), 0);
}
