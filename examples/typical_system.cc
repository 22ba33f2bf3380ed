// Builds the typical record of the environment, writes it, reads it back
// into a fresh System and shows what went over the wire.
#include <cstdlib>
#include <iostream>
#include <string>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "concept.pb.h"

namespace {

// The pointers from the mutable_ and add_ calls refer to parts that system owns, so nothing is
// deleted here and none may be used after the return.
Messages::System BuildSystem() {
  Messages::System system;

  Messages::Meta* meta = system.mutable_meta();
  meta->set_name("heat_exchanger");
  meta->set_uid(4711);
  meta->mutable_revision()->set_major_rev(2);
  meta->mutable_revision()->set_minor_rev(5);

  Messages::Script* script = system.add_script();
  script->set_name("transient");
  const char* const steps[] = {"load_mesh", "assemble", "solve", "write_results"};
  // Each step is appended, so the sequence keeps the order of the array.
  for (const char* step : steps) {
    Messages::Command* command = script->add_sequence();
    command->mutable_function()->set_name(step);
    command->mutable_function()->set_cpu_capable(true);
  }

  Messages::Model* fluid = system.add_models();
  fluid->set_name("fluid");
  fluid->add_dofs("velocity");
  fluid->add_dofs("pressure");
  // Adding a second model leaves the fluid pointer valid, because a repeated message field stores
  // its elements by pointer.
  Messages::Model* solid = system.add_models();
  solid->set_name("solid");
  solid->add_dofs("temperature");

  Messages::Coupling* coupling = system.add_couplings();
  coupling->set_name("wall_heat_flux");
  // Source and target repeat the model names above as plain strings; nothing in this program
  // compares them.
  coupling->set_source_system("fluid");
  coupling->set_target_system("solid");
  coupling->add_dofs("temperature");
  coupling->set_enabled(true);
  coupling->set_forward(true);

  return system;
}

}  // namespace

int main() {
  const Messages::System original = BuildSystem();

  std::string wire;
  if (!original.SerializeToString(&wire)) {
    std::cerr << "typical_system: serializing the System failed\n";
    return EXIT_FAILURE;
  }

  Messages::System read_back;
  if (!read_back.ParseFromString(wire)) {
    std::cerr << "typical_system: reading the System back failed\n";
    return EXIT_FAILURE;
  }
  // Compares field by field, not by bytes, and a difference ends in a failing exit code, so a run
  // doubles as a round-trip check.
  if (!google::protobuf::util::MessageDifferencer::Equals(original, read_back)) {
    std::cerr << "typical_system: the System read back differs from the one written\n";
    return EXIT_FAILURE;
  }

  std::string text;
  // Prints the message that was read back, so the text shows what survived the trip. The size
  // below is that of the binary form, not of this text.
  google::protobuf::TextFormat::PrintToString(read_back, &text);
  std::cout << text << "size: " << wire.size() << " bytes\n";
  return EXIT_SUCCESS;
}
