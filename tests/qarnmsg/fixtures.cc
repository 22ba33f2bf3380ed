#include "fixtures.h"

#include <cstdlib>
#include <stdexcept>

namespace qarnmsg::testing {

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
  Messages::DirentNode root;
  Messages::DirentNode* node = &root;
  for (int i = 0; i < levels; ++i) node = node->add_subdirs();
  node->set_dirname("leaf");
  return root.SerializeAsString();
}

std::string Hex(const std::string& hex) {
  std::string out;
  int high = -1;
  for (const char c : hex) {
    if (c == ' ') continue;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) throw std::invalid_argument("not hex: " + hex);
    if (high < 0) {
      high = digit;
    } else {
      out += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex: " + hex);
  return out;
}

}  // namespace qarnmsg::testing
