// What decode --field writes for one record.
//
// Text format: each selected value as its message would print with that
// field alone ("name: \"b\""), one after the other. JSON: one object whose
// keys are the paths as given and whose values are the fields' own JSON: an
// element by itself, a list for a path through every element of a list.
// --values: one value a line, numbers as decode writes them, strings as
// they are, a sub-message on one line, bytes raw without a line end.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include "base/format.h"
#include "engines/field_path.h"

namespace qarnmsg {

struct FieldOutputOptions {
  Format format = Format::kText;
  bool one_line = false;  // a record of a stream, or --compact: ends with a line end
  bool utf8 = false;
  bool values = false;
};

struct FieldOutput {
  bool output_failed = false;
  // The first path the record lacks and why; nothing was written then.
  const FieldPath* missing = nullptr;
  std::string why;
};

FieldOutput WriteFields(const google::protobuf::Message& record, const std::vector<FieldPath>& paths,
                        const FieldOutputOptions& options, google::protobuf::io::ZeroCopyOutputStream* out);

// Some path ends in a bytes field, which --values writes raw.
bool SelectsBytes(const std::vector<FieldPath>& paths);

}  // namespace qarnmsg
