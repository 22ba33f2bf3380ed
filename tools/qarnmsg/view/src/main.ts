// The page of qarnmsg view: reads the data the tool wrote into the page and
// links its panes. Everything from the record goes into the page as text,
// never as markup.
import "./style.css";

import { findPath, readView, View, plural } from "./data";
import { HexPane } from "./hex";
import { drawMap } from "./map";
import { drawPlots } from "./plots";
import { TreePane } from "./tree";

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = ""): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  made.className = className;
  if (text) made.textContent = text;
  return made;
}

function header(view: View, onOffset: (offset: number) => void): HTMLElement {
  const top = element("header", "page-header");
  top.append(element("h1", "title", `${view.type} · ${view.input}`));
  const facts = [`${view.size} bytes`, plural(view.nodes.length, "node")];
  if (view.note) facts.push(view.note);
  top.append(element("p", "facts", facts.join(" · ")));
  for (const [offset, line] of view.warnings) {
    const warning = element("p", "warning", `warning: ${line}`);
    warning.addEventListener("click", () => onOffset(offset));
    top.append(warning);
  }
  for (const line of view.leftOut) top.append(element("p", "left-out", `left out: ${line}`));
  return top;
}

function start(): void {
  const data = document.getElementById("qarnmsg-view-data");
  if (!data) return;
  const view = readView(data);
  document.title = `qarnmsg view: ${view.type} · ${view.input}`;

  const details = element("section", "details");
  details.setAttribute("aria-label", "selected field");
  const treeBox = element("section", "tree");
  const hexBox = element("section", "hex");
  hexBox.setAttribute("aria-label", "bytes");
  const mapBox = element("section", "map");
  mapBox.setAttribute("aria-label", "where the bytes go");
  const search = element("input", "search");
  search.type = "search";
  search.placeholder = "path: models[0].name";
  search.setAttribute("aria-label", "field path");
  const searchNote = element("span", "search-note");

  let tree: TreePane | null = null;
  let hex: HexPane | null = null;
  const select = (id: number): void => {
    const node = view.nodes[id];
    tree?.select(id);
    hex?.select(node);
    details.replaceChildren();
    details.dataset.path = node.path;
    details.dataset.start = String(node.start);
    details.dataset.keyEnd = String(node.keyEnd);
    details.dataset.value = String(node.value);
    details.dataset.end = String(node.end);
    details.append(element("h2", "detail-path", node.path));
    const lines = [`${node.end - node.start} bytes at ${node.start} to ${node.end - 1}`];
    if (node.kind !== "record" && node.kind !== "fold") {
      lines.push(`field ${node.number}: key at ${node.start} (${node.keyEnd - node.start} B)` +
        (node.value > node.keyEnd ? `, length at ${node.keyEnd} (${node.value - node.keyEnd} B)` : "") +
        `, value at ${node.value} (${node.end - node.value} B)`);
    }
    if (node.kind === "fold") lines.push(`${node.count} fields folded: their bytes are in the map`);
    if (node.warning) lines.push(`warning: ${node.warning}`);
    for (const line of lines) details.append(element("p", "detail-line", line));
    if (node.kind === "string" || node.kind === "bytes" || node.kind === "scalar" || node.kind === "unknown") {
      details.append(element("pre", "detail-value", node.text));
    }
    if (node.list >= 0) drawPlots(view.lists[node.list], details);
  };
  const pickPath = (path: string): void => {
    const id = view.nodes.findIndex((node) => node.path.replace(/\[\d+\]/g, "") === path);
    if (id >= 0) select(id);
  };

  const searchBar = element("div", "search-bar");
  searchBar.append(search, searchNote);
  search.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    const id = findPath(view, search.value);
    searchNote.textContent = id < 0 ? `no field at ${search.value}` : "";
    if (id >= 0) select(id);
  });
  const treeColumn = element("div", "tree-column");
  treeColumn.append(searchBar, treeBox);
  const panes = element("main", "panes");
  panes.append(treeColumn, hexBox, details);
  document.body.append(header(view, (offset) => select(view.nodes.findIndex((node) => node.start === offset))), panes, mapBox);
  tree = new TreePane(view, treeBox, select);
  hex = new HexPane(view, hexBox, select);
  mapBox.append(element("h2", "map-title", "where the bytes go"));
  drawMap(view, mapBox, pickPath);
  select(0);
  document.body.dataset.ready = "true";
}

start();
