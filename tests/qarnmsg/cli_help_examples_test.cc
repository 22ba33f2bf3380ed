// Every example that `qarnmsg --help` and each subcommand's help show runs,
// as written, on small files of the names the examples use: a wrong
// example fails here.
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"

namespace {

using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

// The files the examples name, made with the tool itself.
void WriteExampleFiles(const ToolSandbox& box) {
  box.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  std::string commands;
  std::string functions;
  for (int i = 0; i < 12; ++i) {
    commands += "id: " + std::to_string(i) + " msg: \"step\"\n";
    functions += "name: \"f" + std::to_string(i) + "\" data { values: [1.5, " + std::to_string(i) + "] }\n";
  }
  box.Write("commands.txt", commands);
  box.Write("functions.txt", functions);
  box.Write("mesh.txt", "name: \"mesh\" cells { element_indices: [0, 4, 8] node_indices: [0, 1, 2, 3, 1, 2, 3, 4] }\n");
  box.Write("v.txt", "values: [1.5, 2.5, 3.5]\n");
  box.Write("v2.txt", "values: [1.5, 2.5000000000001, 3.5]\n");
  const char* steps[] = {
      "decode System system.bin -o system.txt",
      "decode System system.bin --json -o system.json",
      "cp system.bin unknown.bin",
      "cp system.bin before.bin",
      "sed 's/uid: 4711/uid: 4712/' system.txt | \"$Q\" encode System -o after.bin",
      "cp system.txt before.txt",
      "sed 's/uid: 4711/uid: 4712/' system.txt > after.txt",
      "encode Command commands.txt --delimited -o stream.bin",
      "cp stream.bin a.bin",
      "sed 's/id: 5 /id: 50 /' commands.txt | \"$Q\" encode Command --delimited -o b.bin",
      "encode Function functions.txt --delimited -o functions.bin",
      "encode Topology mesh.txt -o mesh.bin",
      "chunk Topology mesh.bin --chunk-size 20 -o mesh.chunks",
      "encode Vector64 v.txt -o v.bin",
      "cp v.bin run1.bin",
      "encode Vector64 v2.txt -o run2.bin",
      "split Command stream.bin -o records",
  };
  for (const std::string step : steps) {
    const bool tool = step.rfind("cp ", 0) != 0 && step.rfind("sed ", 0) != 0;
    const ToolResult run = box.Shell(tool ? "\"$Q\" " + step : step);
    ASSERT_EQ(run.status, 0) << step << "\n" << run.err;
  }
}

std::vector<std::string> Subcommands(const ToolSandbox& box) {
  std::istringstream help(box.Qarnmsg("--help").out);
  std::vector<std::string> names;
  bool listing = false;
  for (std::string line; std::getline(help, line);) {
    if (line == "Subcommands:") listing = true;
    if (line.empty()) listing = false;
    const size_t end = line.find(' ', 2);
    if (listing && line.rfind("  ", 0) == 0 && end != std::string::npos && end > 2 && std::islower(static_cast<unsigned char>(line[2]))) {
      names.push_back(line.substr(2, end - 2));
    }
  }
  return names;
}

// The lines of the help's "Example:" or "Examples:" section.
std::vector<std::string> Examples(const std::string& help) {
  std::istringstream in(help);
  std::vector<std::string> examples;
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Example:" || line == "Examples:") {
      in_section = true;
    } else if (in_section && line.rfind("  qarnmsg ", 0) == 0) {
      examples.push_back(line.substr(2));
    } else {
      in_section = false;
    }
  }
  return examples;
}

// The example as a shell line, each qarnmsg of it (first, or after a pipe)
// the one under test.
std::string AsShellLine(std::string example) {
  for (size_t at = 0; (at = example.find("qarnmsg ", at)) != std::string::npos;) {
    if (at == 0 || example.compare(at - 2, 2, "| ") == 0) example.replace(at, 7, "\"$Q\"");
    at += 4;
  }
  return example;
}

// What the example writes with -o, else empty.
std::string OutputOf(const std::string& example) {
  const size_t at = example.find(" -o ");
  if (at == std::string::npos) return {};
  return example.substr(at + 4, example.find(' ', at + 4) - at - 4);
}

TEST(HelpExamples, EachRunsAsWritten) {
  const ToolSandbox files;
  WriteExampleFiles(files);
  if (HasFatalFailure()) return;
  std::vector<std::string> helps = {""};
  for (const std::string& name : Subcommands(files)) helps.push_back(name + " ");
  ASSERT_GE(helps.size(), 15u);
  size_t ran = 0;
  for (const std::string& help : helps) {
    const std::vector<std::string> examples = Examples(files.Qarnmsg(help + "--help").out);
    EXPECT_FALSE(examples.empty()) << "qarnmsg " << help << "--help shows no example";
    for (const std::string& example : examples) {
      if (!QARNMSG_VIEWER_BUNDLED && example.rfind("qarnmsg view ", 0) == 0) continue;
      const ToolSandbox box;
      ASSERT_EQ(box.Shell("cp -a '" + files.dir() + "'/. .").status, 0);
      // What the example writes is not there before: split wants no folder.
      if (const std::string output = OutputOf(example); !output.empty()) {
        ASSERT_EQ(box.Shell("rm -rf '" + output + "'").status, 0);
      }
      const ToolResult run = box.Shell(AsShellLine(example));
      // diff says "the records differ" with status 1, and nothing else.
      const bool differ = example.rfind("qarnmsg diff ", 0) == 0 && run.status == 1 && run.err.empty();
      EXPECT_TRUE(run.status == 0 || differ) << example << "\nstatus " << run.status << "\n" << run.err;
      ++ran;
    }
  }
  EXPECT_GE(ran, 30u);
}

}  // namespace
