// Reads delimited records along the path that `qarnmsg --delimited` takes.
#ifndef QARN_BENCHMARKS_STREAM_READER_H_
#define QARN_BENCHMARKS_STREAM_READER_H_

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message_lite.h>
#include <google/protobuf/util/delimited_message_util.h>

namespace qarn::bench {

// Reads the next record into `message`; false at the end of the input (then
// `*clean_end` tells whether it ended between records) or on a bad record.
inline bool ReadDelimited(google::protobuf::io::ZeroCopyInputStream* input,
                          google::protobuf::MessageLite* message,
                          bool* clean_end) {
  return google::protobuf::util::ParseDelimitedFromZeroCopyStream(
      message, input, clean_end);
}

}  // namespace qarn::bench

#endif  // QARN_BENCHMARKS_STREAM_READER_H_
