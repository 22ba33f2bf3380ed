/*
 * Collects sample serialized records for TypicalRecords(), golden cases first and hand-built
 * messages after them. Golden() walks the shared golden records and keeps those named in the pick
 * table, while HandBuilt() fills protobuf messages and serializes them through Of(). The command
 * stream skips Of(), as it joins several messages into one byte string. Whether a record may tie
 * comes from the pick table for golden cases, and is set on the record just pushed for hand-built
 * ones.
 */
#include "typical_records.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "concept.pb.h"
#include "golden_records.h"
#include "meta.pb.h"
#include "spatial.pb.h"
#include "vector.pb.h"
#include "wire_bytes.h"

namespace qarnmsg::testing {

namespace {

// Golden cases of ordinary records; those marked true are short enough that
// a look-alike type reads them just as well.
const std::map<std::string, bool>& GoldenPicks() {
  // One static map serves every call, which Golden() relies on: it compares iterators from
  // separate GoldenPicks() calls, and these are comparable only within the same map.
  static const std::map<std::string, bool> picks = {
      {"system_typical_record", false},
      {"meta_name_and_uid", true},
      {"function_all_fields", false},
      {"command_all_fields", false},
      {"script_all_fields", false},
      {"model_all_fields", false},
      {"coupling_all_fields", false},
      {"topology_all_fields", false},
      {"sparse_matrix_all_fields", false},
      {"record64_all_fields", false},
      {"grid_control_all_fields", false},
      {"variables_all_lists", false},
      {"elements_all_lists", false},
      {"visual_all_lists", false},
      {"dirent_node_with_file_and_subdir", false},
      {"file_name_payload_is_local", false},
      {"extrema_dims_min_max_is_set", false},
      {"zone_name_and_negative_id", true},
      {"camera_control_znear_zfar_aov", true},
      {"rule_op_and_value", true},
      {"revision_major_and_minor", true},
      {"graphics_control_mode_alpha_visible", true},
      {"uindices_values_packed", true},
  };
  return picks;
}

std::vector<TypicalRecord> Golden() {
  std::vector<TypicalRecord> records;
  std::set<std::string> found;
  qarn::test::ForEachGoldenRecord([&](qarn::test::GoldenRecord& record) {
    const auto pick = GoldenPicks().find(record.golden.name());
    if (pick == GoldenPicks().end()) {
      // The record arrives by non-const reference, so this mark is left on the walker's own
      // argument.
      record.passed_over = true;
      return;
    }
    // A set, so a name met twice still counts once in the check below.
    found.insert(pick->first);
    TypicalRecord typical;
    typical.name = pick->first;
    typical.type = record.type->full_name();
    typical.bytes = record.wire;
    typical.may_tie = pick->second;
    records.push_back(std::move(typical));
  });
  // Only picked names enter the set, so equal sizes mean that every pick was met. If one of the 23
  // golden cases were renamed, this would compare 22 with 23 and fail instead of quietly shrinking
  // the list.
  EXPECT_EQ(found.size(), GoldenPicks().size()) << "a picked golden case is gone";
  return records;
}

// The type name comes from the message's own descriptor, so it can't disagree with the bytes. The
// delimited and may_tie flags keep their false defaults; callers change them afterwards.
TypicalRecord Of(const std::string& name, const google::protobuf::Message& message) {
  TypicalRecord record;
  record.name = name;
  record.type = message.GetDescriptor()->full_name();
  record.bytes = message.SerializeAsString();
  return record;
}

std::vector<TypicalRecord> HandBuilt() {
  std::vector<TypicalRecord> records;

  Messages::Vector64 pressure;
  pressure.set_name("pressure");
  pressure.set_components(1);
  pressure.set_units("Pa");
  // These values are exact in binary down to quarters, so their low mantissa bits are zero. The
  // residuals below fill the mantissa instead, which gives the same type two different byte
  // patterns.
  for (double value : {101325.0, 101300.5, 101290.25, 101288.0}) pressure.add_values(value);
  records.push_back(Of("vector64_round_values", pressure));

  Messages::Vector64 measured;
  measured.set_name("residuals");
  for (double value : {0.4922991328917098, 0.7390851332151607, 1.4142135623730951, 2.718281828459045}) {
    measured.add_values(value);
  }
  records.push_back(Of("vector64_measured_values", measured));

  Messages::Vector32 colour;
  colour.set_name("colour");
  colour.set_components(3);
  for (float value : {0.25f, 0.5f, 1.0f, 0.125f, 0.75f, 1.0f}) colour.add_values(value);
  records.push_back(Of("vector32_values", colour));
  // A colour map's name, code and float range have the same numbers.
  records.back().may_tie = true;

  Messages::SliceControl slice;
  slice.set_name("midplane");
  for (double value : {0.0, 0.0, 0.5}) slice.add_center(value);
  for (double value : {0.0, 0.0, 1.0}) slice.add_normal(value);
  slice.set_intersect(true);
  records.push_back(Of("slice_control_plane", slice));

  Messages::Representation representation;
  representation.set_property_key("temperature");
  representation.set_color_map(2);
  representation.set_auto_range(true);
  // Zeros in a repeated field are still written, so the range keeps both of its elements.
  representation.add_range(0.0f);
  representation.add_range(1.0f);
  records.push_back(Of("representation_range", representation));

  Messages::TreeControl tree;
  tree.set_min_depth(2);
  tree.set_max_depth(8);
  // The tree owns the bounds, and the pointer fills them in place before Of() serializes the
  // whole.
  Messages::Extrema* bounds = tree.mutable_bounds();
  for (double value : {-1.0, -1.0, -1.0}) bounds->add_min(value);
  for (double value : {1.0, 1.0, 1.0}) bounds->add_max(value);
  records.push_back(Of("tree_control_bounds", tree));
  // Mesh and grid controls have singular numbers and bounds there too.
  records.back().may_tie = true;

  Messages::Function function;
  function.set_name("solve");
  function.add_inputs("mesh");
  function.add_inputs("state");
  function.add_outputs("residual");
  records.push_back(Of("function_inputs_outputs", function));
  // A model's name and lists of names have the same numbers.
  records.back().may_tie = true;

  Messages::Meta meta;
  meta.set_name("pump");
  meta.set_uid(90210);
  meta.set_directory("/plant/loop1");
  meta.set_owner("operations");
  meta.set_created(1700000000);
  records.push_back(Of("meta_header", meta));

  std::vector<std::string> commands;
  for (const char* step : {"load_mesh", "solve", "write"}) {
    // A fresh message for each step, so nothing carries over from the previous one.
    Messages::Command command;
    command.mutable_function()->set_name(step);
    command.set_exec_count(3);
    command.set_version(2);
    command.set_msg(std::string("running ") + step);
    commands.push_back(command.SerializeAsString());
  }
  TypicalRecord stream;
  stream.name = "command_stream";
  stream.type = Messages::Command::descriptor()->full_name();
  stream.bytes = qarn::test::DelimitedStream(commands);
  stream.delimited = true;
  records.push_back(std::move(stream));

  return records;
}

}  // namespace

std::vector<TypicalRecord> TypicalRecords() {
  std::vector<TypicalRecord> records = Golden();
  // The loop keeps the returned temporary vector alive, so its elements can be moved from.
  for (TypicalRecord& record : HandBuilt()) records.push_back(std::move(record));
  return records;
}

}  // namespace qarnmsg::testing
