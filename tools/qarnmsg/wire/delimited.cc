/*
 * Wraps the length-prefixed reader and translates its results and faults into the tool's own
 * codes, so a framing failure is reported in the same terms as a fault of the walk.
 */
#include "wire/delimited.h"

namespace qarnmsg {

DelimitedReader::Status DelimitedReader::Next(std::string_view* record) {
  switch (reader_.Next(record)) {
    case qarn::LengthPrefixedReader::Result::kRecord: return Status::kRecord;
    case qarn::LengthPrefixedReader::Result::kEnd: return Status::kEnd;
    case qarn::LengthPrefixedReader::Result::kError: break;
  }
  return Status::kError;
}

Fault DelimitedReader::fault() const {
  switch (reader_.fault()) {
    case qarn::LengthPrefixedReader::Fault::kNone: return Fault::kNone;
    case qarn::LengthPrefixedReader::Fault::kTruncated: return Fault::kTruncated;
    case qarn::LengthPrefixedReader::Fault::kOverlong: return Fault::kMalformedVarint;
    // Shares the return below, which also covers a value outside the enum.
    case qarn::LengthPrefixedReader::Fault::kTooLarge: break;
  }
  return Fault::kTooLarge;
}

}  // namespace qarnmsg
