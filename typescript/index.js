// Every class of the four schema files, from one import.
export * from "./vector_pb.js";
export * from "./spatial_pb.js";
export * from "./meta_pb.js";
export * from "./concept_pb.js";
