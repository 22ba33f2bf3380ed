// The record as a tree: each field with its value, its bytes and its share
// of the record; a list folded to its length and first values. Keyboard:
// up and down move, right opens or goes in, left closes or goes out, Home
// and End, Enter opens and closes.
import { View, ViewNode } from "./data";

export class TreePane {
  private readonly open = new Set<number>([0]);
  private selected = 0;
  private visibleIds: number[] = [];

  constructor(private readonly view: View, private readonly root: HTMLElement, private readonly onSelect: (id: number) => void) {
    root.setAttribute("role", "tree");
    root.setAttribute("aria-label", "fields of the record");
    root.tabIndex = 0;
    root.addEventListener("keydown", (event) => this.key(event));
    root.addEventListener("click", (event) => {
      const row = (event.target as HTMLElement).closest("[data-id]") as HTMLElement | null;
      if (!row) return;
      const id = Number(row.dataset.id);
      if ((event.target as HTMLElement).classList.contains("twisty")) this.toggle(id);
      this.onSelect(id);
    });
    this.render();
  }

  select(id: number): void {
    this.selected = id;
    for (let up = this.view.nodes[id].parent; up >= 0; up = this.view.nodes[up].parent) this.open.add(up);
    this.render();
    this.root.querySelector(`[data-id="${id}"]`)?.scrollIntoView({ block: "nearest" });
  }

  private toggle(id: number): void {
    if (this.view.nodes[id].children.length === 0) return;
    if (this.open.has(id)) this.open.delete(id);
    else this.open.add(id);
    this.render();
  }

  private key(event: KeyboardEvent): void {
    const node = this.view.nodes[this.selected];
    const at = this.visibleIds.indexOf(this.selected);
    let next = -1;
    switch (event.key) {
      case "ArrowDown": next = this.visibleIds[Math.min(at + 1, this.visibleIds.length - 1)]; break;
      case "ArrowUp": next = this.visibleIds[Math.max(at - 1, 0)]; break;
      case "Home": next = this.visibleIds[0]; break;
      case "End": next = this.visibleIds[this.visibleIds.length - 1]; break;
      case "ArrowRight":
        if (node.children.length === 0) return;
        if (!this.open.has(node.id)) {
          this.open.add(node.id);
          next = node.id;
        } else {
          next = node.children[0];
        }
        break;
      case "ArrowLeft":
        if (this.open.has(node.id) && node.children.length > 0) {
          this.open.delete(node.id);
          next = node.id;
        } else if (node.parent >= 0) {
          next = node.parent;
        } else {
          return;
        }
        break;
      case "Enter":
        this.toggle(node.id);
        return;
      default:
        return;
    }
    event.preventDefault();
    this.onSelect(next);
  }

  private describe(node: ViewNode): string {
    switch (node.kind) {
      case "record":
      case "message": return `${node.typeName || this.view.type} {${node.children.length}}`;
      case "list": return `[${node.count}] ${node.text}${node.count > 8 ? ", …" : ""}`;
      case "string": return JSON.stringify(node.text);
      case "fold": return "";
      default: return node.text;
    }
  }

  private render(): void {
    this.visibleIds = [];
    const rows: HTMLElement[] = [];
    const total = Math.max(1, this.view.size);
    const walk = (id: number): void => {
      const node = this.view.nodes[id];
      this.visibleIds.push(id);
      const row = document.createElement("div");
      row.className = `tree-row kind-${node.kind}${node.warning ? " warned" : ""}`;
      row.dataset.id = String(id);
      row.dataset.path = node.path;
      row.setAttribute("role", "treeitem");
      row.setAttribute("aria-level", String(node.depth + 1));
      row.setAttribute("aria-selected", String(id === this.selected));
      if (node.children.length > 0) row.setAttribute("aria-expanded", String(this.open.has(id)));
      if (node.warning) row.title = node.warning;
      row.style.paddingLeft = `${node.depth * 14 + 4}px`;
      const twisty = document.createElement("span");
      twisty.className = "twisty";
      twisty.textContent = node.children.length === 0 ? " " : this.open.has(id) ? "▾" : "▸";
      const name = document.createElement("span");
      name.className = "tree-name";
      name.textContent = node.label;
      const value = document.createElement("span");
      value.className = "tree-value";
      value.textContent = this.describe(node);
      const size = document.createElement("span");
      size.className = "tree-size";
      const bytes = node.end - node.start;
      size.textContent = `${bytes} B · ${((100 * bytes) / total).toFixed(1)}%`;
      row.append(twisty, name, value, size);
      rows.push(row);
      if (this.open.has(id)) for (const child of node.children) walk(child);
    };
    walk(0);
    this.root.replaceChildren(...rows);
    this.root.setAttribute("aria-activedescendant", `node-${this.selected}`);
    for (const row of rows) row.id = `node-${row.dataset.id}`;
  }
}
