// qarn_write_stream PATH MEBIBYTES: writes a delimited stream of command
// records of at least that size, for timing the command-line tool against
// the in-process read loop. The file appears only once complete.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <google/protobuf/util/delimited_message_util.h>

#include "records.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qarn_write_stream PATH MEBIBYTES\n";
    return 2;
  }
  const std::string path = argv[1];
  const long long target = std::atoll(argv[2]) * 1024LL * 1024LL;
  if (target <= 0) {
    std::cerr << "qarn_write_stream: MEBIBYTES must be a positive number\n";
    return 2;
  }
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    int index = 0;
    while (out && static_cast<long long>(out.tellp()) < target) {
      google::protobuf::util::SerializeDelimitedToOstream(
          qarn::bench::StreamRecord(index % qarn::bench::kStreamRecords),
          &out);
      ++index;
    }
    out.flush();
    if (!out) {
      std::cerr << "qarn_write_stream: cannot write " << partial << "\n";
      std::remove(partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::cerr << "qarn_write_stream: cannot rename " << partial << " to "
              << path << "\n";
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
