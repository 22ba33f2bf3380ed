// qarnmsg view in a real browser: Debian's chromium driven by puppeteer-core
// opens the pages of the typical System, of a list with NaNs, infinities,
// an unknown field and a string that is markup, and of a generated mesh too
// large to embed, and checks them against what decode --raw, stats and
// check print. Screenshots go to ARTIFACTS.
// Usage: node browser_test.mjs QARNMSG TYPICAL_SYSTEM WRITE_RECORDS VIEW_DIR ARTIFACTS
// With QARN_VIEW_DOCS_PNG=FILE the System's screenshot is also written there.
// Exits 77 (skipped) without chromium or the npm packages of VIEW_DIR.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";

import { checkWarnings, rawEntry, rawTree, run, statsRows } from "./tool_output.mjs";
import { launchBrowser } from "./browser.mjs";

const [qarnmsg, typicalSystem, writeRecords, viewDir, artifacts] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(new URL(import.meta.url).pathname);
const work = mkdtempSync(path.join(tmpdir(), "qarnmsg-view-"));
mkdirSync(artifacts, { recursive: true });
const browser = await launchBrowser(createRequire(path.join(viewDir, "package.json")), work);

function file(name) {
  return path.join(work, name);
}

// Pages of the record, with the tool's own view of it.
function fixtures() {
  execFileSync("bash", [path.join(here, "../../../examples/cpp_record.sh"), typicalSystem, qarnmsg, file("system.bin")]);
  const text = 'name: "spikes"\nunits: "</script><img src=x onerror=alert(1)>"\nvalues: [1, nan, inf, -inf, 2.5, -3]\n';
  writeFileSync(file("vector.txt"), text);
  run(qarnmsg, ["encode", "Vector64", file("vector.txt"), "-o", file("vector0.bin")]);
  // Field 99 as a varint: unknown to the schema, kept by the runtime.
  writeFileSync(file("vector.bin"), Buffer.concat([readFileSync(file("vector0.bin")), Buffer.from([0x98, 0x06, 0x01])]));
  run(writeRecords, ["large-mesh", file("mesh.bin"), "2"]);
  // In the folder, so that the pages name their inputs as people do.
  run(qarnmsg, ["view", "System", "system.bin", "-o", "system.html"], work);
  run(qarnmsg, ["view", "Vector64", "vector.bin", "-o", "vector.html"], work);
  run(qarnmsg, ["view", "Topology", "mesh.bin", "-o", "mesh.html", "--embed-limit", "256K"], work);
}

async function open(name) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  const problems = [];
  page.on("dialog", async (dialog) => {
    problems.push(`a dialog opened: ${dialog.message()}`);
    await dialog.dismiss();
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("request", (request) => {
    if (!request.url().startsWith("file:") && !request.url().startsWith("data:")) problems.push(`request: ${request.url()}`);
  });
  await page.goto(`file://${file(name)}`);
  await page.waitForSelector("body[data-ready=true]", { timeout: 10000 });
  return { page, problems };
}

// The page's own nodes, for the field numbers of each path.
async function nodesOf(page) {
  return page.evaluate(() => {
    const data = JSON.parse(document.getElementById("qarnmsg-view-data").textContent);
    return data.nodes.map(([parent, kind, name, number, index]) => ({ parent, kind, name, number, index }));
  });
}

function stepsTo(nodes, id) {
  const steps = [];
  for (let at = id; nodes[at].parent >= 0; at = nodes[at].parent) {
    steps.unshift({ number: nodes[at].number, index: nodes[at].kind === "list" ? 0 : nodes[at].index });
  }
  return steps;
}

async function selectPath(page, fieldPath) {
  await page.click(".search", { clickCount: 3 });
  await page.type(".search", fieldPath);
  await page.keyboard.press("Enter");
  return page.$eval(".details", (details) => ({ ...details.dataset }));
}

// Every field of the page: found by its path, highlighted where decode
// --raw puts it; a click on its first byte selects it again.
async function checkRanges(page, raw) {
  const nodes = await nodesOf(page);
  const paths = await page.evaluate(() => [...document.querySelectorAll(".tree-row")].map((row) => row.dataset.path));
  let checked = 0;
  for (let id = 1; id < nodes.length; ++id) {
    if (nodes[id].kind === "fold") continue;
    const entry = rawEntry(raw, stepsTo(nodes, id));
    assert.ok(entry, `decode --raw has no field for node ${id}`);
    const fieldPath = await page.evaluate((at) => {
      const data = JSON.parse(document.getElementById("qarnmsg-view-data").textContent);
      const names = [];
      for (let n = at; data.nodes[n][0] >= 0; n = data.nodes[n][0]) {
        const [, kind, name, , index] = data.nodes[n];
        names.unshift(kind === "list" || index < 0 ? name : `${name}[${index}]`);
      }
      return names.join(".");
    }, id);
    const selected = await selectPath(page, fieldPath);
    assert.equal(selected.path, `${paths[0]}.${fieldPath}`);
    assert.equal(Number(selected.start), entry.offset, `key offset of ${fieldPath}`);
    if (entry.length !== null) assert.equal(Number(selected.end) - Number(selected.value), entry.length, `length of ${fieldPath}`);
    const marked = await page.$$eval(".hex-byte[data-offset]", (cells) =>
      cells.map((cell) => ({ offset: Number(cell.dataset.offset), mark: cell.className.replace("hex-byte", "").trim() })));
    for (const { offset, mark } of marked) {
      const want = offset < selected.start ? "" : offset < Number(selected.keyEnd) ? "sel-key"
        : offset < Number(selected.value) ? "sel-length" : offset < Number(selected.end) ? "sel-value" : "";
      if (offset >= Number(selected.end) || offset < Number(selected.start)) assert.equal(mark, "", `byte ${offset}`);
      else assert.equal(mark, want, `byte ${offset} of ${fieldPath}`);
    }
    await page.click(`.hex-byte[data-offset="${entry.offset}"]`);
    assert.equal(await page.$eval(".details", (details) => details.dataset.path), selected.path, `click on byte ${entry.offset}`);
    ++checked;
  }
  return checked;
}

// The map's table is stats' table, row for row.
async function checkMap(page, rows) {
  const table = await page.$$eval(".map-table tbody tr", (lines) =>
    lines.map((line) => [...line.cells].map((cell) => cell.textContent)));
  assert.deepEqual(table, rows.map((row) => [String(row.bytes), row.share, String(row.count), row.path]));
  assert.ok(await drawn(page, ".map-canvas"), "the map is drawn");
}

// A canvas with more than a background: at least three colours.
async function drawn(page, selector) {
  return page.$$eval(selector, (canvases) => canvases.length > 0 && canvases.every((canvas) => {
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const colours = new Set();
    for (let i = 0; i < pixels.length && colours.size < 3; i += 4 * 7) colours.add(`${pixels[i]},${pixels[i + 1]},${pixels[i + 2]},${pixels[i + 3]}`);
    return colours.size >= 3;
  }));
}

async function selectedPath(page) {
  return page.$eval(".tree-row[aria-selected=true]", (row) => row.dataset.path);
}

async function checkKeyboard(page) {
  await page.focus(".tree");
  const steps = [
    ["Home", "Messages.System", null],
    ["ArrowDown", "Messages.System.meta", null],
    ["ArrowRight", "Messages.System.meta", "true"],
    ["ArrowRight", "Messages.System.meta.name", null],
    ["ArrowDown", "Messages.System.meta.uid", null],
    ["ArrowLeft", "Messages.System.meta", "true"],
    ["ArrowLeft", "Messages.System.meta", "false"],
    ["End", "Messages.System.models[1]", null],
    ["ArrowUp", "Messages.System.models[0]", null],
  ];
  for (const [key, want, expanded] of steps) {
    await page.keyboard.press(key);
    assert.equal(await selectedPath(page), want, `after ${key}`);
    if (expanded !== null) {
      assert.equal(await page.$eval(".tree-row[aria-selected=true]", (row) => row.getAttribute("aria-expanded")), expanded);
    }
    assert.equal(await page.$eval(".details", (details) => details.dataset.path), want, `details after ${key}`);
  }
}

async function screenshot(page, name) {
  await page.screenshot({ path: path.join(artifacts, name), fullPage: true });
}

async function systemPage() {
  const { page, problems } = await open("system.html");
  // First, while only the record is open.
  await checkKeyboard(page);
  const checked = await checkRanges(page, rawTree(qarnmsg, file("system.bin")));
  await checkMap(page, statsRows(qarnmsg, "System", file("system.bin")));
  // The search's example is a path the record has.
  const example = (await page.$eval(".search", (search) => search.placeholder)).replace(/^path: /, "");
  assert.equal((await selectPath(page, example)).path, `Messages.System.${example}`, "the search's example path");
  await selectPath(page, "script[0]");
  await screenshot(page, "system.png");
  if (process.env.QARN_VIEW_DOCS_PNG) {
    await page.setViewport({ width: 1280, height: 800 });
    await page.screenshot({ path: path.resolve(process.env.QARN_VIEW_DOCS_PNG) });
  }
  assert.deepEqual(problems, []);
  console.log(`system: ${checked} fields at the offsets of decode --raw, map equals stats, keyboard`);
  await page.close();
}

async function vectorPage() {
  const { page, problems } = await open("vector.html");
  await checkRanges(page, rawTree(qarnmsg, file("vector.bin")));
  assert.equal(await page.$$eval("img", (images) => images.length), 0, "markup from the record");
  await selectPath(page, "units");
  assert.equal(await page.$eval(".detail-value", (value) => value.textContent), "</script><img src=x onerror=alert(1)>");
  const warnings = await page.$$eval(".warning", (lines) => lines.map((line) => line.textContent));
  assert.deepEqual(warnings, checkWarnings(qarnmsg, "Vector64", file("vector.bin")).map((line) => `warning: ${line}`));
  assert.equal(await page.$$eval(".tree-row.warned", (rows) => rows.map((row) => row.dataset.path)).then((p) => p.join()),
               "Messages.Vector64.<unknown field 99>");
  await selectPath(page, "values");
  assert.equal(await page.$eval(".list-facts", (facts) => facts.textContent),
               "6 values · min -3 · max 2.5 · 1 NaN · 2 infinities");
  assert.ok(await drawn(page, ".plot canvas"), "the plots are drawn");
  await checkMap(page, statsRows(qarnmsg, "Vector64", file("vector.bin")));
  await screenshot(page, "vector.png");
  assert.deepEqual(problems, []);
  console.log("vector: markup stays text, check's warning marked, NaN and infinities counted, plots drawn");
  await page.close();
}

async function meshPage() {
  const { page, problems } = await open("mesh.html");
  assert.match(await page.$eval(".left-out", (line) => line.textContent), /first and last 32 bytes of each field/);
  const checked = await checkRanges(page, rawTree(qarnmsg, file("mesh.bin")));
  const rows = statsRows(qarnmsg, "Topology", file("mesh.bin"));
  await checkMap(page, rows);
  await selectPath(page, "cells.node_indices");
  const count = rows.find((row) => row.path === "Messages.Topology.cells.node_indices").count;
  assert.match(await page.$eval(".list-facts", (facts) => facts.textContent), new RegExp(`^${count} values · min 0 · max \\d+ · 0 NaNs`));
  assert.ok(await drawn(page, ".plot canvas"), "the envelope and histogram are drawn");
  assert.ok((await page.$$(".hex-gap")).length > 0, "left-out bytes are marked");
  await screenshot(page, "mesh.png");
  assert.deepEqual(problems, []);
  console.log(`mesh: ${checked} fields of a record beyond the embed limit, map equals stats, envelope drawn`);
  await page.close();
}

try {
  fixtures();
  await systemPage();
  await vectorPage();
  await meshPage();
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
