// Quoted literals as the text format and JSON encoders read them.
#pragma once

#include <cstddef>
#include <string_view>

#include "formats/direct_writers.h"
#include "formats/wire_buffer.h"

namespace qarnmsg {

// The end of the bytes from `p` that stand for themselves in a literal
// closed by `quote`: at `stop`, the quote, a backslash or a control byte.
inline const char* PlainRun(const char* p, const char* stop, char quote) {
  while (p < stop && *p != quote && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

// A literal's bytes from `*p` up to its closing `quote`, into `out`; an
// escape is read by `escape()` with `*p` on its backslash, and `report()`
// hears how far it came at each step: a value may be most of the input.
// Leaves `*p` on the quote; false at the end of the input, at a control
// byte, or at an escape `escape` declines.
template <typename Report, typename Escape>
bool CopyLiteral(const char** p, const char* end, char quote, WireBuffer* out, Report report, Escape escape) {
  for (;;) {
    report();
    const char* const stop = ConsumedBytes::StepEnd(*p, end);
    const char* const run = *p;
    *p = PlainRun(*p, stop, quote);
    out->Bytes(std::string_view(run, static_cast<size_t>(*p - run)));
    if (*p == end) return false;
    if (*p == stop) continue;
    if (**p == quote) return true;
    if (**p != '\\' || !escape()) return false;
  }
}

}  // namespace qarnmsg
