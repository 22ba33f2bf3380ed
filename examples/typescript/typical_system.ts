// Reads the record of the C++ example with classes from protoc-gen-es, shows
// what it holds and writes it back: the bytes are those the C++ runtime wrote.
import { readFileSync, writeFileSync } from "node:fs";
import { fromBinary, toBinary } from "@bufbuild/protobuf";
import { SystemSchema } from "./gen/concept_pb.js";

const [input, output] = process.argv.slice(2);
if (input === undefined || output === undefined) {
  console.error("usage: node typical_system.js RECORD_IN RECORD_OUT");
  process.exit(2);
}

const system = fromBinary(SystemSchema, readFileSync(input));
console.log(`system ${system.meta?.name} (uid ${system.meta?.uid})`);
for (const script of system.script) {
  console.log(`script ${script.name}: ${script.Sequence.map((command) => command.function?.name).join(", ")}`);
}
for (const model of system.models) {
  console.log(`model ${model.name}: ${model.dofs.join(", ")}`);
}
for (const coupling of system.couplings) {
  console.log(`coupling ${coupling.name}: ${coupling.sourceSystem} -> ${coupling.targetSystem}`);
}
writeFileSync(output, toBinary(SystemSchema, system));
