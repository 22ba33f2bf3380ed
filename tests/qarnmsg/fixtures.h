// Small records shared by the qarnmsg tests.
#pragma once

#include <string>

#include "concept.pb.h"

namespace qarnmsg::testing {

// A System with a header, a script of commands, models and a coupling.
Messages::System TypicalSystem();

// `levels` DirentNodes nested through `subdirs`, below the root.
std::string NestedDirents(int levels);

// Bytes from hex pairs with optional spaces; aborts the test on bad hex.
std::string Hex(const std::string& hex);

}  // namespace qarnmsg::testing
