// qarn_write_records KIND PATH [MEBIBYTES]: writes one benchmark record as a
// file, for timing the command-line tool against protoc and the runtime's
// printers. KIND is bulk, mesh or tree (binary), lists (the mesh's integer
// lists alone, binary), mesh-text (the mesh in text format, for encode),
// large-mesh or large-bulk (a mesh, or doubles, of about MEBIBYTES on the
// wire), or chunked-mesh or chunked-bulk (the same written by the chunked
// library in chunks of 64 MiB, of any size). The file appears only once
// complete.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <string>

#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/text_format.h>

#include "qarnmessages/chunked.h"
#include "records.h"

namespace {

using Writer = std::function<bool(std::ostream*)>;

bool WriteBinary(const google::protobuf::Message& record, std::ostream* out) {
  return record.SerializeToOstream(out);
}

bool WriteText(const google::protobuf::Message& record, std::ostream* out) {
  google::protobuf::io::OstreamOutputStream stream(out);
  return google::protobuf::TextFormat::Print(record, &stream);
}

// A record beyond the runtime's limit of 2^31-1 bytes could not be read.
bool UnderRecordLimit(double bytes) {
  if (bytes < std::numeric_limits<int>::max()) return true;
  std::cerr << "qarn_write_records: a record must stay under 2 GiB\n";
  return false;
}

bool WriteChunks(const google::protobuf::Message& record, std::ostream* out) {
  google::protobuf::io::OstreamOutputStream stream(out);
  return qarn::WriteChunked(record, &stream).ok();
}

// A plain record must stay under the runtime's limit; chunks take any size.
bool WriteLarge(const google::protobuf::Message& record, bool chunked, std::ostream* out) {
  if (chunked) return WriteChunks(record, out);
  return UnderRecordLimit(static_cast<double>(record.ByteSizeLong())) && WriteBinary(record, out);
}

// A mesh of about `mebibytes` on the wire. Node numbers and their varints
// grow with the mesh, so a first guess from a small mesh is corrected once
// by the size it gave.
bool WriteLargeMesh(long long mebibytes, bool chunked, std::ostream* out) {
  constexpr int kSampleCells = 10000;
  const double target = static_cast<double>(mebibytes) * 1024 * 1024;
  if (!chunked && !UnderRecordLimit(target)) return false;
  double cells = kSampleCells;
  Messages::Topology mesh = qarn::bench::MakeMeshRecordOfCells(kSampleCells);
  for (int pass = 0; pass < 2; ++pass) {
    cells *= target / static_cast<double>(mesh.ByteSizeLong());
    mesh = Messages::Topology();  // freed before the next one is built
    mesh = qarn::bench::MakeMeshRecordOfCells(static_cast<int>(cells));
  }
  return WriteLarge(mesh, chunked, out);
}

// Doubles of about `mebibytes`, with as many digits as the bulk record's.
bool WriteLargeBulk(long long mebibytes, bool chunked, std::ostream* out) {
  const long long count = mebibytes * 1024 * 1024 / 8;
  if (count > std::numeric_limits<int>::max()) {
    std::cerr << "qarn_write_records: a list holds at most 2^31-1 values\n";
    return false;
  }
  Messages::Vector64 bulk;
  bulk.mutable_values()->Reserve(static_cast<int>(count));
  for (long long i = 0; i < count; ++i) bulk.add_values(static_cast<double>(i) * 1.000001 + 0.1);
  return WriteLarge(bulk, chunked, out);
}

Writer WriterFor(const std::string& kind, long long mebibytes) {
  if (kind == "bulk") {
    return [](std::ostream* out) { return WriteBinary(qarn::bench::BulkRecord(), out); };
  }
  if (kind == "mesh") {
    return [](std::ostream* out) { return WriteBinary(qarn::bench::MeshRecord(), out); };
  }
  if (kind == "tree") {
    return [](std::ostream* out) { return WriteBinary(qarn::bench::TreeRecord(), out); };
  }
  if (kind == "lists") {
    return [](std::ostream* out) {
      Messages::Topology lists = qarn::bench::MeshRecord();
      lists.mutable_cells()->clear_element_centers();
      lists.mutable_cells()->clear_element_measures();
      return WriteBinary(lists, out);
    };
  }
  if (kind == "mesh-text") {
    return [](std::ostream* out) { return WriteText(qarn::bench::MeshRecord(), out); };
  }
  if (mebibytes > 0 && (kind == "large-mesh" || kind == "chunked-mesh")) {
    const bool chunked = kind == "chunked-mesh";
    return [mebibytes, chunked](std::ostream* out) { return WriteLargeMesh(mebibytes, chunked, out); };
  }
  if (mebibytes > 0 && (kind == "large-bulk" || kind == "chunked-bulk")) {
    const bool chunked = kind == "chunked-bulk";
    return [mebibytes, chunked](std::ostream* out) { return WriteLargeBulk(mebibytes, chunked, out); };
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: qarn_write_records bulk|mesh|tree|lists|mesh-text PATH\n"
                 "       qarn_write_records large-mesh|large-bulk|chunked-mesh|chunked-bulk PATH MEBIBYTES\n";
    return 2;
  }
  const std::string kind = argv[1];
  const std::string path = argv[2];
  const Writer writer = WriterFor(kind, argc == 4 ? std::atoll(argv[3]) : 0);
  if (!writer) {
    std::cerr << "qarn_write_records: unknown kind '" << kind
              << "' or missing size\n";
    return 2;
  }
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    const bool written = out && writer(&out);
    out.flush();
    if (!written || !out) {
      std::cerr << "qarn_write_records: cannot write " << partial << "\n";
      std::remove(partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::cerr << "qarn_write_records: cannot rename " << partial << " to "
              << path << "\n";
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
