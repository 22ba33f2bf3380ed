// Quoted literals as the text format and JSON encoders read them.
#pragma once

namespace qarnmsg {

// The end of the bytes from `p` that stand for themselves in a literal
// closed by `quote`: at `stop`, the quote, a backslash or a control byte.
inline const char* PlainRun(const char* p, const char* stop, char quote) {
  while (p < stop && *p != quote && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

}  // namespace qarnmsg
