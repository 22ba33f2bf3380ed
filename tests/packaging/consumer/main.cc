// A consumer of the installed library: builds a System, writes it, reads it
// back and exits 0 only when both agree.
#include <cstdlib>
#include <iostream>
#include <string>

#include "concept.pb.h"

int main() {
  Messages::System system;
  system.mutable_meta()->set_name("consumer");
  system.mutable_meta()->mutable_revision()->set_major_rev(1);
  Messages::Command* command = system.add_script()->add_sequence();
  command->mutable_function()->set_name("solve");
  system.add_models()->set_name("fluid");

  const std::string wire = system.SerializeAsString();
  Messages::System read_back;
  if (wire.empty() || !read_back.ParseFromString(wire) ||
      read_back.SerializeAsString() != wire ||
      read_back.script(0).sequence(0).function().name() != "solve") {
    std::cerr << "consumer: the System did not survive the round trip\n";
    return EXIT_FAILURE;
  }
  std::cout << "consumer: " << wire.size() << " bytes round-tripped\n";
  return EXIT_SUCCESS;
}
