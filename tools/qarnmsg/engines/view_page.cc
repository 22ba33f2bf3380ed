/*
 * Writes the viewer page as fixed HTML pieces around the bundled style, the record's data and the
 * bundled script. The data is one JSON object that WriteData streams straight to the output
 * through Json, so its calls must come in document order. Nodes, windows, statistics rows and
 * warnings are arrays read by position, while the lists and the outer object have keys. LeftOut
 * puts into words what the limits kept off the page.
 */
#include "engines/view_page.h"

#include <cmath>

#include "base/counted.h"
#include "engines/viewer_assets.h"
#include "formats/json_strings.h"
#include "formats/number_format.h"

namespace qarnmsg {

namespace {

// The page forbids every load and connection: it shows what it carries.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
    "style-src 'unsafe-inline'; img-src data:\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>qarnmsg view</title>\n<style>\n";
// The data element stands before the script element, so it is already in the document when the
// script runs.
constexpr std::string_view kData = "</style>\n</head>\n<body>\n<script type=\"application/json\" id=\"qarnmsg-view-data\">";
constexpr std::string_view kScript = "</script>\n<script>\n";
constexpr std::string_view kTail = "</script>\n</body>\n</html>\n";

// Without a default case a compiler can warn about a kind that is not handled; the last return
// serves a value outside the enumeration.
const char* KindName(ViewKind kind) {
  switch (kind) {
    case ViewKind::kRecord: return "record";
    case ViewKind::kMessage: return "message";
    case ViewKind::kScalar: return "scalar";
    case ViewKind::kString: return "string";
    case ViewKind::kBytes: return "bytes";
    case ViewKind::kList: return "list";
    case ViewKind::kUnknown: return "unknown";
    case ViewKind::kFold: return "fold";
  }
  return "unknown";
}

// A streaming JSON writer whose one flag, first_, decides on commas; there is no stack of open
// brackets. The caller has to pair Open with Close and follow each Key with one value, as nothing
// checks it. Open('{'), Key("a"), Integer(1), Key("b"), Integer(2), Close('}') writes
// {"a":1,"b":2}.
class Json {
 public:
  explicit Json(StreamWriter* out) : out_(out) {}

  void Key(std::string_view key) {
    Separate();
    WriteJsonString(key, out_);
    out_->Write(':');
    // The value after the colon must not get a comma, so it counts as a first one.
    first_ = true;
  }
  void Open(char bracket) {
    Separate();
    out_->Write(bracket);
    first_ = true;
  }
  void Close(char bracket) {
    out_->Write(bracket);
    // A closed container is itself a finished value of the one around it, even when empty, so what
    // follows needs a comma. This is why one flag is enough for any depth.
    first_ = false;
  }
  void String(std::string_view text) {
    Separate();
    WriteJsonString(text, out_);
  }
  void Base64(std::string_view bytes) {
    Separate();
    WriteJsonBase64(bytes, out_);
  }
  void Bool(bool value) {
    Separate();
    out_->Write(value ? "true" : "false");
  }
  template <typename Number>
  void Integer(Number value) {
    Separate();
    char text[kMaxNumberChars];
    // FormatInteger returns the end of the text it wrote, and the length comes from that, not from
    // a terminator.
    out_->Write(std::string_view(text, static_cast<size_t>(FormatInteger(value, text) - text)));
  }
  // NaN as null; infinities as the strings JSON printers use.
  void Double(double value) {
    Separate();
    if (std::isnan(value)) return out_->Write("null");
    char text[kMaxNumberChars];
    out_->Write(std::string_view(text, static_cast<size_t>(FormatJsonDouble(value, text) - text)));
  }
  // `each` has to write exactly one value per element, or the commas no longer separate the
  // elements.
  template <typename Values, typename Each>
  void Array(const Values& values, Each each) {
    Open('[');
    for (const auto& value : values) each(value);
    Close(']');
  }

 private:
  // A comma before every value but the first of its array or object.
  void Separate() {
    if (!first_) out_->Write(',');
    first_ = false;
  }

  StreamWriter* out_;
  bool first_ = true;
};

// The type whose fields a node's children are; none below an unknown field.
const google::protobuf::Descriptor* ChildrenType(const RecordView& view, const ViewNode& node) {
  if (node.kind == ViewKind::kRecord) return view.type;
  // message_type() is null for a field that is not a message, so scalars have no children type
  // either.
  return node.field != nullptr ? node.field->message_type() : nullptr;
}

// As check names the field: a known number with another wire type by its name.
std::string FieldName(const RecordView& view, const ViewNode& node) {
  if (node.kind == ViewKind::kUnknown) {
    // `parent` is an index into view.nodes, negative when there is no parent. Without a parent
    // type the field can be described by its number alone.
    const google::protobuf::Descriptor* type =
        node.parent < 0 ? nullptr : ChildrenType(view, view.nodes[static_cast<size_t>(node.parent)]);
    return type == nullptr ? UnknownFieldStep(node.number) : UnknownFieldStep(type, node.number, node.wire_type);
  }
  if (node.field == nullptr) return {};
  return node.field->name();
}

// Thirteen values without keys: a reader goes by position, with the parent at 0 and the type name
// at 12, so a change of order here changes the format.
void WriteNode(const RecordView& view, const ViewNode& node, Json* json) {
  json->Open('[');
  json->Integer(node.parent);
  json->String(KindName(node.kind));
  json->String(FieldName(view, node));
  json->Integer(node.number);
  json->Integer(node.index);
  json->Integer(node.start);
  json->Integer(node.key_end);
  json->Integer(node.value);
  json->Integer(node.end);
  json->Integer(node.count);
  json->Integer(node.list);
  json->String(node.text);
  // node.field is used without a test, so a kMessage node must have one. Other kinds write an
  // empty string to keep the positions.
  json->String(node.kind == ViewKind::kMessage ? node.field->message_type()->full_name() : std::string());
  json->Close(']');
}

// `min` and `max` are strings written as they are, while `low`, `high`, the values and the
// envelope bounds are doubles, where a NaN becomes null.
void WriteList(const ListSummary& list, Json* json) {
  const auto number = [json](double value) { json->Double(value); };
  const auto count = [json](uint64_t value) { json->Integer(value); };
  json->Open('{');
  json->Key("count");
  json->Integer(list.count);
  json->Key("nans");
  json->Integer(list.nans);
  json->Key("infinities");
  json->Integer(list.infinities);
  json->Key("min");
  json->String(list.min);
  json->Key("max");
  json->String(list.max);
  json->Key("values");
  json->Array(list.values, number);
  json->Key("envelope_min");
  json->Array(list.envelope_min, number);
  json->Key("envelope_max");
  json->Array(list.envelope_max, number);
  json->Key("envelope_nans");
  json->Array(list.envelope_nans, count);
  json->Key("low");
  json->Double(list.low);
  json->Key("high");
  json->Double(list.high);
  json->Key("histogram");
  json->Array(list.histogram, count);
  json->Close('}');
}

// Adds a line for a limit only when it was hit, so a page that shows everything gets an empty
// array.
std::vector<std::string> LeftOut(const ViewPageInput& page) {
  const RecordView& view = *page.view;
  std::vector<std::string> lines;
  if (!view.embedded) {
    lines.push_back("bytes: the record's " + std::to_string(view.size) + " bytes are more than the " +
                    std::to_string(page.limits->embed_bytes) + " a page embeds; the hex pane shows the first and last " +
                    std::to_string(page.limits->window_bytes) + " bytes of each field");
  }
  if (view.folded_fields > 0) {
    lines.push_back("fields: " + Counted(view.folded_fields, "field is", "fields are") + " folded (beyond " +
                    std::to_string(page.limits->children) + " in one message or " +
                    std::to_string(page.limits->nodes) + " in the tree); the map counts them");
  }
  if (view.unplotted_lists > 0) {
    lines.push_back("plots: " + Counted(view.unplotted_lists, "list", "lists") + " beyond the first " +
                    std::to_string(page.limits->plotted_lists) +
                    (view.unplotted_lists == 1 ? " keeps its count" : " keep their counts") + ", without plots");
  }
  // The comparison also keeps the unsigned subtraction below from wrapping. With 120 fields
  // counted and 100 listed, the line speaks of 20 more.
  if (page.check->unknown_field_count > page.check->unknown_fields.size()) {
    lines.push_back("warnings: " +
                    Counted(page.check->unknown_field_count - page.check->unknown_fields.size(), "more unknown field",
                            "more unknown fields") +
                    " not listed");
  }
  return lines;
}

// Follows the view, stats and check pointers without a test, so all three must be set; `limits` is
// needed once something was left out.
void WriteData(const ViewPageInput& page, StreamWriter* out) {
  const RecordView& view = *page.view;
  Json json(out);
  json.Open('{');
  json.Key("type");
  json.String(view.type->full_name());
  json.Key("input");
  json.String(page.input_name);
  json.Key("note");
  json.String(page.note);
  json.Key("base");
  json.Integer(view.base_offset);
  json.Key("size");
  json.Integer(view.size);
  json.Key("embedded");
  json.Bool(view.embedded);
  json.Key("bytes");
  // The key is written either way, with empty bytes when the record is not embedded, so the object
  // has the same keys for every record.
  json.Base64(view.embedded ? page.record : std::string_view());
  json.Key("windows");
  json.Array(view.windows, [&json](const std::pair<uint64_t, std::string>& window) {
    json.Open('[');
    json.Integer(window.first);
    json.Base64(window.second);
    json.Close(']');
  });
  json.Key("nodes");
  json.Array(view.nodes, [&json, &view](const ViewNode& node) { WriteNode(view, node, &json); });
  json.Key("lists");
  json.Array(view.lists, [&json](const ListSummary& list) { WriteList(list, &json); });
  json.Key("stats");
  json.Array(page.stats->Rows(), [&json, &page](const StatsRow& row) {
    json.Open('[');
    json.String(row.path);
    json.Integer(row.count);
    json.Integer(row.bytes);
    json.String(FormatShare(row.bytes, page.stats->total_bytes()));
    json.Close(']');
  });
  json.Key("warnings");
  json.Array(page.check->unknown_fields, [&json](const UnknownFieldNote& note) {
    json.Open('[');
    json.Integer(note.offset);
    json.String(DescribeUnknownField(note));
    json.Close(']');
  });
  json.Key("left_out");
  json.Array(LeftOut(page), [&json](const std::string& line) { json.String(line); });
  json.Close('}');
}

}  // namespace

// Asks for the script alone; the style is not looked at.
bool ViewerBundled() { return !kViewerScript.empty(); }

// Style and script are written unescaped, so neither may contain the closing tag of its own
// element.
void WriteViewPage(const ViewPageInput& page, StreamWriter* out) {
  out->Write(kHead);
  out->Write(kViewerStyle);
  out->Write(kData);
  WriteData(page, out);
  out->Write(kScript);
  out->Write(kViewerScript);
  out->Write(kTail);
}

}  // namespace qarnmsg
