// NaN values that text format and JSON would not reproduce: both write any
// NaN as "nan", which reads back as the one quiet NaN, so a sign or payload
// bit would be lost.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/message.h>

namespace qarnmsg {

// "Messages.Extrema.min[3]" for each float or double field holding a NaN
// other than the quiet NaN, in tree order.
std::vector<std::string> ListAlteredNans(const google::protobuf::Message& message);

}  // namespace qarnmsg
