// The page's data, as qarnmsg view writes it into the page, and what the
// panes derive from it.

export type Kind = "record" | "message" | "scalar" | "string" | "bytes" | "list" | "unknown" | "fold";

export interface ListSummary {
  count: number;
  nans: number;
  infinities: number;
  min: string;
  max: string;
  values: Array<number | string | null>;
  envelope_min: Array<number | string | null>;
  envelope_max: Array<number | string | null>;
  envelope_nans: number[];
  low: number;
  high: number;
  histogram: number[];
}

// What the page says of the record as a whole, as the page carries it and
// as the view keeps it.
export interface ViewHeader {
  type: string;
  input: string;
  note: string;
  base: number;
  size: number;
  embedded: boolean;
}

interface PageData extends ViewHeader {
  bytes: string;
  windows: Array<[number, string]>;
  nodes: Array<[number, Kind, string, number, number, number, number, number, number, number, number, string, string]>;
  lists: ListSummary[];
  stats: Array<[string, number, number, string]>;
  warnings: Array<[number, string]>;
  left_out: string[];
}

export interface ViewNode {
  id: number;
  parent: number;
  kind: Kind;
  name: string; // as it appears in a path: "models[1]", "cells", "<unknown field 9>"
  label: string; // as the tree shows it
  path: string; // "Messages.System.models[0].name"
  number: number;
  start: number;
  keyEnd: number;
  value: number;
  end: number;
  count: number;
  list: number;
  text: string;
  typeName: string;
  children: number[];
  depth: number;
  warning: string;
}

export interface StatsRow {
  path: string;
  count: number;
  bytes: number;
  share: string;
}

// A piece of the record's bytes: all of them, or windows of a large record.
export interface Piece {
  offset: number;
  bytes: Uint8Array;
}

export interface View extends ViewHeader {
  pieces: Piece[];
  nodes: ViewNode[];
  lists: ListSummary[];
  stats: StatsRow[];
  warnings: Array<[number, string]>;
  leftOut: string[];
}

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// NaN arrives as null and infinities as strings, as JSON cannot carry them.
export function numberOf(value: number | string | null): number {
  if (value === null) return NaN;
  return typeof value === "string" ? Number(value) : value;
}

export function readView(element: HTMLElement): View {
  const data = JSON.parse(element.textContent ?? "") as PageData;
  const pieces: Piece[] = data.embedded
    ? [{ offset: data.base, bytes: decodeBase64(data.bytes) }]
    : data.windows.map(([offset, bytes]) => ({ offset, bytes: decodeBase64(bytes) }));
  const warningAt = new Map<number, string>(data.warnings);
  const nodes: ViewNode[] = data.nodes.map((raw, id) => {
    const [parent, kind, field, number, index, start, keyEnd, value, end, count, list, text, typeName] = raw;
    let name = field;
    let label = field;
    if (kind === "list") {
      if (index > 0) label = `${field} (from [${index}])`;
    } else if (index >= 0) {
      name = label = `${field}[${index}]`;
    }
    if (kind === "fold") label = `… ${count} more fields`;
    return {
      id, parent, kind, name, label, path: "", number, start, keyEnd, value, end, count, list, text, typeName,
      children: [], depth: 0, warning: kind === "unknown" ? warningAt.get(start) ?? "" : "",
    };
  });
  for (const node of nodes) {
    if (node.parent < 0) {
      node.path = data.type;
      node.label = data.type;
      continue;
    }
    const parent = nodes[node.parent];
    parent.children.push(node.id);
    node.depth = parent.depth + 1;
    node.path = node.kind === "fold" ? `${parent.path}.<folded>` : `${parent.path}.${node.name}`;
  }
  const { type, input, note, base, size, embedded } = data;
  return {
    type, input, note, base, size, embedded,
    pieces, nodes, lists: data.lists,
    stats: data.stats.map(([path, count, bytes, share]) => ({ path, count, bytes, share })),
    warnings: data.warnings, leftOut: data.left_out,
  };
}

// The deepest node that holds the byte: nodes come in wire order, each
// after the node that holds it, so the last one whose range holds it.
export function nodeAt(view: View, offset: number): number {
  let found = 0;
  for (const node of view.nodes) {
    if (node.start <= offset && offset < node.end) found = node.id;
  }
  return found;
}

// A node by the tool's path syntax: "models[0].name", with or without the
// type name in front; an index on a list names the list.
export function findPath(view: View, text: string): number {
  let path = text.trim();
  if (path === "") return -1;
  const short = view.type.slice(view.type.lastIndexOf(".") + 1);
  for (const prefix of [view.type + ".", short + "."]) {
    if (path.startsWith(prefix)) path = path.slice(prefix.length);
  }
  if (path === view.type || path === short) return 0;
  const wanted = `${view.type}.${path}`;
  const listPath = wanted.replace(/\[\d+\]$/, "");
  let list = -1;
  for (const node of view.nodes) {
    if (node.path === wanted) return node.id;
    if (list < 0 && node.kind === "list" && node.path === listPath) list = node.id;
  }
  return list;
}

// The byte at `offset`, or undefined where the page left it out.
export function byteAt(view: View, offset: number): number | undefined {
  let low = 0;
  let high = view.pieces.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const piece = view.pieces[middle];
    if (offset < piece.offset) high = middle - 1;
    else if (offset >= piece.offset + piece.bytes.length) low = middle + 1;
    else return piece.bytes[offset - piece.offset];
  }
  return undefined;
}

export function plural(count: number, one: string, many = one + "s"): string {
  return `${count} ${count === 1 ? one : many}`;
}
