// Linked into every fuzz target: the runtime logs each invalid UTF-8 string,
// and the fuzzer meets them constantly.
#include <google/protobuf/stubs/logging.h>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}
