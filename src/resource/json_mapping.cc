#include "resource/json_mapping.h"

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "resource.pb.h"
#include "resource/identifier.h"

namespace resource {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

constexpr std::size_t kBad = std::string_view::npos;

// Protobuf reads and prints no message nested deeper than this (less, in fact). The walks here stop
// at it: below it, JSON is left to protobuf, which refuses it, and a message is refused at once.
constexpr int kMaxDepth = 100;

// Where a value stands in the text: [begin, end).
struct Span {
  std::size_t begin;
  std::size_t end;
};

// A reader of JSON text that finds where values begin and end without decoding them, so that the
// text around an identifier is handed on exactly as it was written.
class Text {
 public:
  explicit Text(std::string_view text) : t_(text) {}

  std::string_view operator()(Span s) const { return t_.substr(s.begin, s.end - s.begin); }
  char At(std::size_t pos) const { return pos < t_.size() ? t_[pos] : '\0'; }

  std::size_t SkipSpace(std::size_t pos) const {
    while (pos < t_.size() && (t_[pos] == ' ' || t_[pos] == '\t' || t_[pos] == '\n' || t_[pos] == '\r'))
      ++pos;
    return pos;
  }

  // The end of the string token at `pos`.
  std::size_t SkipString(std::size_t pos) const {
    for (++pos; pos < t_.size(); ++pos) {
      if (t_[pos] == '\\') {
        ++pos;
      } else if (t_[pos] == '"') {
        return pos + 1;
      }
    }
    return kBad;
  }

  // The end of the value at `pos`. Nested values are skipped by counting brackets, not by recursion:
  // input from outside may nest deeper than any stack.
  std::size_t SkipValue(std::size_t pos) const {
    int depth = 0;
    do {
      const char c = At(pos);
      if (c == '"') {
        pos = SkipString(pos);
        if (pos == kBad) return kBad;
      } else if (c == '{' || c == '[') {
        ++depth;
        ++pos;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return kBad;
        --depth;
        ++pos;
      } else if (c == '\0' && pos >= t_.size()) {
        return kBad;
      } else if (depth > 0) {
        ++pos;
      } else {  // a number or a literal: up to the next delimiter
        const std::size_t end = std::min(t_.find_first_of(",:]} \t\n\r", pos), t_.size());
        return end == pos ? kBad : end;
      }
    } while (depth > 0);
    return pos;
  }

  // Calls `visit` (key token, value) for each member of the object at `pos`, or (empty, value) for
  // each element of the list at `pos`, while it gives true. False when the text is not JSON there.
  bool Entries(std::size_t pos, const std::function<bool(std::string_view, Span)>& visit) const {
    const char open = At(pos);
    const char close = open == '{' ? '}' : ']';
    pos = SkipSpace(pos + 1);
    if (At(pos) == close) return true;
    while (true) {
      std::string_view key;
      if (open == '{') {
        const std::size_t key_end = At(pos) == '"' ? SkipString(pos) : kBad;
        if (key_end == kBad) return false;
        key = (*this)({pos, key_end});
        pos = SkipSpace(key_end);
        if (At(pos) != ':') return false;
        pos = SkipSpace(pos + 1);
      }
      const std::size_t end = SkipValue(pos);
      if (end == kBad || !visit(key, {pos, end})) return false;
      pos = SkipSpace(end);
      if (At(pos) == close) return true;
      if (At(pos) != ',') return false;
      pos = SkipSpace(pos + 1);
    }
  }

 private:
  std::string_view t_;
};

// The field that a JSON key names: by its JSON name or by its own name, as protobuf reads them.
const FieldDescriptor* FieldOf(const Descriptor& type, std::string_view key_token) {
  const auto key = nlohmann::json::parse(key_token, nullptr, false);
  if (!key.is_string()) return nullptr;
  const auto& name = key.get_ref<const std::string&>();
  for (int i = 0; i < type.field_count(); ++i) {
    if (type.field(i)->json_name() == name) return type.field(i);
  }
  return type.FindFieldByName(name);
}

// The message type of a field's values (a map's values), or null when they are no messages.
const Descriptor* ItemType(const FieldDescriptor& field) {
  return (field.is_map() ? field.message_type()->map_value() : &field)->message_type();
}

// Collects the places of identifiers within the value `v` of message type `type`, in text order.
// False where the text stops being JSON; the places found before stay.
bool FindIdentifiers(const Text& text, const Descriptor& type, Span v, int depth, std::vector<Span>& out) {
  if (v.begin >= v.end) return false;
  if (type.full_name() == atlas::rpc::Identifier::descriptor()->full_name()) {
    out.push_back(v);
    return true;
  }
  // Protobuf's well-known types have JSON forms of their own and hold no identifier but in an Any,
  // which keeps protobuf's form.
  if (text.At(v.begin) != '{' || type.file()->package() == "google.protobuf" || depth >= kMaxDepth) {
    return true;
  }
  return text.Entries(v.begin, [&](std::string_view key, Span member) {
    const FieldDescriptor* field = FieldOf(type, key);
    const Descriptor* item = field == nullptr ? nullptr : ItemType(*field);
    if (item == nullptr) return true;
    if (!field->is_repeated()) return FindIdentifiers(text, *item, member, depth + 1, out);
    if (text.At(member.begin) != (field->is_map() ? '{' : '[')) return true;  // left to protobuf
    return text.Entries(member.begin, [&](std::string_view, Span element) {
      return FindIdentifiers(text, *item, element, depth + 1, out);
    });
  });
}

// `json` with the identifier at each place replaced by what `convert` makes of its text, or left as
// it is where `convert` gives nothing. Where the text stops being JSON, the rest is left as it is for
// protobuf to report.
std::string ReplaceIdentifiers(std::string_view json, const Descriptor& type,
                               const std::function<std::optional<std::string>(std::string_view)>& convert) {
  const Text text(json);
  const std::size_t begin = text.SkipSpace(0);
  const std::size_t end = text.SkipValue(begin);
  std::vector<Span> places;
  FindIdentifiers(text, type, {begin, end == kBad ? json.size() : end}, 0, places);
  std::string out;
  std::size_t done = 0;
  for (const Span& place : places) {
    std::optional<std::string> replacement = convert(text(place));
    if (!replacement) continue;
    out += json.substr(done, place.begin - done);
    out += *replacement;
    done = place.end;
  }
  out += json.substr(done);
  return out;
}

// Whether `message` holds messages nested deeper than `limit` levels below it. Protobuf's printer
// refuses deep messages only after encoding them, which recurses once per level: a message built in
// code can be deep enough to overflow the stack there. Measured without recursion.
bool DeeperThan(const google::protobuf::Message& message, int limit) {
  std::vector<std::pair<const google::protobuf::Message*, int>> pending{{&message, 0}};
  std::vector<const FieldDescriptor*> fields;
  while (!pending.empty()) {
    const auto [m, depth] = pending.back();
    pending.pop_back();
    if (depth > limit) return true;
    const auto* reflection = m->GetReflection();
    fields.clear();
    reflection->ListFields(*m, &fields);
    for (const FieldDescriptor* field : fields) {
      if (ItemType(*field) == nullptr) continue;
      if (!field->is_repeated()) {
        pending.emplace_back(&reflection->GetMessage(*m, field), depth + 1);
        continue;
      }
      for (int i = 0; i < reflection->FieldSize(*m, field); ++i) {
        const auto& item = reflection->GetRepeatedMessage(*m, field, i);
        pending.emplace_back(field->is_map()  // a map entry is no level
                                 ? &item.GetReflection()->GetMessage(item, field->message_type()->map_value())
                                 : &item,
                             depth + 1);
      }
    }
  }
  return false;
}

core::Error ProtobufError(const google::protobuf::util::Status& status) {
  return core::Error::Plain(std::string(status.message()));
}

}  // namespace

core::Result<std::string> MessageToJsonString(const google::protobuf::Message& message,
                                              const google::protobuf::util::JsonPrintOptions& options) {
  if (DeeperThan(message, kMaxDepth)) {
    return core::Error::Plain("message is deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  std::string json;
  const auto status = google::protobuf::util::MessageToJsonString(message, &json, options);
  if (!status.ok()) return ProtobufError(status);
  return ReplaceIdentifiers(json, *message.GetDescriptor(),
                            [&](std::string_view object) -> std::optional<std::string> {
                              // Protobuf's own form of an identifier, which protobuf reads back.
                              atlas::rpc::Identifier id;
                              if (!google::protobuf::util::JsonStringToMessage(object, &id).ok())
                                return std::nullopt;
                              return MarshalJSONPB(id, options);
                            });
}

core::Status JsonStringToMessage(std::string_view json, google::protobuf::Message& message,
                                 const google::protobuf::util::JsonParseOptions& options) {
  const std::string input = ReplaceIdentifiers(
      json, *message.GetDescriptor(), [&](std::string_view value) -> std::optional<std::string> {
        // An object is protobuf's own form; a list or text that is no JSON is protobuf's to refuse.
        const auto token = nlohmann::json::parse(value, nullptr, false);
        if (token.is_discarded() || token.is_structured()) return std::nullopt;
        atlas::rpc::Identifier id;
        UnmarshalJSONPB(id, value, options);
        std::string object;
        (void)google::protobuf::util::MessageToJsonString(id, &object);
        return object;
      });
  const auto status = google::protobuf::util::JsonStringToMessage(input, &message, options);
  if (!status.ok()) return ProtobufError(status);
  return {};
}

}  // namespace resource
