// Encoding and decoding of C messages by their plans (XCDR1, see cdr.h for the rules).
//
// ROS 2 conventions on top of plain CDR: a string is its length including the terminating NUL as
// uint32, then the bytes and the NUL; a wide string is its length in UTF-16 units as uint32, then the
// units, without terminator; a fixed array has no length; a sequence has a uint32 element count;
// nested messages are inline, with no header of their own.

#include <rosidl_runtime_c/string_functions.h>
#include <rosidl_runtime_c/u16string_functions.h>
#include <rosidl_typesupport_introspection_c/field_types.h>

#include <cstring>
#include <limits>

#include "ros/message_type.h"
#include "ros/type_plan.h"

namespace ros {

namespace {

using detail::Field;
using detail::Plan;
using detail::Shape;

// Errors name the offending member first, so a failed Encode shows which field broke a rule.
core::Error Unencodable(const Field& f, const std::string& why) {
  return core::Error::Status(core::Code::kInvalidArgument, "member " + f.name + ": " + why);
}

core::Error NoMemory() {
  return core::Error::Status(core::Code::kResourceExhausted, "out of memory while decoding");
}

// These are forward declarations: WriteElements and WriteMessage call each other for nested
// message members, and ReadElements and ReadMessage do the same.
core::Status WriteMessage(const Plan& plan, const std::uint8_t* msg, cdr::Writer& w);
core::Status ReadMessage(const Plan& plan, std::uint8_t* msg, cdr::Reader& r);

// Writes n consecutive elements from base, stepping by element_size. A fixed array passes its
// inline storage and a sequence passes its data pointer. Returns at the first element that breaks
// a rule, leaving whatever was already written in w.
core::Status WriteElements(const Field& f, const std::uint8_t* base, std::size_t n, cdr::Writer& w) {
  switch (f.type) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_STRING:
      for (std::size_t i = 0; i < n; ++i) {
        const auto* s = reinterpret_cast<const rosidl_runtime_c__String*>(base + i * f.element_size);
        // A null data pointer goes out as the empty string, whatever size holds.
        const std::size_t size = s->data == nullptr ? 0 : s->size;
        if (f.string_bound != 0 && size > f.string_bound)
          return Unencodable(f, "string longer than its bound");
        // The wire length counts the terminator, so size must stay below the uint32 maximum:
        // "hello" (size 5) goes out as length 6, the five bytes, then a NUL.
        if (size >= std::numeric_limits<std::uint32_t>::max()) return Unencodable(f, "string too long");
        w.Put<std::uint32_t>(static_cast<std::uint32_t>(size + 1));
        w.PutRaw(s->data, size);
        w.Put<std::uint8_t>(0);
      }
      return {};
    case rosidl_typesupport_introspection_c__ROS_TYPE_WSTRING:
      for (std::size_t i = 0; i < n; ++i) {
        const auto* s = reinterpret_cast<const rosidl_runtime_c__U16String*>(base + i * f.element_size);
        const std::size_t size = s->data == nullptr ? 0 : s->size;
        if (f.string_bound != 0 && size > f.string_bound)
          return Unencodable(f, "string longer than its bound");
        // A wide string has no terminator, so its length is the unit count itself and may equal
        // the uint32 maximum.
        if (size > std::numeric_limits<std::uint32_t>::max()) return Unencodable(f, "string too long");
        w.Put<std::uint32_t>(static_cast<std::uint32_t>(size));
        w.PutArray(s->data, 2, size);
      }
      return {};
    case rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE:
      for (std::size_t i = 0; i < n; ++i) {
        if (auto st = WriteMessage(*f.nested, base + i * f.element_size, w); !st.ok()) return st;
      }
      return {};
    case rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN:
      for (std::size_t i = 0; i < n; ++i) {
        bool b;
        std::memcpy(&b, base + i, 1);
        // Each bool becomes one byte, 1 for true and 0 for false.
        w.Put<std::uint8_t>(b ? 1 : 0);
      }
      return {};
    default:  // every other kind is a primitive of element_size bytes
      w.PutArray(base, f.element_size, n);
      return {};
  }
}

core::Status WriteField(const Field& f, const std::uint8_t* at, cdr::Writer& w) {
  switch (f.shape) {
    case Shape::kSingle:
      return WriteElements(f, at, 1, w);
    case Shape::kArray:
      return WriteElements(f, at, f.count, w);
    case Shape::kSequence: {
      const auto* seq = reinterpret_cast<const detail::Sequence*>(at);
      // These checks run before the count is written, so a sequence that breaks a rule never puts
      // its count on the wire.
      if (seq->size != 0 && seq->data == nullptr) return Unencodable(f, "sequence has a size but no data");
      // A count of 0 means unbounded; for a bounded sequence, f.count holds the bound.
      if (f.count != 0 && seq->size > f.count) return Unencodable(f, "sequence longer than its bound");
      if (seq->size > std::numeric_limits<std::uint32_t>::max()) return Unencodable(f, "sequence too long");
      w.Put<std::uint32_t>(static_cast<std::uint32_t>(seq->size));
      return WriteElements(f, static_cast<const std::uint8_t*>(seq->data), seq->size, w);
    }
  }
  return {};
}

core::Status WriteMessage(const Plan& plan, const std::uint8_t* msg, cdr::Writer& w) {
  for (const Field& f : plan.fields) {
    if (auto st = WriteField(f, msg + f.offset, w); !st.ok()) return st;
  }
  return {};
}

// Reads n elements into storage that already exists. Strings are assigned and wide strings resized
// through the rosidl runtime, so the old contents are replaced; nested messages recurse through
// ReadMessage.
core::Status ReadElements(const Field& f, std::uint8_t* base, std::size_t n, cdr::Reader& r) {
  switch (f.type) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_STRING:
      for (std::size_t i = 0; i < n; ++i) {
        auto* s = reinterpret_cast<rosidl_runtime_c__String*>(base + i * f.element_size);
        std::uint32_t len = 0;
        if (auto st = r.Get(len); !st.ok()) return st;
        const std::uint8_t* bytes = nullptr;
        // bytes points at the len bytes just consumed; any error from View is passed on unchanged.
        if (auto st = r.View(len, bytes); !st.ok()) return st;
        // Some writers send an empty string as length 0, without terminator; accept both forms.
        const std::size_t size = len == 0 ? 0 : len - 1;
        // For len 4, size is 3 and bytes[3] must be the NUL; the terminator is not copied into the
        // C string.
        if (len != 0 && bytes[size] != 0) return cdr::Corrupt("string " + f.name + " without terminator");
        if (f.string_bound != 0 && size > f.string_bound)
          return cdr::Corrupt("string " + f.name + " beyond its bound");
        // A size-0 string assigns "" and so never reads bytes.
        const char* text = size == 0 ? "" : reinterpret_cast<const char*>(bytes);
        if (!rosidl_runtime_c__String__assignn(s, text, size)) return NoMemory();
      }
      return {};
    case rosidl_typesupport_introspection_c__ROS_TYPE_WSTRING:
      for (std::size_t i = 0; i < n; ++i) {
        auto* s = reinterpret_cast<rosidl_runtime_c__U16String*>(base + i * f.element_size);
        std::uint32_t len = 0;
        if (auto st = r.Get(len); !st.ok()) return st;
        if (f.string_bound != 0 && len > f.string_bound)
          return cdr::Corrupt("string " + f.name + " beyond its bound");
        // len units need 2*len bytes, so with 10 bytes left a length of 6 is refused before resize
        // allocates anything.
        if (len > r.remaining() / 2) return cdr::Corrupt("ends early");
        if (!rosidl_runtime_c__U16String__resize(s, len)) return NoMemory();
        if (auto st = r.GetArray(s->data, 2, len); !st.ok()) return st;
      }
      return {};
    case rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE:
      for (std::size_t i = 0; i < n; ++i) {
        if (auto st = ReadMessage(*f.nested, base + i * f.element_size, r); !st.ok()) return st;
      }
      return {};
    case rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN: {
      // The n bytes are read straight into the bool storage, then normalised below.
      if (auto st = r.GetArray(base, 1, n); !st.ok()) return st;
      // Any non-zero byte is true; store it as the one value a C bool may hold.
      for (std::size_t i = 0; i < n; ++i) base[i] = base[i] != 0 ? 1 : 0;
      return {};
    }
    default:
      return r.GetArray(base, f.element_size, n);
  }
}

core::Status ReadField(const Field& f, std::uint8_t* at, cdr::Reader& r) {
  switch (f.shape) {
    case Shape::kSingle:
      return ReadElements(f, at, 1, r);
    case Shape::kArray:
      return ReadElements(f, at, f.count, r);
    case Shape::kSequence: {
      std::uint32_t n = 0;
      if (auto st = r.Get(n); !st.ok()) return st;
      // A count above the declared bound is treated as corrupt data, not truncated.
      if (f.count != 0 && n > f.count) return cdr::Corrupt("sequence " + f.name + " beyond its bound");
      // A count the remaining bytes cannot hold is refused before anything is allocated for it.
      if (n > r.remaining() / f.element_min_wire) return cdr::Corrupt("sequence " + f.name + " ends early");
      // Resizes the C sequence to n elements through the member's own resize function; a failed
      // allocation becomes ResourceExhausted.
      if (!f.resize(at, n)) return NoMemory();
      auto* seq = reinterpret_cast<detail::Sequence*>(at);
      return ReadElements(f, static_cast<std::uint8_t*>(seq->data), n, r);
    }
  }
  return {};
}

// Fields are read in plan order, the same order WriteMessage writes them, so both sides must use
// the same plan.
core::Status ReadMessage(const Plan& plan, std::uint8_t* msg, cdr::Reader& r) {
  for (const Field& f : plan.fields) {
    if (auto st = ReadField(f, msg + f.offset, r); !st.ok()) return st;
  }
  return {};
}

}  // namespace

// Write and Read handle the payload alone, with no encapsulation header, so a caller can put
// several parts into one sample.
core::Status MessageType::Write(const void* message, cdr::Writer& writer) const {
  return WriteMessage(*plan_, static_cast<const std::uint8_t*>(message), writer);
}

core::Status MessageType::Read(cdr::Reader& reader, void* message) const {
  return ReadMessage(*plan_, static_cast<std::uint8_t*>(message), reader);
}

// out is cleared first, so nothing from an earlier use leaks into the sample. If Write fails,
// Finish is skipped and out holds an unfinished sample.
core::Status MessageType::Encode(const void* message, std::vector<std::uint8_t>& out) const {
  out.clear();
  cdr::Writer w(out);
  w.Start();
  if (auto st = Write(message, w); !st.ok()) return st;
  w.Finish();
  return {};
}

// Start checks the encapsulation header before any field is read. The message must already be
// initialised, because strings and sequences are assigned and resized in place; a failed decode
// can leave some fields already replaced.
core::Status MessageType::Decode(std::span<const std::uint8_t> sample, void* message) const {
  cdr::Reader r(sample);
  if (auto st = r.Start(); !st.ok()) return st;
  return Read(r, message);
}

}  // namespace ros
