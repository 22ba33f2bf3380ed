// Reads delimited records along the path that `qarnmsg --delimited` takes:
// the tool's own reader splits the stream, the runtime parses each record.
#ifndef QARN_BENCHMARKS_STREAM_READER_H_
#define QARN_BENCHMARKS_STREAM_READER_H_

#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message_lite.h>

#include "wire/delimited.h"

namespace qarn::bench {

class StreamReader {
 public:
  explicit StreamReader(google::protobuf::io::ZeroCopyInputStream* input)
      : reader_(input) {}

  // Reads the next record into `message`; false at the end of the stream or
  // on a bad record, which clean_end() tells apart.
  bool Next(google::protobuf::MessageLite* message) {
    std::string_view record;
    status_ = reader_.Next(&record);
    if (status_ != qarnmsg::DelimitedReader::Status::kRecord) return false;
    if (message->ParseFromArray(record.data(),
                                static_cast<int>(record.size()))) {
      return true;
    }
    status_ = qarnmsg::DelimitedReader::Status::kError;
    return false;
  }

  bool clean_end() const {
    return status_ == qarnmsg::DelimitedReader::Status::kEnd;
  }

 private:
  qarnmsg::DelimitedReader reader_;
  qarnmsg::DelimitedReader::Status status_ =
      qarnmsg::DelimitedReader::Status::kRecord;
};

}  // namespace qarn::bench

#endif  // QARN_BENCHMARKS_STREAM_READER_H_
