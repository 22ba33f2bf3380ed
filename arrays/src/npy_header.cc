/*
 * Builds the header of a version 1.0 .npy file for a one-dimensional array, padded with spaces so
 * that the data after it starts at a multiple of 64 bytes.
 */
#include "qarnmessages/arrays.h"

namespace qarn {

namespace {

const char* NpyDescr(ElementType type) {
  switch (type) {
    case ElementType::kFloat64: return "<f8";
    case ElementType::kFloat32: return "<f4";
    case ElementType::kInt32: return "<i4";
    case ElementType::kInt64: return "<i8";
    case ElementType::kUInt32: return "<u4";
    case ElementType::kUInt64: return "<u8";
    case ElementType::kBool: return "|b1";
  }
  return "";
}

}  // namespace

std::string NpyHeader(ElementType type, uint64_t count) {
  std::string dict = std::string("{'descr': '") + NpyDescr(type) + "', 'fortran_order': False, 'shape': (" +
                     std::to_string(count) + ",), }";
  // Magic (6), version (2) and the 2-byte length come first; the dict ends
  // in a newline.
  constexpr size_t kPrefix = 10;
  // For 3 float64 values the dict has 57 characters: 10 + 57 + 1 rounds up to 128, so 60 spaces
  // are added and the length field holds 118.
  const size_t padded = (kPrefix + dict.size() + 1 + 63) / 64 * 64;
  dict.append(padded - kPrefix - dict.size() - 1, ' ');
  dict += '\n';
  // The explicit 8 keeps the zero byte at the end.
  std::string header("\x93NUMPY\x01\x00", 8);
  header += static_cast<char>(dict.size() & 0xFF);
  header += static_cast<char>(dict.size() >> 8);
  return header + dict;
}

}  // namespace qarn
