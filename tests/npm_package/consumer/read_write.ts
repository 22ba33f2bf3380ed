// Reads a System with the packaged classes, as a user of the npm package
// would import them, and writes it back.
import { readFileSync, writeFileSync } from "node:fs";
import { fromBinary, toBinary } from "@bufbuild/protobuf";
import { SystemSchema } from "qarnmessages";
import type { Revision } from "qarnmessages/vector_pb.js";

const [input, output] = process.argv.slice(2);
if (input === undefined || output === undefined) {
  console.error("usage: node read_write.js RECORD_IN RECORD_OUT");
  process.exit(2);
}
const system = fromBinary(SystemSchema, readFileSync(input));
const revision: Revision | undefined = system.meta?.revision;
console.log(`system ${system.meta?.name}, revision ${revision?.majorRev ?? 0n}.${revision?.minorRev ?? 0n}`);
writeFileSync(output, toBinary(SystemSchema, system));
