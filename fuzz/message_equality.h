// Field-by-field equality for fuzz properties.
#pragma once

#include <google/protobuf/message.h>

namespace qarn_fuzz {

// NaN payloads survive a copy or a round trip, but NaN != NaN: equality
// must not report them.
bool EqualTreatingNanAsEqual(const google::protobuf::Message& a, const google::protobuf::Message& b);

}  // namespace qarn_fuzz
