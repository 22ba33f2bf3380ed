// The two readable formats of a record, shared by every layer that prints or
// reads one.
#pragma once

namespace qarnmsg {

enum class Format { kText, kJson };

// The format's name as messages write it.
inline const char* FormatName(Format format) { return format == Format::kJson ? "JSON" : "text format"; }

}  // namespace qarnmsg
