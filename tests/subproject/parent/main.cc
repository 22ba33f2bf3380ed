// The parent's program: its asserts are on (it set no build type), the
// version it was told at configure time is the one in the header, and a
// System inside its own message survives a round trip.
#include <cstdlib>
#include <iostream>
#include <string>

#include "qarnmessages/version.h"
#include "trace.pb.h"

int main() {
#ifdef NDEBUG
  std::cerr << "parent: NDEBUG is defined, so a build type was forced on the parent\n";
  return EXIT_FAILURE;
#endif
  if (std::string(QARN_PARENT_SEES_VERSION) != QARNMESSAGES_VERSION_STRING) {
    std::cerr << "parent: qarnmessages_VERSION is '" << QARN_PARENT_SEES_VERSION << "', version.h says "
              << QARNMESSAGES_VERSION_STRING << "\n";
    return EXIT_FAILURE;
  }
  parent::Trace trace;
  trace.set_note("parent");
  trace.mutable_system()->mutable_meta()->set_name("parent");
  trace.mutable_system()->add_models()->set_name("fluid");
  const std::string wire = trace.SerializeAsString();
  parent::Trace read_back;
  if (!read_back.ParseFromString(wire) || read_back.SerializeAsString() != wire ||
      read_back.system().models(0).name() != "fluid") {
    std::cerr << "parent: the Trace did not survive the round trip\n";
    return EXIT_FAILURE;
  }
  std::cout << "parent: " << wire.size() << " bytes round-tripped with libqarnmessages "
            << QARNMESSAGES_VERSION_STRING << "\n";
  return EXIT_SUCCESS;
}
