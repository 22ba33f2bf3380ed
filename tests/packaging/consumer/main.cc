// A consumer of the installed library: builds a System inside a schema of its
// own, writes it, reads it back and exits 0 only when both agree.
#include <cstdlib>
#include <iostream>
#include <string>

#include "envelope.pb.h"
#include "qarnmessages/version.h"

int main() {
  consumer::Envelope envelope;
  envelope.set_sender("consumer");
  Messages::System* system = envelope.mutable_system();
  system->mutable_meta()->set_name("consumer");
  system->mutable_meta()->mutable_revision()->set_major_rev(1);
  system->add_script()->add_sequence()->mutable_function()->set_name("solve");
  system->add_models()->set_name("fluid");

  const std::string wire = envelope.SerializeAsString();
  consumer::Envelope read_back;
  if (!read_back.ParseFromString(wire) || read_back.SerializeAsString() != wire ||
      read_back.system().script(0).sequence(0).function().name() != "solve") {
    std::cerr << "consumer: the System did not survive the round trip\n";
    return EXIT_FAILURE;
  }
  std::cout << "consumer: " << wire.size() << " bytes round-tripped with libqarnmessages "
            << QARNMESSAGES_VERSION_STRING << "\n";
  return EXIT_SUCCESS;
}
