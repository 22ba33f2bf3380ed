// Exits 0 when a merge of a message into itself stops with the plugin's check.
#include <cstring>
#include <iostream>

#include <google/protobuf/stubs/common.h>

#include "bed.pb.h"

int main() {
  garden::Bed bed;
  (*bed.mutable_plants())["rose"] = 3;
  bed.set_name("front");
  try {
    bed.MergeFrom(bed);
  } catch (const google::protobuf::FatalException& fatal) {
    if (std::strcmp(fatal.what(), "CHECK failed: (&from) != (this): ") == 0) return 0;
    std::cerr << "unexpected check: " << fatal.what() << "\n";
    return 1;
  }
  std::cerr << "merge of itself returned\n";
  return 1;
}
