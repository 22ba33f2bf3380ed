/*
 * Builds the inputs that several tests share: records filled in field by field, a nested chain as
 * wire bytes, damaged copies of a text, and bytes from hex. The functions keep no state between
 * calls, and the random ones seed their engines with constants, so a failing input comes back on
 * the next run.
 */
#include "fixtures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

#include "deep_records.h"
#include "hex.h"

namespace qarnmsg::testing {

FloatingPointRecords FloatingPointValues(std::initializer_list<double> specials) {
  FloatingPointRecords records;
  std::mt19937_64 random(7);
  for (int i = 0; i < 3000; ++i) {
    const uint64_t bits = random();
    float f;
    double d;
    const auto low = static_cast<uint32_t>(bits);
    // Copies bits instead of converting: the double takes all 64 bits of a draw, the float the low
    // 32.
    std::memcpy(&f, &low, sizeof f);
    std::memcpy(&d, &bits, sizeof d);
    records.floats.add_values(f);
    records.doubles.add_values(d);
  }
  for (const double special : specials) {
    records.doubles.add_values(special);
    records.floats.add_values(static_cast<float>(special));
  }
  return records;
}

std::vector<std::string> DamagedTexts(const std::string& text, std::string_view replacements) {
  std::vector<std::string> damaged_texts;
  // Begins with the empty prefix and never adds the whole text: 20 bytes give lengths 0, 7 and 14.
  for (size_t cut = 0; cut < text.size(); cut += 7) damaged_texts.push_back(text.substr(0, cut));
  std::mt19937 random(11);
  for (int i = 0; i < 3000; ++i) {
    std::string damaged = text;
    // Both `text` and `replacements` must be non-empty, as their sizes are divisors here. The byte
    // drawn may equal the one it replaces, which leaves that copy unchanged.
    const size_t at = random() % damaged.size();
    const char c = replacements[random() % replacements.size()];
    if (i % 2 == 0) {
      damaged[at] = c;
    } else {
      damaged.insert(at, 1, c);
    }
    damaged_texts.push_back(std::move(damaged));
  }
  return damaged_texts;
}

// The delimited Identify test asserts that this serializes to fewer than 0x80 bytes, so additions
// must stay within that.
Messages::System TypicalSystem() {
  Messages::System system;
  Messages::Meta* meta = system.mutable_meta();
  meta->set_name("heat_exchanger");
  meta->set_uid(4711);
  meta->mutable_revision()->set_major_rev(2);
  Messages::Script* script = system.add_script();
  script->set_name("transient");
  for (const char* step : {"load_mesh", "solve"}) {
    script->add_sequence()->mutable_function()->set_name(step);
  }
  Messages::Model* fluid = system.add_models();
  fluid->set_name("fluid");
  fluid->add_dofs("velocity");
  fluid->add_sub_models()->set_name("turbulence");
  Messages::Coupling* coupling = system.add_couplings();
  coupling->set_name("wall");
  coupling->set_enabled(true);
  return system;
}

std::string NestedDirents(int levels) {
  // Will point into the tree that `root` owns, so it is usable only while `root` lives.
  google::protobuf::Message* leaf = nullptr;
  const std::unique_ptr<google::protobuf::Message> root =
      qarn::test::NestedThrough(Messages::DirentNode::descriptor()->FindFieldByName("subdirs"), levels, &leaf);
  leaf->GetReflection()->SetString(leaf, leaf->GetDescriptor()->FindFieldByName("dirname"), "leaf");
  return root->SerializeAsString();
}

std::string Hex(const std::string& hex) {
  const std::optional<std::string> bytes = qarn::test::BytesFromHex(hex);
  if (!bytes) throw std::invalid_argument("not hex: " + hex);
  return *bytes;
}

}  // namespace qarnmsg::testing
