// How long a page of qarnmsg view takes to open in headless chromium and to
// answer a search: the figures of docs/tool.md for large records.
// Usage: node measure_load.mjs VIEW_DIR PAGE [PATH]
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";

import { launchBrowser } from "./browser.mjs";

const [viewDir, pageFile, fieldPath = "cells.node_indices"] = process.argv.slice(2);
const work = mkdtempSync(path.join(tmpdir(), "qarnmsg-view-load-"));
const browser = await launchBrowser(createRequire(path.join(path.resolve(viewDir), "package.json")), work);
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  const opened = performance.now();
  await page.goto(`file://${path.resolve(pageFile)}`, { timeout: 120000 });
  await page.waitForSelector("body[data-ready=true]", { timeout: 120000 });
  const ready = performance.now();
  await page.type(".search", fieldPath);
  await page.keyboard.press("Enter");
  await page.waitForFunction((wanted) => document.querySelector(".details")?.dataset.path?.endsWith(wanted), {}, fieldPath);
  const answered = performance.now();
  const size = statSync(pageFile).size;
  console.log(`${pageFile}: ${size} bytes, ready in ${((ready - opened) / 1000).toFixed(2)} s, ` +
              `${fieldPath} selected and plotted ${((answered - ready) / 1000).toFixed(2)} s later`);
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
