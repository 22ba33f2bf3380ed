// The hex pane: rows of 16 bytes at their record offsets, as check prints
// them; the selected field's key, length and value marked; a click on a
// byte selects the deepest field that holds it. Only the rows in sight are
// in the page, so a record of any size scrolls at once.
import { byteAt, nodeAt, View, ViewNode } from "./data";

const kRowBytes = 16;

type Row = { kind: "bytes"; start: number } | { kind: "gap"; from: number; to: number };

function buildRows(view: View): { count: number; at: (index: number) => Row; indexOf: (offset: number) => number } {
  const first = Math.floor(view.base / kRowBytes) * kRowBytes;
  if (view.embedded) {
    const count = Math.max(1, Math.ceil((view.base + view.size - first) / kRowBytes));
    return {
      count,
      at: (index) => ({ kind: "bytes", start: first + index * kRowBytes }),
      indexOf: (offset) => Math.floor((offset - first) / kRowBytes),
    };
  }
  // Windows of a large record, with a row for each gap between them.
  const rows: Row[] = [];
  let shownTo = view.base;
  let lastRow = -Infinity; // start of the last row of bytes
  for (const piece of view.pieces) {
    const end = piece.offset + piece.bytes.length;
    const firstRow = Math.floor(piece.offset / kRowBytes) * kRowBytes;
    if (firstRow > lastRow + kRowBytes && piece.offset > shownTo) {
      rows.push({ kind: "gap", from: shownTo, to: piece.offset });
    }
    for (let start = Math.max(firstRow, lastRow + kRowBytes); start < end; start += kRowBytes) {
      rows.push({ kind: "bytes", start });
      lastRow = start;
    }
    shownTo = end;
  }
  if (view.base + view.size > shownTo) rows.push({ kind: "gap", from: shownTo, to: view.base + view.size });
  return {
    count: rows.length,
    at: (index) => rows[index],
    indexOf: (offset) => {
      let low = 0;
      let high = rows.length - 1;
      while (low < high) {
        const middle = (low + high + 1) >> 1;
        const row = rows[middle];
        if ((row.kind === "bytes" ? row.start : row.from) <= offset) low = middle;
        else high = middle - 1;
      }
      return low;
    },
  };
}

function hex2(value: number): string {
  return value.toString(16).padStart(2, "0");
}

export class HexPane {
  private readonly rows;
  private top = 0;
  private visible = 24;
  private selected: ViewNode | null = null;
  private readonly body: HTMLElement;
  private readonly scroll: HTMLInputElement;

  constructor(private readonly view: View, root: HTMLElement, private readonly onSelect: (id: number) => void) {
    this.rows = buildRows(view);
    this.body = document.createElement("div");
    this.body.className = "hex-rows";
    this.body.addEventListener("click", (event) => {
      const target = (event.target as HTMLElement).closest("[data-offset]") as HTMLElement | null;
      if (target) this.onSelect(nodeAt(this.view, Number(target.dataset.offset)));
    });
    this.body.addEventListener("wheel", (event) => {
      event.preventDefault();
      this.scrollTo(this.top + Math.sign(event.deltaY) * 3);
    }, { passive: false });
    this.scroll = document.createElement("input");
    this.scroll.type = "range";
    this.scroll.className = "hex-scroll";
    this.scroll.setAttribute("aria-label", "position in the record");
    this.scroll.min = "0";
    this.scroll.addEventListener("input", () => this.scrollTo(Number(this.scroll.value)));
    root.append(this.body, this.scroll);
    this.render();
  }

  select(node: ViewNode): void {
    this.selected = node;
    const row = this.rows.indexOf(node.start);
    if (row < this.top || row >= this.top + this.visible) this.top = Math.max(0, row - 2);
    this.scrollTo(this.top);
  }

  private scrollTo(top: number): void {
    this.top = Math.max(0, Math.min(top, this.rows.count - this.visible));
    this.render();
  }

  private classOf(offset: number): string {
    const node = this.selected;
    if (!node || offset < node.start || offset >= node.end) return "";
    if (offset < node.keyEnd) return "sel-key";
    if (offset < node.value) return "sel-length";
    return "sel-value";
  }

  private render(): void {
    this.scroll.max = String(Math.max(0, this.rows.count - this.visible));
    this.scroll.value = String(this.top);
    const end = this.view.base + this.view.size;
    const lines: HTMLElement[] = [];
    for (let index = this.top; index < Math.min(this.rows.count, this.top + this.visible); ++index) {
      const row = this.rows.at(index);
      const line = document.createElement("div");
      if (row.kind === "gap") {
        line.className = "hex-gap";
        line.textContent = `… ${row.to - row.from} bytes left out (${row.from} to ${row.to - 1}) …`;
        lines.push(line);
        continue;
      }
      line.className = "hex-row";
      const offset = document.createElement("span");
      offset.className = "hex-offset";
      offset.textContent = String(row.start).padStart(10, " ");
      line.append(offset);
      let ascii = "";
      for (let at = row.start; at < row.start + kRowBytes; ++at) {
        const cell = document.createElement("span");
        const byte = at >= this.view.base && at < end ? byteAt(this.view, at) : undefined;
        if (byte === undefined) {
          cell.className = "hex-byte hex-none";
          cell.textContent = "  ";
          ascii += " ";
        } else {
          cell.className = `hex-byte ${this.classOf(at)}`;
          cell.dataset.offset = String(at);
          cell.textContent = hex2(byte);
          ascii += byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : ".";
        }
        line.append(cell);
      }
      const text = document.createElement("span");
      text.className = "hex-ascii";
      text.textContent = ascii;
      line.append(text);
      lines.push(line);
    }
    this.body.replaceChildren(...lines);
  }
}
