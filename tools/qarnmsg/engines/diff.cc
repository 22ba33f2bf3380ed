/*
 * Compares pairs of protobuf messages field by field and writes a line for each difference, as
 * text or as JSON, then a closing summary. For each pair, RecordDiffer::Compare sets up a
 * FloatComparator and a DiffReporter and runs the protobuf MessageDifferencer over the two
 * messages. The comparator decides float and double pairs and measures them; the reporter turns
 * the runtime's callbacks into counted lines. Both write into the same RecordDiffer, whose totals,
 * report text and largest differences build up over successive records. Summary reads those
 * totals, so it covers the pairs compared up to that call.
 */
#include "engines/diff.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/wire_format_lite.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include "formats/field_values.h"
#include "formats/number_format.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::UnknownField;
using google::protobuf::util::FieldComparator;
using google::protobuf::util::MessageDifferencer;
using SpecificField = MessageDifferencer::SpecificField;

namespace {

// Null stands for a field the schema does not know; Modified passes such a leaf straight in, so
// the null test has to come first.
bool IsFloatingPoint(const FieldDescriptor* field) {
  return field != nullptr &&
         (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE || field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT);
}

// Bool, enum, string and message fields do not count as numbers, so their lists stay with the
// runtime's own element-by-element report even when the lengths differ. The wire encodings need no
// cases of their own: a sint32 or sfixed32 field also has the cpp_type INT32.
bool IsNumber(const FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT32:
    case FieldDescriptor::CPPTYPE_UINT64:
    case FieldDescriptor::CPPTYPE_FLOAT:
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return true;
    default:
      return false;
  }
}

// A float or double value, exactly, in double; `index` is -1 for a
// singular field.
double Value(const Message& message, const FieldDescriptor* field, int index) {
  // An unset singular field reads as its default through reflection. ComparedAsZero depends on
  // this to get the zero of the side that lacks the field.
  const Reflection* reflection = message.GetReflection();
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
    return index < 0 ? reflection->GetDouble(message, field) : reflection->GetRepeatedDouble(message, field, index);
  }
  return index < 0 ? reflection->GetFloat(message, field) : reflection->GetRepeatedFloat(message, field, index);
}

// The bits of a float or double value, read as stored: through a double, a
// signalling float NaN would come back quiet.
uint64_t Bits(const Message& message, const FieldDescriptor* field, int index) {
  const Reflection* reflection = message.GetReflection();
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
    const double value =
        index < 0 ? reflection->GetDouble(message, field) : reflection->GetRepeatedDouble(message, field, index);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
  }
  const float value =
      index < 0 ? reflection->GetFloat(message, field) : reflection->GetRepeatedFloat(message, field, index);
  // The bits of a float go into a 32-bit integer first and are widened on return, so the upper
  // half is zero whatever the byte order. Copying four bytes into a uint64_t would put them in the
  // upper half on a big-endian machine.
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}

// Zero-padded to the full width of the type, so that the two sides line up: 1.0 gives 0x3f800000
// as a float and 0x3ff0000000000000 as a double. The longest result takes 19 chars with its
// terminator, which fits the buffer.
std::string BitsText(const Message& message, const FieldDescriptor* field, int index) {
  char text[24];
  const bool is_double = field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE;
  std::snprintf(text, sizeof text, "0x%0*" PRIx64, is_double ? 16 : 8, Bits(message, field, index));
  return text;
}

// The wire type an unknown field was read with, for UnknownFieldStep. A group counts as its start
// tag; a value outside the enumeration gives -1.
int WireType(google::protobuf::UnknownField::Type type) {
  using google::protobuf::UnknownField;
  using google::protobuf::internal::WireFormatLite;
  switch (type) {
    case UnknownField::TYPE_VARINT: return WireFormatLite::WIRETYPE_VARINT;
    case UnknownField::TYPE_FIXED32: return WireFormatLite::WIRETYPE_FIXED32;
    case UnknownField::TYPE_FIXED64: return WireFormatLite::WIRETYPE_FIXED64;
    case UnknownField::TYPE_LENGTH_DELIMITED: return WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
    case UnknownField::TYPE_GROUP: return WireFormatLite::WIRETYPE_START_GROUP;
  }
  return -1;
}

// The path as every subcommand writes one: the type, then fields with an
// index where repeated, a field the schema does not know as
// "<unknown field N>", a known number with another wire type as that field.
std::string PathText(const Message& root, const std::vector<SpecificField>& path) {
  std::string text = root.GetDescriptor()->full_name();
  // The type whose fields the next step names; none inside an unknown group.
  const google::protobuf::Descriptor* type = root.GetDescriptor();
  for (const SpecificField& part : path) {
    text += '.';
    if (part.field == nullptr) {
      const auto number = static_cast<uint32_t>(part.unknown_field_number);
      // Below an unknown group there is no schema to look a number up in, so the step is written
      // from the number alone.
      text += type == nullptr ? UnknownFieldStep(number)
                              : UnknownFieldStep(type, number, WireType(part.unknown_field_type));
      type = nullptr;
      continue;
    }
    text += part.field->name();
    // Only `index` is printed, never `new_index`: an element that sits at different places in the
    // two lists is named by the first. A step for the third element of `items` reads ".items[2]".
    if (part.index >= 0) text += "[" + std::to_string(part.index) + "]";
    // Null for a scalar field, which is a leaf, so no further step has to be looked up in it.
    type = part.field->message_type();
  }
  return text;
}

}  // namespace

// Equal bits are equal; other bits differ, or, with a tolerance, compare as
// finite numbers in double, so that a float field is not held to a margin
// rounded to float. The runtime's comparator would take -0 for +0 and one
// NaN for any other without a tolerance, and round the margin with one.
// Every pair compared is measured for the summary.
class FloatComparator : public google::protobuf::util::SimpleFieldComparator {
 public:
  // Keeps references to the options and the root message and a pointer to the differ, so all three
  // must outlive the comparator. RecordDiffer::Compare makes a new one for each pair, because the
  // root changes.
  FloatComparator(const DiffOptions& options, RecordDiffer* differ, const Message& root)
      : options_(options), differ_(differ), root_(root) {}

  ComparisonResult Compare(const Message& message_1, const Message& message_2, const FieldDescriptor* field,
                           int index_1, int index_2,
                           const google::protobuf::util::FieldContext* field_context) override {
    // Integers, bools, enums and strings compare by the runtime's rules, and are not measured for
    // the summary.
    if (!IsFloatingPoint(field)) return SimpleCompare(message_1, message_2, field, index_1, index_2, field_context);
    // With no parent path, the measured path would hold just the root type and the field.
    // DiffReporter therefore calls CompareAt with the parents itself when it compares
    // floating-point values.
    const std::vector<SpecificField>* parents = field_context != nullptr ? field_context->parent_fields() : nullptr;
    return CompareAt(message_1, message_2, field, index_1, index_2, parents == nullptr ? kNoParents : *parents);
  }

  // A float or double pair whose path is `parents` and then the field.
  ComparisonResult CompareAt(const Message& message_1, const Message& message_2, const FieldDescriptor* field,
                             int index_1, int index_2, const std::vector<SpecificField>& parents) {
    const double a = Value(message_1, field, index_1);
    const double b = Value(message_2, field, index_2);
    // Bits come first: a NaN equals itself here, which a comparison by value would deny. Tolerance
    // is tried only on values whose bits differ, so the count of values within tolerance leaves
    // out identical pairs.
    const bool same_bits = Bits(message_1, field, index_1) == Bits(message_2, field, index_2);
    const bool within = !same_bits && Within(a, b);
    // The path is handed over as a function because building it copies a vector and joins strings.
    // Measure calls it only when the pair sets a new largest difference, not for each number of a
    // long list.
    differ_->Measure(a, b, within, [&] {
      std::vector<SpecificField> path = parents;
      SpecificField leaf;
      leaf.field = field;
      leaf.index = field->is_repeated() ? index_1 : -1;
      path.push_back(leaf);
      return PathText(root_, path);
    });
    return same_bits || within ? SAME : DIFFERENT;
  }

 private:
  // Either bound is enough. With a margin of 0 and a fraction of 0.01, 100 and 101 are within
  // tolerance (1 <= 1.01), while 100 and 102 are not (2 > 1.02). The fraction is of the larger
  // magnitude, so swapping the sides changes nothing. NaN and infinity are never within tolerance;
  // they match by equal bits alone.
  bool Within(double a, double b) const {
    if (!options_.tolerant || !std::isfinite(a) || !std::isfinite(b)) return false;
    const double difference = std::fabs(a - b);
    return difference <= options_.margin || difference <= options_.fraction * std::max(std::fabs(a), std::fabs(b));
  }

  // A lasting empty path, so that the reference CompareAt receives is bound to an object without
  // copying the parents.
  static inline const std::vector<SpecificField> kNoParents;
  const DiffOptions& options_;
  RecordDiffer* differ_;
  const Message& root_;
};

namespace {

// Lists of numbers of different lengths: the runtime would report every
// element after an inserted one. The differencer skips them, and the
// reporter writes one line where they part.
class ListsOfDifferentLengths : public MessageDifferencer::IgnoreCriteria {
 public:
  // Lists of equal length are not ignored: their elements go through the comparator one by one. A
  // list that is empty on one side has a different length too, and so also ends in ReportIgnored.
  bool IsIgnored(const Message& message1, const Message& message2, const FieldDescriptor* field,
                 const std::vector<SpecificField>&) override {
    return field->is_repeated() && IsNumber(field) &&
           message1.GetReflection()->FieldSize(message1, field) != message2.GetReflection()->FieldSize(message2, field);
  }
};

// A float or double field that a zero leaves off the wire: absent on one
// side, it holds +0 there, and compares as a number.
bool IsImplicitZero(const FieldDescriptor* field) {
  // Fields with presence are left out, because for them absent and set to zero are different
  // states, to be reported as added or deleted.
  return IsFloatingPoint(field) && !field->is_repeated() && !field->has_presence();
}

}  // namespace

// One difference, its values written for the output.
struct Difference {
  Difference(const char* kind_name, std::string where) : kind(kind_name), path(std::move(where)) {}

  // Not copied: the pointer must outlive the Difference. The reporter passes string literals.
  const char* kind;
  std::string path;
  std::string a;  // empty where A has no value
  std::string b;  // empty where B has no value
  // Filled together, and only where both values print as the same text.
  std::string bits_a;
  std::string bits_b;
  // Set together, by ReportIgnored alone; -1 marks a difference that is not about list lengths,
  // and Write tests the first of them.
  int list_size_a = -1;  // lists of numbers that part here
  int list_size_b = -1;
};

// The runtime's differences, each counted, measured and written up to the
// line limit.
class DiffReporter : public MessageDifferencer::Reporter {
 public:
  // The value writer is fixed to the output format here, so in JSON mode the value texts are
  // already JSON and Write can insert them unquoted.
  DiffReporter(RecordDiffer* differ, FloatComparator* comparator, const Message& root, const DiffOptions& options)
      : differ_(differ),
        comparator_(comparator),
        root_(root),
        values_(options.json ? Format::kJson : Format::kText, options.utf8),
        json_(options.json) {}

  void ReportAdded(const Message& message_1, const Message& message_2,
                   const std::vector<SpecificField>& field_path) override {
    // This has to come before Count: a value within tolerance of the implicit zero must not raise
    // the total, which decides whether the records are equal.
    if (ComparedAsZero(message_1, message_2, field_path)) return;
    // The difference is counted even when its line is over the limit; returning here saves
    // building the path and value texts for a line that would not be written.
    if (!Count()) return;
    Difference difference{"added", PathText(root_, field_path)};
    difference.b = ValueText(message_2, field_path.back(), false);
    Write(difference);
  }

  void ReportDeleted(const Message& message_1, const Message& message_2,
                     const std::vector<SpecificField>& field_path) override {
    if (ComparedAsZero(message_1, message_2, field_path)) return;
    if (!Count()) return;
    Difference difference{"deleted", PathText(root_, field_path)};
    difference.a = ValueText(message_1, field_path.back(), true);
    Write(difference);
  }

  void ReportModified(const Message& message_1, const Message& message_2,
                      const std::vector<SpecificField>& field_path) override {
    // Counting the holders as well would make one changed scalar two levels down count three
    // times. Unknown groups hold fields just as messages do.
    const SpecificField& leaf = field_path.back();
    // The runtime reports the leaves of a change, and the messages that
    // hold them too.
    if (leaf.field == nullptr ? leaf.unknown_field_type == UnknownField::TYPE_GROUP
                              : leaf.field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      return;
    }
    Modified(message_1, message_2, field_path);
  }

  // Only lists of numbers of different lengths are ignored.
  void ReportIgnored(const Message& message_1, const Message& message_2,
                     const std::vector<SpecificField>& field_path) override {
    const FieldDescriptor* field = field_path.back().field;
    const int size_1 = message_1.GetReflection()->FieldSize(message_1, field);
    const int size_2 = message_2.GetReflection()->FieldSize(message_2, field);
    const int common = std::min(size_1, size_2);
    // The path without its last step, because CompareAt appends the field and index itself.
    const std::vector<SpecificField> parents(field_path.begin(), field_path.end() - 1);
    // Walks the part both lists have, up to the first pair that differs. Each floating-point pair
    // visited is measured for the summary, the differing one included; elements after it are not
    // compared, since an insertion would make them all look changed.
    int index = 0;
    while (index < common && Same(message_1, message_2, field, index, parents)) ++index;
    if (!Count()) return;
    std::vector<SpecificField> path = field_path;
    path.back().index = index;
    path.back().new_index = index;
    // Three outcomes. [1,2,3] against [1,2,4,3] stops at index 2 and is "modified", 3 -> 4. [1,2]
    // against [1,2,5] runs out of common elements at index 2 and is "added", with 5 as the value.
    // The reverse is "deleted". Since the lengths differ, one of these applies even when the
    // common part is the same.
    Difference difference{index < common ? "modified" : size_2 > size_1 ? "added" : "deleted", PathText(root_, path)};
    // The two bounds keep the read inside each list: where the shorter list has ended, its side
    // stays empty and Write leaves it out.
    if (index < size_1) difference.a = values_.Field(message_1, field, index);
    if (index < size_2) difference.b = values_.Field(message_2, field, index);
    difference.list_size_a = size_1;
    difference.list_size_b = size_2;
    if (index < common) AddBitsWherePrintedAlike(message_1, message_2, field, index, index, &difference);
    Write(difference);
  }

 private:
  // Raises the total whatever the line limit says; the return value tells whether this difference
  // still gets a line.
  bool Count() {
    ++differ_->differences_;
    return differ_->CountLine();
  }

  bool Same(const Message& message_1, const Message& message_2, const FieldDescriptor* field, int index,
            const std::vector<SpecificField>& parents) {
    // Floating-point pairs take the route that carries the parents, so that a new largest
    // difference is recorded under its full path. Other numbers are not measured and need no
    // context.
    if (IsFloatingPoint(field)) {
      return comparator_->CompareAt(message_1, message_2, field, index, index, parents) == FieldComparator::SAME;
    }
    return comparator_->Compare(message_1, message_2, field, index, index, nullptr) == FieldComparator::SAME;
  }

  // An implicit-zero field set on one side only: compared with the zero of
  // the other, and reported, if at all, as a modification.
  bool ComparedAsZero(const Message& message_1, const Message& message_2,
                      const std::vector<SpecificField>& field_path) {
    // A leaf unknown to the schema has no descriptor to ask about presence and stays an ordinary
    // addition or deletion.
    const FieldDescriptor* field = field_path.back().field;
    if (field == nullptr || !IsImplicitZero(field)) return false;
    const std::vector<SpecificField> parents(field_path.begin(), field_path.end() - 1);
    // Index -1 reads the singular field on both sides, giving +0 where it is absent. With a margin
    // of 0.001, absent against 0.0005 yields no line, and absent against 0.5 becomes "modified".
    // True is returned in both cases, so that the caller does not report the field again.
    if (comparator_->CompareAt(message_1, message_2, field, -1, -1, parents) == FieldComparator::DIFFERENT) {
      Modified(message_1, message_2, field_path);
    }
    return true;
  }

  void Modified(const Message& message_1, const Message& message_2, const std::vector<SpecificField>& field_path) {
    if (!Count()) return;
    const SpecificField& leaf = field_path.back();
    Difference difference{"modified", PathText(root_, field_path)};
    difference.a = ValueText(message_1, leaf, true);
    difference.b = ValueText(message_2, leaf, false);
    if (IsFloatingPoint(leaf.field)) {
      AddBitsWherePrintedAlike(message_1, message_2, leaf.field, leaf.index, leaf.new_index, &difference);
    }
    Write(difference);
  }

  // Values with different bits can still print alike, and a line with the same text on both sides
  // would not show what changed. The bit patterns are added then, and in no other case.
  void AddBitsWherePrintedAlike(const Message& message_1, const Message& message_2, const FieldDescriptor* field,
                                int index_1, int index_2, Difference* difference) const {
    if (!IsFloatingPoint(field) || difference->a != difference->b) return;
    difference->bits_a = BitsText(message_1, field, index_1);
    difference->bits_b = BitsText(message_2, field, index_2);
  }

  // `first` picks the message and the matching set of indexes, since an element or unknown field
  // may sit at different positions on the two sides. The chosen side must hold the value: an
  // addition has one only in the second message, a deletion only in the first.
  std::string ValueText(const Message& message, const SpecificField& leaf, bool first) const {
    if (leaf.field != nullptr) return values_.Field(message, leaf.field, first ? leaf.index : leaf.new_index);
    const google::protobuf::UnknownFieldSet* set = first ? leaf.unknown_field_set1 : leaf.unknown_field_set2;
    return values_.Unknown(set->field(first ? leaf.unknown_field_index1 : leaf.unknown_field_index2));
  }

  // Appends one line to the differ's report. In text mode it may read "record 3: modified: T.x: 1
  // -> 2"; in JSON mode it is one object per line. A negative record number means the record is
  // not numbered, and the prefix or key is left out.
  void Write(const Difference& difference) {
    std::string& out = differ_->report_;
    const int64_t record = differ_->record_;
    if (json_) {
      out += '{';
      if (record >= 0) out += "\"record\":" + std::to_string(record) + ",";
      out += "\"kind\":\"" + std::string(difference.kind) + "\",\"path\":" + QuotedJsonString(difference.path);
      if (!difference.a.empty()) out += ",\"a\":" + difference.a;
      if (!difference.b.empty()) out += ",\"b\":" + difference.b;
      if (!difference.bits_a.empty()) {
        out += ",\"bits_a\":\"" + difference.bits_a + "\",\"bits_b\":\"" + difference.bits_b + "\"";
      }
      if (difference.list_size_a >= 0) {
        out += ",\"list_sizes\":[" + std::to_string(difference.list_size_a) + "," +
               std::to_string(difference.list_size_b) + "]";
      }
      out += "}\n";
      return;
    }
    if (record >= 0) out += "record " + std::to_string(record) + ": ";
    out += std::string(difference.kind) + ": " + difference.path + ": ";
    const auto value = [](const std::string& text, const std::string& bits) {
      return bits.empty() ? text : text + " (bits " + bits + ")";
    };
    if (!difference.a.empty()) out += value(difference.a, difference.bits_a);
    // The arrow needs both sides; an addition or deletion shows its single value alone.
    if (!difference.a.empty() && !difference.b.empty()) out += " -> ";
    if (!difference.b.empty()) out += value(difference.b, difference.bits_b);
    if (difference.list_size_a >= 0) {
      out += " (lists of " + std::to_string(difference.list_size_a) + " and " + std::to_string(difference.list_size_b) +
             " values part here)";
    }
    out += '\n';
  }

  RecordDiffer* differ_;
  FloatComparator* comparator_;
  const Message& root_;
  FieldValueWriter values_;
  bool json_;
};

RecordDiffer::RecordDiffer(const DiffOptions& options) : options_(options) {}

// True when this pair added nothing to the count of differences. The record number is stored
// first, because the comparator and the reporter read it from the differ while the comparison
// runs.
bool RecordDiffer::Compare(const Message& a, const Message& b, int64_t record) {
  record_ = record;
  // The total runs on over all records compared with this differ, so the verdict for one pair is
  // whether it moved.
  const uint64_t before = differences_;
  // These two are declared before the differencer, which keeps plain pointers to them, so they are
  // destroyed after it.
  FloatComparator comparator(options_, this, a);
  DiffReporter reporter(this, &comparator, a, options_);
  MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  differencer.AddIgnoreCriteria(new ListsOfDifferentLengths);  // the differencer owns it
  differencer.ReportDifferencesTo(&reporter);
  // Its verdict would count an implicit zero within the tolerance as a
  // difference: the reporter's count decides.
  differencer.Compare(a, b);
  return differences_ == before;
}

// Reports a run of `count` records, starting at `first`, that one side alone has. The run takes a
// single line however long it is, and goes into its own total, not into the count of differing
// fields. `count` must be at least 1 for the range to make sense.
void RecordDiffer::AddOnlyIn(bool in_a, uint64_t first, uint64_t count) {
  (in_a ? only_in_a_ : only_in_b_) += count;
  if (!CountLine()) return;
  const char* side = in_a ? "A" : "B";
  if (options_.json) {
    report_ += "{\"record\":" + std::to_string(first) + ",\"kind\":\"only in " + side +
               "\",\"records\":" + std::to_string(count) + "}\n";
    return;
  }
  report_ += std::string("only in ") + side + ": ";
  // The range is inclusive: first 5 and count 3 give "records 5 to 7".
  report_ += count == 1 ? "record " + std::to_string(first)
                        : "records " + std::to_string(first) + " to " + std::to_string(first + count - 1);
  report_ += '\n';
}

// Takes each floating-point pair, equal or not, into the counts, and keeps the largest absolute
// and relative differences with their places. The two are tracked apart, as they often come from
// different fields: 1000 against 1001 is larger in absolute terms, 0.1 against 0.2 in relative
// ones.
template <typename PathOf>
void RecordDiffer::Measure(double a, double b, bool within_tolerance, const PathOf& path) {
  ++compared_;
  if (within_tolerance) ++within_tolerance_;
  // NaN and infinity are counted as compared but have no usable size: an infinite difference would
  // hide all the finite ones from then on.
  if (!std::isfinite(a) || !std::isfinite(b)) return;
  const double absolute = std::fabs(a - b);
  // Numerically equal pairs stop here, among them +0 against -0, which the comparator may still
  // call different. It also keeps the division below from being 0/0.
  if (absolute == 0) return;
  const double relative = absolute / std::max(std::fabs(a), std::fabs(b));
  // The strict comparison keeps the first of equal maxima and avoids building a path for each tie.
  if (absolute > absolute_.value) absolute_ = {absolute, path(), record_};
  if (relative > relative_.value) relative_ = {relative, path(), record_};
}

namespace {

// Zero takes the plural: "0 fields differ", "1 field differs", "2 fields differ".
std::string Count(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string TextNumber(double value) {
  char text[kMaxNumberChars];
  return std::string(text, FormatTextDouble(value, text));
}

std::string JsonNumber(double value) {
  char text[kMaxNumberChars];
  return std::string(text, FormatJsonDouble(value, text));
}

std::string TextWhere(const RecordDiffer::Largest& largest) {
  std::string text = largest.path;
  if (largest.record >= 0) text += " of record " + std::to_string(largest.record);
  return text;
}

std::string JsonLargest(const RecordDiffer::Largest& largest) {
  // A path from PathText begins with the type name and so is never empty; an empty one means no
  // pair with a finite, nonzero difference was measured.
  if (largest.path.empty()) return "null";
  std::string text = "{\"value\":" + JsonNumber(largest.value) + ",\"path\":" + QuotedJsonString(largest.path);
  if (largest.record >= 0) text += ",\"record\":" + std::to_string(largest.record);
  return text + "}";
}

}  // namespace

// Can be called after any number of Compare and AddOnlyIn calls, and changes nothing. The JSON
// form always carries the same keys, with zeros or null where there is nothing to tell; the text
// form leaves those parts out.
std::string RecordDiffer::Summary() const {
  // `lines_` may exceed the limit, so the smaller of the two is the number of lines really
  // written.
  const uint64_t shown = std::min(lines_, options_.max_lines);
  if (options_.json) {
    return "{\"kind\":\"summary\",\"differences\":" + std::to_string(differences_) +
           ",\"only_in_a\":" + std::to_string(only_in_a_) + ",\"only_in_b\":" + std::to_string(only_in_b_) +
           ",\"lines\":" + std::to_string(lines_) + ",\"shown\":" + std::to_string(shown) +
           ",\"compared\":" + std::to_string(compared_) + ",\"within_tolerance\":" + std::to_string(within_tolerance_) +
           ",\"largest_absolute_difference\":" + JsonLargest(absolute_) +
           ",\"largest_relative_difference\":" + JsonLargest(relative_) + "}\n";
  }
  std::string line = "summary: " + Count(differences_, "field differs", "fields differ");
  if (cut()) line += " (" + std::to_string(shown) + " shown)";
  if (only_in_a_ > 0) line += "; " + Count(only_in_a_, "record", "records") + " only in A";
  if (only_in_b_ > 0) line += "; " + Count(only_in_b_, "record", "records") + " only in B";
  if (compared_ > 0) {
    line += "; " + Count(compared_, "floating-point value", "floating-point values") + " compared";
    if (options_.tolerant) line += ", " + std::to_string(within_tolerance_) + " within tolerance";
  }
  // One test serves both: Measure offers each pair with a finite, nonzero difference to the
  // absolute and the relative maximum alike.
  if (!absolute_.path.empty()) {
    line += "; largest absolute difference " + TextNumber(absolute_.value) + " at " + TextWhere(absolute_) +
            "; largest relative difference " + TextNumber(relative_.value) + " at " + TextWhere(relative_);
  }
  return line + "\n";
}

// For a single pair with the default options: a new differ for each call, so no totals carry over
// from earlier comparisons. The report holds the difference lines without the summary.
DiffResult DiffRecords(const Message& a, const Message& b) {
  RecordDiffer differ;
  DiffResult result;
  result.equal = differ.Compare(a, b);
  result.report = differ.report();
  return result;
}

}  // namespace qarnmsg
