// Debian's chromium, headless, with a fresh profile and nothing that talks
// to the network; puppeteer-core from the viewer's npm packages drives it.
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import path from "node:path";

function chromiumPath() {
  if (process.env.QARN_CHROMIUM) return process.env.QARN_CHROMIUM;
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
}

export async function launchBrowser(require, work) {
  const executablePath = chromiumPath();
  if (executablePath === "") {
    console.log("skipped: no chromium (scripts/install-deps.sh installs it)");
    process.exit(77);
  }
  let puppeteer;
  try {
    puppeteer = require("puppeteer-core");
  } catch {
    console.log("skipped: no puppeteer-core (npm ci in tools/qarnmsg/view; scripts/install-deps.sh does)");
    process.exit(77);
  }
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath, headless: true, args, userDataDir: mkdtempSync(path.join(work, "profile-")) });
}
