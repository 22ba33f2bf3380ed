// What the tool itself says about a record, read from its text: the byte
// ranges of decode --raw, the rows of stats, the warnings of check.
import { execFileSync, spawnSync } from "node:child_process";

export function run(program, args, cwd = undefined) {
  return execFileSync(program, args, { encoding: "utf8", maxBuffer: 1 << 30, cwd });
}

// decode --raw as a tree: { number, offset, length, children }; `length`
// is the value's for length-delimited fields, else null.
export function rawTree(qarnmsg, file) {
  const root = { children: [] };
  const stack = [root];
  for (const line of run(qarnmsg, ["decode", "--raw", file]).split("\n")) {
    if (line.trim() === "" || line.trim() === "}") continue;
    const comment = line.lastIndexOf("  # @");
    const depth = (line.length - line.trimStart().length) / 2;
    const number = Number(line.trimStart().match(/^\d+/)[0]);
    const [, offset, length] = line.slice(comment).match(/# @(\d+) (?:len (\d+))?/);
    const entry = { number, offset: Number(offset), length: length === undefined ? null : Number(length), children: [] };
    stack.length = depth + 1;
    stack[depth].children.push(entry);
    stack.push(entry);
  }
  return root;
}

// The entry of decode --raw at a chain of (field number, element index).
export function rawEntry(tree, steps) {
  let entry = tree;
  for (const { number, index } of steps) {
    entry = entry.children.filter((child) => child.number === number)[Math.max(index, 0)];
    if (!entry) return null;
  }
  return entry;
}

// stats' table as rows of { bytes, share, count, path }.
export function statsRows(qarnmsg, type, file) {
  return run(qarnmsg, ["stats", type, file])
    .split("\n")
    .slice(1)
    .filter((line) => line.trim() !== "")
    .map((line) => {
      const [bytes, share, count, ...path] = line.trim().split(/\s+/);
      return { bytes: Number(bytes), share, count: Number(count), path: path.join(" ") };
    });
}

// check's warning lines, without "qarnmsg: warning: FILE: ".
export function checkWarnings(qarnmsg, type, file) {
  const result = spawnSync(qarnmsg, ["check", type, file], { encoding: "utf8" });
  return result.stderr
    .split("\n")
    .filter((line) => line.startsWith("qarnmsg: warning: "))
    .map((line) => line.slice(line.indexOf(": ", "qarnmsg: warning: ".length) + 2));
}
