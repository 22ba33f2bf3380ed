// How info and stats read their input: the whole of it as one record, or
// the selected records of a delimited stream, or the chunks of a chunked
// record, each walked once from the wire.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/input_options.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

// What reads a record: `walk` reports progress, and `done_with`, when set,
// takes bytes [begin, end) of the record that a second read is done with.
using RecordReader = std::function<WalkFailure(std::string_view record, const WalkOptions& walk,
                                               const std::function<void(uint64_t begin, uint64_t end)>& done_with)>;

// Hands each record (or chunk) to `read`, with progress under `label`. A
// mapped record gives its pages back behind the walk, which never goes
// back; a stream does so itself. A failure of the input or of `read`, and a
// chunked input without a chunk, throw, naming the input. Returns the
// input's name.
std::string WalkInput(const InputOptions& options, const std::string& label, const RecordReader& read);

}  // namespace qarnmsg
