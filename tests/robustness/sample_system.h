// A System that reaches every kind of field the writers handle: nested and
// self-referring messages, strings, bytes, packed numbers, and messages of
// all four schema files. `seed` varies the content so that records of
// different threads differ.
#pragma once

#include "concept.pb.h"

namespace qarn_robustness {

Messages::System BuildSampleSystem(int seed);

}  // namespace qarn_robustness
