// Writes a System and a Topology that use every kind of field (negative
// integers, -0.0, packed lists, two-byte keys, nested and repeated messages,
// raw bytes, an unknown field) into the folder given, for the Python side.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "concept.pb.h"
#include "spatial.pb.h"

namespace {

Messages::System BuildSystem() {
  Messages::System system;
  Messages::Meta* meta = system.mutable_meta();
  meta->set_name("exchanger");
  meta->set_uid(-42);
  meta->set_enabled(true);
  meta->mutable_revision()->set_major_rev(3);
  // The largest 64-bit value takes ten bytes as a varint, the longest form there is.
  meta->mutable_version()->set_minor_rev(std::numeric_limits<uint64_t>::max());
  meta->add_children(-1);
  meta->add_groups(-7);
  // Compares equal to 0.0, so only the sign bit shows whether the value survived.
  meta->add_model_transform(-0.0);
  // NaN is unequal even to itself, so a reader cannot check it with ==.
  meta->add_symbol_transform(std::numeric_limits<float>::quiet_NaN());
  // An empty string still counts as an element of a repeated field and is written with length
  // zero.
  meta->add_properties("");
  meta->add_media()->mutable_region()->set_name("inlet");

  Messages::Script* script = system.add_script();
  script->set_name("run");
  script->set_progress(-0.0f);
  script->mutable_variables()->add_int_values(-1);
  script->mutable_variables()->add_bool_values(true);
  Messages::Command* command = script->add_sequence();
  command->mutable_function()->set_name("solve");
  command->mutable_function()->set_dont_flatten(true);
  command->set_region_id(-5);
  command->add_before()->set_msg("prepare");
  script->mutable_before()->set_name("setup");

  Messages::Model* model = system.add_models();
  model->set_name("fluid");
  model->add_sub_models()->set_name("turbulence");
  model->add_rules()->set_value(-0.0);
  model->mutable_markov_matrix()->add_values(0.5);

  Messages::Coupling* coupling = system.add_couplings();
  coupling->set_source_uid(-1);
  // Calling the mutable accessor is enough to mark the sub-message as present, so it is written
  // although it is empty.
  coupling->mutable_source_region();
  coupling->set_reverse(true);

  Messages::File* file = system.add_embedded_files();
  file->set_name("blob");
  // The explicit length is needed: the literal starts with a zero byte, where a plain C string
  // would end.
  file->set_payload(std::string("\x00\xff\xfe", 3));
  system.add_notes("ünïcode");
  system.mutable_physical_constants()->add_data()->add_values(9.81);
  system.add_conditions()->set_id(7);
  // Field 3 is not in the schema: the reader must keep it.
  system.GetReflection()->MutableUnknownFields(&system)->AddVarint(3, 99);
  return system;
}

Messages::Topology BuildTopology() {
  Messages::Topology topology;
  topology.set_name("mesh");
  topology.set_type(3);
  for (uint32_t i = 0; i < 40; ++i) {
    // The values run from 0 to 11700; all but the first exceed 127 and take two bytes as varints.
    topology.mutable_cells()->add_node_indices(i * 300);
    // The cast comes before the minus because i is unsigned: negating 1 directly would give
    // 4294967295.
    topology.mutable_cells()->add_element_ids(-static_cast<int32_t>(i));
    // Multiples of a quarter are exact in binary, so no rounding enters the comparison.
    topology.mutable_cells()->add_element_centers(i * 0.25);
  }
  // Adds one element with no field set.
  topology.add_sparse_data();
  topology.mutable_mesh_control()->set_smooth(true);
  topology.mutable_mesh_control()->add_symmetries(false);
  topology.mutable_grid_control()->set_length_units_enum(-1);
  topology.mutable_tree_control()->mutable_bounds()->set_dims(2);
  return topology;
}

// A file that could not be opened makes the serialization report failure. The flush brings out
// write errors that would otherwise stay hidden in the buffer until the stream closes.
bool Write(const std::string& path, const google::protobuf::Message& record) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return record.SerializeToOstream(&out) && out.flush().good();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: write_records FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  if (!Write(folder + "/system.bin", BuildSystem()) ||
      !Write(folder + "/topology.bin", BuildTopology())) {
    std::cerr << "write_records: cannot write into " << folder << "\n";
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
