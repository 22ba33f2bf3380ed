// Reads each input as the chunked fuzzer does (byte 0 picks the type, bytes
// 1-2 are its chunk size, the stream is the rest) through every C++ reader
// of a chunked record: the library's memory reader, its file reader and
// qarnmsg's reader of an input file. They must give one verdict, one record
// and one chunk at fault; a disagreement fails the run. qarnmsg's two
// readers of a chunked record, chunk by chunk and through the merge, must
// decode and check each input alike. Prints, for the
// Python side of the comparison, one line per input:
//   PATH TYPE ok HEX          the merged record's bytes
//   PATH TYPE error CHUNK     the chunk at fault, then the library's text
//   TEXT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "base/tool_error.h"
#include "chunked_paths.h"
#include "engines/chunk_merge.h"
#include "engines/type_lookup.h"
#include "io/input_file.h"
#include "qarnmessages/chunked.h"

namespace {

using google::protobuf::Message;

struct Verdict {
  bool ok = false;
  std::string record;  // serialized, when ok
  int64_t chunk = -1;  // at fault, when not
  std::string text;
};

Verdict FromStatus(const qarn::ChunkedStatus& status, const Message& message) {
  Verdict verdict;
  verdict.ok = status.ok();
  if (verdict.ok) {
    message.SerializeToString(&verdict.record);
  } else {
    verdict.chunk = status.chunk;
    verdict.text = status.error;
  }
  return verdict;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Verdict ReadFromMemory(const google::protobuf::Descriptor* type, const std::string& stream) {
  std::unique_ptr<Message> message = qarnmsg::NewMessage(type);
  google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
  return FromStatus(qarn::ReadChunked(&in, message.get()), *message);
}

Verdict ReadFromFile(const google::protobuf::Descriptor* type, const std::string& path) {
  std::unique_ptr<Message> message = qarnmsg::NewMessage(type);
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  const Verdict verdict = FromStatus(qarn::ReadChunked(fd, message.get()), *message);
  close(fd);
  return verdict;
}

// As `qarnmsg unchunk` reads its input: mapped, with a first pass.
Verdict ReadAsTheTool(const google::protobuf::Descriptor* type, const std::string& path) {
  std::unique_ptr<qarnmsg::InputFile> input = qarnmsg::InputFile::OpenOrThrow(path);
  Verdict verdict;
  try {
    qarnmsg::MergedChunks merged = qarnmsg::MergeInputChunks(type, input.get());
    verdict.ok = true;
    merged.message->SerializeToString(&verdict.record);
  } catch (const qarnmsg::ToolError& error) {
    // "PATH: chunk 3: offset 812: ..."
    verdict.text = std::string(error.what()).substr(path.size() + 2);
    verdict.chunk = std::strtoll(verdict.text.c_str() + std::string("chunk ").size(), nullptr, 10);
  }
  return verdict;
}

bool Agree(const Verdict& a, const Verdict& b) {
  return a.ok == b.ok && a.record == b.record && a.chunk == b.chunk;
}

std::string Describe(const Verdict& verdict) {
  return verdict.ok ? "ok, " + std::to_string(verdict.record.size()) + " bytes" : verdict.text;
}

std::vector<std::string> Inputs(int argc, char** argv) {
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) inputs.push_back(entry.path().string());
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<const google::protobuf::Descriptor*> types = qarnmsg::LibraryTypes();
  const std::string stream_path =
      (std::filesystem::temp_directory_path() / ("chunked_verdicts." + std::to_string(getpid()))).string();
  int disagreements = 0;
  for (const std::string& path : Inputs(argc, argv)) {
    const std::string data = ReadFile(path);
    if (data.size() < 3) continue;
    const google::protobuf::Descriptor* type = types[static_cast<unsigned char>(data[0]) % types.size()];
    const std::string stream = data.substr(3);
    std::ofstream(stream_path, std::ios::binary | std::ios::trunc) << stream;

    const Verdict memory = ReadFromMemory(type, stream);
    const Verdict file = ReadFromFile(type, stream_path);
    const Verdict tool = ReadAsTheTool(type, stream_path);
    const std::string paths_differ = qarn::test::ChunkedReadersDiffer(type, stream);
    if (!paths_differ.empty()) {
      ++disagreements;
      std::cerr << path << " (" << type->full_name() << "): " << paths_differ << "\n";
    }
    if (!Agree(memory, file) || !Agree(memory, tool)) {
      ++disagreements;
      std::cerr << path << " (" << type->full_name() << "): memory: " << Describe(memory)
                << "; file: " << Describe(file) << "; qarnmsg: " << Describe(tool) << "\n";
    }
    std::cout << path << " " << type->full_name() << " ";
    if (memory.ok) {
      std::cout << "ok " << Hex(memory.record) << "\n";
    } else {
      std::cout << "error " << memory.chunk << "\n" << memory.text << "\n";
    }
  }
  std::remove(stream_path.c_str());
  if (disagreements > 0) {
    std::cerr << disagreements << " inputs read differently by the C++ readers\n";
    return 1;
  }
  return 0;
}
