// Where the bytes go: an icicle of the record by field path, each band as
// wide as its bytes, beside the table qarnmsg stats prints.
import { StatsRow, View } from "./data";

interface Cell {
  row: StatsRow;
  depth: number;
  x: number;
  width: number;
}

const kBand = 26;

function name(path: string): string {
  return path.slice(path.lastIndexOf(".") + 1);
}

// A stats path's parent is the path without its last step; the record's own
// row has none.
function layout(stats: StatsRow[], width: number): Cell[] {
  if (stats.length === 0) return [];
  const byPath = new Map(stats.map((row) => [row.path, row]));
  const children = new Map<string, StatsRow[]>();
  const root = stats.find((row) => !byPath.has(row.path.slice(0, row.path.lastIndexOf(".")))) ?? stats[0];
  for (const row of stats) {
    if (row === root) continue;
    const parent = row.path.slice(0, row.path.lastIndexOf("."));
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent)!.push(row);
  }
  const cells: Cell[] = [];
  const place = (row: StatsRow, depth: number, x: number, w: number): void => {
    cells.push({ row, depth, x, width: w });
    let at = x;
    for (const child of children.get(row.path) ?? []) {
      const childWidth = row.bytes > 0 ? (w * child.bytes) / row.bytes : 0;
      place(child, depth + 1, at, childWidth);
      at += childWidth;
    }
  };
  place(root, 0, 0, width);
  return cells;
}

const kColours = ["#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#76b7b2", "#edc948", "#b07aa1", "#ff9da7", "#9c755f"];

export function drawMap(view: View, root: HTMLElement, onPick: (path: string) => void): void {
  const canvas = document.createElement("canvas");
  canvas.className = "map-canvas";
  const table = document.createElement("table");
  table.className = "map-table";
  const head = table.createTHead().insertRow();
  for (const title of ["bytes", "share", "count", "path"]) {
    const cell = document.createElement("th");
    cell.textContent = title;
    head.append(cell);
  }
  const body = table.createTBody();
  for (const row of view.stats) {
    const line = body.insertRow();
    line.dataset.path = row.path;
    for (const text of [String(row.bytes), row.share, String(row.count), row.path]) line.insertCell().textContent = text;
    line.addEventListener("click", () => onPick(row.path));
  }
  const scroller = document.createElement("div");
  scroller.className = "map-table-scroll";
  scroller.append(table);
  root.append(canvas, scroller);

  const width = Math.max(300, root.clientWidth - 8);
  const cells = layout(view.stats, width);
  const depth = cells.reduce((deepest, cell) => Math.max(deepest, cell.depth), 0) + 1;
  const ratio = window.devicePixelRatio || 1;
  canvas.width = width * ratio;
  canvas.height = depth * kBand * ratio;
  // The page may gain a scroll bar once it is laid out: the map then scales.
  canvas.style.width = "100%";
  canvas.style.height = `${depth * kBand}px`;
  const context = canvas.getContext("2d")!;
  context.scale(ratio, ratio);
  context.font = "12px sans-serif";
  context.textBaseline = "middle";
  cells.forEach((cell, index) => {
    if (cell.width < 0.5) return;
    const y = cell.depth * kBand;
    context.fillStyle = kColours[index % kColours.length];
    context.fillRect(cell.x, y, Math.max(cell.width - 1, 0.5), kBand - 1);
    const label = `${name(cell.row.path)} ${cell.row.share}`;
    if (context.measureText(label).width + 6 < cell.width) {
      context.fillStyle = "#fff";
      context.fillText(label, cell.x + 3, y + kBand / 2);
    }
  });
  canvas.addEventListener("click", (event) => {
    const box = canvas.getBoundingClientRect();
    const x = event.clientX - box.left;
    const band = Math.floor((event.clientY - box.top) / kBand);
    const cell = cells.find((c) => c.depth === band && x >= c.x && x < c.x + c.width);
    if (cell) onPick(cell.row.path);
  });
  canvas.addEventListener("mousemove", (event) => {
    const box = canvas.getBoundingClientRect();
    const x = event.clientX - box.left;
    const band = Math.floor((event.clientY - box.top) / kBand);
    const cell = cells.find((c) => c.depth === band && x >= c.x && x < c.x + c.width);
    canvas.title = cell ? `${cell.row.path}: ${cell.row.bytes} bytes, ${cell.row.share}, count ${cell.row.count}` : "";
  });
}
