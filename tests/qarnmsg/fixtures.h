// Small records shared by the qarnmsg tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "concept.pb.h"
#include "vector.pb.h"

namespace qarnmsg::testing {

// A System with a header, a script of commands, models and a coupling.
Messages::System TypicalSystem();

// `levels` DirentNodes nested through `subdirs`, below the root.
std::string NestedDirents(int levels);

// 3000 values of each width from the same random bits, every NaN and
// infinity among them, then `specials` as doubles and rounded to floats.
struct FloatingPointRecords {
  Messages::Vector32 floats;
  Messages::Vector64 doubles;
};
FloatingPointRecords FloatingPointValues(std::initializer_list<double> specials);

// Damaged copies of `text`: cut short every 7 bytes, then 3000 with a byte
// changed or added (by turns), the byte drawn from `replacements`.
std::vector<std::string> DamagedTexts(const std::string& text, std::string_view replacements);

// Bytes from hex pairs with optional spaces; aborts the test on bad hex.
std::string Hex(const std::string& hex);

}  // namespace qarnmsg::testing
