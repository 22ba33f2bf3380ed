/*
 * Walks the descriptor of a message and writes a fixed value into its fields through reflection.
 * FillEveryField sends a singular field to SetSingular and a repeated one twice to AddElement;
 * both choose the reflection call by the field's C++ type. For a message field they call
 * FillEveryField again with `depth` reduced by one, and that count is what ends the recursion for
 * types that contain themselves.
 */
#include "message_filler.h"

namespace qarn::contract {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

void SetSingular(Message* message, const FieldDescriptor* field, int depth,
                 const std::string& text) {
  const Reflection* reflection = message->GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: reflection->SetInt32(message, field, -7); break;
    // The 64-bit values, here and in the unsigned case, do not fit into 32 bits, so a value cut
    // short on its way would be noticed.
    case FieldDescriptor::CPPTYPE_INT64: reflection->SetInt64(message, field, -70000000000); break;
    case FieldDescriptor::CPPTYPE_UINT32: reflection->SetUInt32(message, field, 7); break;
    case FieldDescriptor::CPPTYPE_UINT64: reflection->SetUInt64(message, field, 70000000000); break;
    case FieldDescriptor::CPPTYPE_FLOAT: reflection->SetFloat(message, field, 1.5f); break;
    case FieldDescriptor::CPPTYPE_DOUBLE: reflection->SetDouble(message, field, 2.5); break;
    case FieldDescriptor::CPPTYPE_BOOL: reflection->SetBool(message, field, true); break;
    case FieldDescriptor::CPPTYPE_STRING: reflection->SetString(message, field, text); break;
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      // MutableMessage comes before the depth check because the call itself makes the sub-message
      // present; at depth 0 it therefore stays present and empty.
      Message* sub = reflection->MutableMessage(message, field);
      if (depth > 0) FillEveryField(sub, depth - 1, text);
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: break;
  }
}

// `element` makes the entries of a list differ, so that a swapped or lost one shows: 1 and 2 give
// -1 and -2 for signed integers, 1.25 and 2.25 for floats, true and false for bools, "s1" and "s2"
// for the text "s". It is not passed down, so both sub-messages of a list get the same content.
void AddElement(Message* message, const FieldDescriptor* field, int depth, const std::string& text,
                int element) {
  const Reflection* reflection = message->GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: reflection->AddInt32(message, field, -element); break;
    case FieldDescriptor::CPPTYPE_INT64: reflection->AddInt64(message, field, -element); break;
    case FieldDescriptor::CPPTYPE_UINT32:
      reflection->AddUInt32(message, field, static_cast<uint32_t>(element));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      reflection->AddUInt64(message, field, static_cast<uint64_t>(element));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      reflection->AddFloat(message, field, static_cast<float>(element) + 0.25f);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE: reflection->AddDouble(message, field, element + 0.5); break;
    case FieldDescriptor::CPPTYPE_BOOL: reflection->AddBool(message, field, element % 2 == 1); break;
    case FieldDescriptor::CPPTYPE_STRING:
      reflection->AddString(message, field, text + std::to_string(element));
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      Message* sub = reflection->AddMessage(message, field);
      if (depth > 0) FillEveryField(sub, depth - 1, text);
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: break;
  }
}

}  // namespace

void FillEveryField(Message* message, int depth, const std::string& text) {
  const google::protobuf::Descriptor* type = message->GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->is_repeated()) {
      AddElement(message, field, depth, text, 1);
      AddElement(message, field, depth, text, 2);
    } else {
      SetSingular(message, field, depth, text);
    }
  }
}

}  // namespace qarn::contract
