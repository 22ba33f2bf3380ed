// The page of `qarnmsg view`: one HTML file with the viewer's script and
// style inlined and the record's view as JSON in a script element of type
// application/json, escaped so that no string of the record can end that
// element or be read as markup.
#pragma once

#include <string>
#include <string_view>

#include "engines/check.h"
#include "engines/record_view.h"
#include "engines/stats.h"
#include "io/stream_writer.h"

namespace qarnmsg {

struct ViewPageInput {
  std::string input_name;
  const RecordView* view = nullptr;
  std::string_view record;  // the whole record, read when the view embeds it
  const StatsCollector* stats = nullptr;
  const CheckResult* check = nullptr;  // its unknown fields are marked
  const ViewLimits* limits = nullptr;
  std::string note;  // one more line for the page's header, or empty
};

void WriteViewPage(const ViewPageInput& page, StreamWriter* out);

// Whether the viewer's script and style were bundled into this build.
bool ViewerBundled();

}  // namespace qarnmsg
