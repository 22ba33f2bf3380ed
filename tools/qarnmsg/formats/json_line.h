// One object of the JSON Lines that check, count, stats and info write for
// scripts: keys in the order added, numbers as JSON numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qarnmsg {

class JsonLine {
 public:
  JsonLine& Add(std::string_view key, std::string_view text);
  JsonLine& Add(std::string_view key, const char* text) { return Add(key, std::string_view(text)); }
  JsonLine& Add(std::string_view key, uint64_t number);
  JsonLine& Add(std::string_view key, int64_t number);
  JsonLine& Add(std::string_view key, int number) { return Add(key, static_cast<int64_t>(number)); }
  // Shortest digits that read back; a NaN or infinity as JSON's strings.
  JsonLine& Add(std::string_view key, double number);
  JsonLine& Add(std::string_view key, bool value);
  // JSON already written: an object of another JsonLine, an array.
  JsonLine& AddJson(std::string_view key, std::string_view json);

  // The object without a line end.
  const std::string& Object();
  // The object and its line end.
  std::string Line();

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
  bool closed_ = false;
};

// A JSON string, quoted and escaped as the tool writes string fields.
std::string JsonQuoted(std::string_view text);

}  // namespace qarnmsg
