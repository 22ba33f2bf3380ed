/*
 * Builds the synthetic messages that the benchmarks serialize and parse. All values are computed
 * from loop indices, so the same divisor gives the same content on every call. The Make functions
 * return a fresh message or string scaled down by the divisor, which must not be zero, while the
 * accessors without a divisor keep one full-size copy in a function-local static, built on first
 * use. The tree and the stream share one helper that fills their commands.
 */
#include "records.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/delimited_message_util.h>

namespace qarn::bench {
namespace {

constexpr int kBulkValues = 10000000;
constexpr int kMeshCells = 1000000;
constexpr int kNodesPerCell = 4;
constexpr int kScripts = 2000;
constexpr int kCommandsPerScript = 50;

}  // namespace

// AddAlreadyReserved doesn't grow the field, so the Reserve for `count` values has to come first.
// The values climb from 293.15 in steps of 1e-6, reaching just under 303.15 at full size.
Messages::Vector64 MakeBulkRecord(int divisor) {
  const int count = kBulkValues / divisor;
  Messages::Vector64 bulk;
  bulk.set_name("temperature");
  bulk.set_units("K");
  bulk.set_components(1);
  auto* values = bulk.mutable_values();
  values->Reserve(count);
  for (int i = 0; i < count; ++i) {
    values->AddAlreadyReserved(293.15 + 1e-6 * i);
  }
  return bulk;
}

Messages::Topology MakeMeshRecord(int divisor) {
  return MakeMeshRecordOfCells(kMeshCells / divisor);
}

// There are a tenth more nodes than cells: 100,000 cells give 110,000 nodes. The products with
// `count` are computed in int, which limits how large a mesh can be asked for.
Messages::Topology MakeMeshRecordOfCells(int count) {
  const int nodes = count + count / 10;
  Messages::Topology mesh;
  mesh.set_name("tetrahedra");
  mesh.set_ndim(3);
  Messages::Elements* cells = mesh.mutable_cells();
  cells->mutable_element_indices()->Reserve(count);
  cells->mutable_element_types()->Reserve(count);
  cells->mutable_element_ids()->Reserve(count);
  cells->mutable_node_indices()->Reserve(count * kNodesPerCell);
  cells->mutable_element_centers()->Reserve(count * 3);
  // Neighbouring cells share nodes, as in a real mesh, so node numbers stay
  // close together and their varints short.
  for (int cell = 0; cell < count; ++cell) {
    // The position in node_indices where this cell's nodes begin: cell 2 starts at 8.
    cells->add_element_indices(static_cast<uint32_t>(cell * kNodesPerCell));
    cells->add_element_types(10);
    cells->add_element_ids(cell + 1);
    for (int node = 0; node < kNodesPerCell; ++node) {
      // Cell 0 gets nodes 0, 7919, 15838 and 23757, and cell 1 the numbers one higher. The modulo
      // keeps them below `nodes`: with 110,000 nodes, 99,999 + 23,757 wraps to 13,756.
      cells->add_node_indices(
          static_cast<uint32_t>((cell + node * 7919) % nodes));
    }
    for (int axis = 0; axis < 3; ++axis) {
      cells->add_element_centers(0.001 * cell + axis);
    }
  }
  return mesh;
}

namespace {

// Short cycles vary the values: index 100 gives name suffix 3, exec_count 0 and region 36.
void FillCommand(int index, Messages::Command* command) {
  Messages::Function* function = command->mutable_function();
  function->set_name("assemble_stiffness_" + std::to_string(index % 97));
  function->set_cpu_capable(true);
  command->set_id(index);
  command->set_version(3);
  command->set_exec_count(static_cast<uint64_t>(index % 5));
  command->set_region_id(index % 64);
}

}  // namespace

Messages::System MakeTreeRecord(int divisor) {
  const int count = kScripts / divisor;
  Messages::System tree;
  tree.mutable_meta()->set_name("plant");
  for (int s = 0; s < count; ++s) {
    Messages::Script* script = tree.add_script();
    script->set_name("step_" + std::to_string(s));
    script->set_uid(s);
    for (int c = 0; c < kCommandsPerScript; ++c) {
      // Numbers commands across the whole tree, so ids don't repeat between scripts: script 2,
      // command 3 gets 103.
      FillCommand(s * kCommandsPerScript + c, script->add_sequence());
    }
  }
  return tree;
}

// The inner scope matters: the streams write into spare room in `bytes`, and their destructors
// give back the unused part before the string is returned.
std::string MakeStreamBytes(int divisor) {
  const int count = kStreamRecords / divisor;
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream out(&bytes);
    google::protobuf::io::CodedOutputStream coded(&out);
    for (int i = 0; i < count; ++i) {
      google::protobuf::util::SerializeDelimitedToCodedStream(StreamRecord(i),
                                                              &coded);
    }
  }
  return bytes;
}

const Messages::Vector64& BulkRecord() {
  static const Messages::Vector64 record = MakeBulkRecord(1);
  return record;
}

const Messages::Topology& MeshRecord() {
  static const Messages::Topology record = MakeMeshRecord(1);
  return record;
}

const Messages::System& TreeRecord() {
  static const Messages::System record = MakeTreeRecord(1);
  return record;
}

// Adds progress and msg to what the tree's commands carry.
Messages::Command StreamRecord(int index) {
  Messages::Command command;
  FillCommand(index, &command);
  command.set_progress(0.5F);
  command.set_msg("ok");
  return command;
}

const std::string& StreamBytes() {
  static const std::string bytes = MakeStreamBytes(1);
  return bytes;
}

}  // namespace qarn::bench
