// Must not compile: the package's types know every field of Meta.
import { create } from "@bufbuild/protobuf";
import { MetaSchema } from "qarnmessages/meta_pb.js";

const meta = create(MetaSchema);
meta.uidd = 1n;
