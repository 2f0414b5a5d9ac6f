/*
 * Reads one named field of an evaluated object as a FieldValue. A protobuf message is read through
 * its descriptor and reflection: ProtoField finds the field and ProtoValue turns it into a text, a
 * number or no value. A plain record is read through its field table, matched by the first part of
 * each JSON annotation.
 */
#include "collection/object.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace collection {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

FieldValue ProtoValue(const Message& m, const Reflection& r, const FieldDescriptor& f) {
  FieldValue out;
  if (f.is_repeated()) return out;  // a list or a map
  // Presence is judged before the value, so an unset field with presence comes back nullable and
  // absent, with no value.
  if (f.has_presence()) {
    out.nullable = true;
    out.absent = !r.HasField(m, &f);
    if (out.absent) return out;
  }
  switch (f.cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      if (f.type() == FieldDescriptor::TYPE_STRING) out.value = r.GetString(m, &f);  // bytes are not texts
      break;
    case FieldDescriptor::CPPTYPE_INT32:
      out.value = static_cast<double>(r.GetInt32(m, &f));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      out.value = static_cast<double>(r.GetInt64(m, &f));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      out.value = static_cast<double>(r.GetUInt32(m, &f));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      out.value = static_cast<double>(r.GetUInt64(m, &f));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      out.value = static_cast<double>(r.GetFloat(m, &f));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      out.value = r.GetDouble(m, &f);
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      out.value = static_cast<double>(r.GetEnumValue(m, &f));
      break;
    // Booleans and nested messages give no value, so string and number conditions treat them as
    // neither.
    case FieldDescriptor::CPPTYPE_BOOL:
    case FieldDescriptor::CPPTYPE_MESSAGE:
      break;
  }
  return out;
}

FieldValue ProtoField(const Message& m, std::string_view name) {
  const auto* d = m.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // A name that matches a oneof member never matches it; the oneof's own name gives an empty
    // FieldValue that is not nullable.
    if (const auto* oneof = f->real_containing_oneof()) {
      // The oneof stands where its first member stands; its members have no names of their own here.
      if (oneof->field(0) == f && oneof->name() == name) return {};
      continue;
    }
    // Declaration order decides: if a name equals one field's name and a later field's JSON name,
    // the earlier field is returned.
    if (f->name() == name || f->json_name() == name) return ProtoValue(m, *m.GetReflection(), *f);
  }
  return {};
}

std::string_view JsonName(const PlainFields::Entry& e) {
  if (!e.json) return e.name;
  const std::string_view json = *e.json;
  // For "device_id,omitempty" this gives "device_id"; an annotation without a comma is taken
  // whole.
  return json.substr(0, json.find(','));
}

}  // namespace

Object Object::Proto(const google::protobuf::Message* message) {
  Object o;
  o.message_ = message;
  // The message is also the object's Matcher when its class derives from Matcher; otherwise
  // matcher_ stays null.
  o.matcher_ = dynamic_cast<const Matcher*>(message);
  return o;
}

FieldValue Object::Field(std::string_view name) const {
  if (message_ != nullptr) return ProtoField(*message_, name);
  if (plain_ == nullptr || fields_ == nullptr) return {};
  for (const auto& e : fields_->entries()) {
    if (JsonName(e) == name) return e.read(plain_);
  }
  return {};
}

}  // namespace collection
