/*
 * Hand-built introspection tables for four small test messages, filled in the way rosidl's C
 * generator fills them. Each exported function builds its member array and its MessageMembers
 * table once, as function-local statics, and returns the same table on every call. The tables set
 * offsets with offsetof, so any padding comes from the compiler's layout of the structs. The
 * resize callbacks and init/fini routines follow the runtime's own sequence and string functions.
 * The exception is InnerSequence, whose memory is managed here with calloc and free. Seqs refers
 * to Inner's table through a type support handle, so InnerMembers is reached from SeqsMembers as
 * well.
 */
#include "hand_types.h"

#include <rosidl_runtime_c/primitives_sequence_functions.h>
#include <rosidl_runtime_c/string_functions.h>
#include <rosidl_runtime_c/u16string_functions.h>
#include <rosidl_typesupport_introspection_c/field_types.h>
#include <rosidl_typesupport_introspection_c/identifier.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace hand {

namespace {

using Member = rosidl_typesupport_introspection_c__MessageMember;
using Members = rosidl_typesupport_introspection_c__MessageMembers;

// The Member is value-initialized, so every field not set here is zero or null. The result is a
// scalar, non-array member with no nested type, no bound and no resize callback.
Member Field(const char* name, std::uint8_t type, std::uint32_t offset) {
  Member m{};
  m.name_ = name;
  m.type_id_ = type;
  m.offset_ = offset;
  return m;
}

// A fixed-size array: is_upper_bound_ stays false and no resize_function is set, because the
// length is part of the type.
Member Array(Member m, std::size_t size) {
  m.is_array_ = true;
  m.array_size_ = size;
  return m;
}

// A bound of 0 gives an unbounded sequence. A nonzero bound is stored in array_size_ as the
// maximum length, with is_upper_bound_ set. For example, flags passes 3, which gives array_size_ 3
// and is_upper_bound_ true.
Member Sequence(Member m, bool (*resize)(void*, std::size_t), std::size_t bound = 0) {
  m.is_array_ = true;
  m.array_size_ = bound;
  m.is_upper_bound_ = bound != 0;
  m.resize_function = resize;
  return m;
}

// Sets the limit on each string's length, not on the number of elements. With Sequence it can give
// a sequence of bounded strings, as in wides.
Member Bounded(Member m, std::size_t bound) {
  m.string_upper_bound_ = bound;
  return m;
}

void ZeroInit(void* msg, std::size_t size) { std::memset(msg, 0, size); }

// Bundles the introspection identifier, the members table as data, and the runtime's handle lookup
// function. Its only caller runs inside a static array initializer, so it runs once.
const rosidl_message_type_support_t* Handle(const Members* members) {
  auto* h = new rosidl_message_type_support_t{rosidl_typesupport_introspection_c__identifier, members,
                                              get_message_typesupport_handle_function};
  return h;
}

// Each Resize* callback releases the old contents and re-initializes to n elements, so no earlier
// element survives a resize. The result is whatever the runtime's init returns.
bool ResizeUint16(void* seq, std::size_t n) {
  auto* s = static_cast<rosidl_runtime_c__uint16__Sequence*>(seq);
  rosidl_runtime_c__uint16__Sequence__fini(s);
  return rosidl_runtime_c__uint16__Sequence__init(s, n);
}
bool ResizeBool(void* seq, std::size_t n) {
  auto* s = static_cast<rosidl_runtime_c__boolean__Sequence*>(seq);
  rosidl_runtime_c__boolean__Sequence__fini(s);
  return rosidl_runtime_c__boolean__Sequence__init(s, n);
}
bool ResizeStrings(void* seq, std::size_t n) {
  auto* s = static_cast<rosidl_runtime_c__String__Sequence*>(seq);
  rosidl_runtime_c__String__Sequence__fini(s);
  return rosidl_runtime_c__String__Sequence__init(s, n);
}
bool ResizeWides(void* seq, std::size_t n) {
  auto* s = static_cast<rosidl_runtime_c__U16String__Sequence*>(seq);
  rosidl_runtime_c__U16String__Sequence__fini(s);
  return rosidl_runtime_c__U16String__Sequence__init(s, n);
}
// InnerSequence is a plain struct with no runtime helpers, so its resizing is done here. calloc
// gives n all-zero elements. n = 3 gives three elements with size and capacity 3. n = 0 gives null
// data with size 0 and returns true. A failed calloc also gives size 0 but returns false.
bool ResizeInner(void* seq, std::size_t n) {
  auto* s = static_cast<InnerSequence*>(seq);
  std::free(s->data);
  s->data = n == 0 ? nullptr : static_cast<Inner*>(std::calloc(n, sizeof(Inner)));
  // Both size and capacity are set from the same test, so a failed allocation never leaves a
  // nonzero length over null data.
  s->size = s->capacity = s->data == nullptr ? 0 : n;
  return n == 0 || s->data != nullptr;
}

}  // namespace

const Members* InnerMembers() {
  // Inner owns no memory, so zeroing is its whole init, and the fini at the end of its table does
  // nothing.
  static const Member members[] = {
      Field("a", rosidl_typesupport_introspection_c__ROS_TYPE_UINT8, offsetof(Inner, a)),
      Field("b", rosidl_typesupport_introspection_c__ROS_TYPE_DOUBLE, offsetof(Inner, b)),
  };
  // The member count, 2, must match the length of the members array above. The encoder reads
  // exactly that many entries.
  static const Members table{
      "hand__msg", "Inner",
      2,           sizeof(Inner),
      members,     [](void* m, rosidl_runtime_c__message_initialization) { ZeroInit(m, sizeof(Inner)); },
      [](void*) {}};
  return &table;
}

const Members* PrimsMembers() {
  // The entries follow the struct's declaration order, which is the order they are encoded in.
  static const Member members[] = {
      Field("b", rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN, offsetof(Prims, b)),
      Field("i16", rosidl_typesupport_introspection_c__ROS_TYPE_INT16, offsetof(Prims, i16)),
      Field("i8", rosidl_typesupport_introspection_c__ROS_TYPE_INT8, offsetof(Prims, i8)),
      Field("i32", rosidl_typesupport_introspection_c__ROS_TYPE_INT32, offsetof(Prims, i32)),
      Field("u8", rosidl_typesupport_introspection_c__ROS_TYPE_UINT8, offsetof(Prims, u8)),
      Field("i64", rosidl_typesupport_introspection_c__ROS_TYPE_INT64, offsetof(Prims, i64)),
      Field("f", rosidl_typesupport_introspection_c__ROS_TYPE_FLOAT, offsetof(Prims, f)),
      Field("d", rosidl_typesupport_introspection_c__ROS_TYPE_DOUBLE, offsetof(Prims, d)),
  };
  // 8 entries. Every field is plain data, so zeroing is enough and fini is a no-op.
  static const Members table{
      "hand__msg", "Prims",
      8,           sizeof(Prims),
      members,     [](void* m, rosidl_runtime_c__message_initialization) { ZeroInit(m, sizeof(Prims)); },
      [](void*) {}};
  return &table;
}

const Members* TextMembers() {
  // The first pair covers an unbounded and a bounded (at most 4) string. The second pair covers a
  // single wstring and an unbounded sequence of wstrings, each at most 2 long.
  static const Member members[] = {
      Field("s", rosidl_typesupport_introspection_c__ROS_TYPE_STRING, offsetof(Text, s)),
      Bounded(Field("bounded", rosidl_typesupport_introspection_c__ROS_TYPE_STRING, offsetof(Text, bounded)),
              4),
      Field("w", rosidl_typesupport_introspection_c__ROS_TYPE_WSTRING, offsetof(Text, w)),
      Sequence(
          Bounded(Field("wides", rosidl_typesupport_introspection_c__ROS_TYPE_WSTRING, offsetof(Text, wides)),
                  2),
          ResizeWides),
  };
  static const Members table{"hand__msg",
                             "Text",
                             4,
                             sizeof(Text),
                             members,
                             [](void* m, rosidl_runtime_c__message_initialization) {
                               // Each string starts out empty and the wides sequence starts with
                               // no elements. Zeroing alone is not used here, unlike the
                               // plain-data tables.
                               auto* t = static_cast<Text*>(m);
                               rosidl_runtime_c__String__init(&t->s);
                               rosidl_runtime_c__String__init(&t->bounded);
                               rosidl_runtime_c__U16String__init(&t->w);
                               rosidl_runtime_c__U16String__Sequence__init(&t->wides, 0);
                             },
                             [](void* m) {
                               // Releases exactly what init set up, member by member.
                               auto* t = static_cast<Text*>(m);
                               rosidl_runtime_c__String__fini(&t->s);
                               rosidl_runtime_c__String__fini(&t->bounded);
                               rosidl_runtime_c__U16String__fini(&t->w);
                               rosidl_runtime_c__U16String__Sequence__fini(&t->wides);
                             }};
  return &table;
}

const Members* SeqsMembers() {
  static const Member members[] = {
      Array(Field("fixed", rosidl_typesupport_introspection_c__ROS_TYPE_INT32, offsetof(Seqs, fixed)), 2),
      Sequence(Field("seq", rosidl_typesupport_introspection_c__ROS_TYPE_UINT16, offsetof(Seqs, seq)),
               ResizeUint16),
      Sequence(Field("strs", rosidl_typesupport_introspection_c__ROS_TYPE_STRING, offsetof(Seqs, strs)),
               ResizeStrings),
      [] {
        // A message-typed member also needs members_, so that the encoder can find Inner's layout
        // and recurse into each element.
        Member m = Sequence(
            Field("nested", rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE, offsetof(Seqs, nested)),
            ResizeInner);
        m.members_ = Handle(InnerMembers());
        return m;
      }(),
      Sequence(Field("flags", rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN, offsetof(Seqs, flags)),
               ResizeBool, 3),
  };
  static const Members table{"hand__msg",
                             "Seqs",
                             5,
                             sizeof(Seqs),
                             members,
                             [](void* m, rosidl_runtime_c__message_initialization) {
                               // After zeroing, seq, nested and flags are empty sequences with
                               // null data and size 0. strs is the only member also passed through
                               // the runtime's sequence init.
                               ZeroInit(m, sizeof(Seqs));
                               auto* s = static_cast<Seqs*>(m);
                               rosidl_runtime_c__String__Sequence__init(&s->strs, 0);
                             },
                             [](void* m) {
                               auto* s = static_cast<Seqs*>(m);
                               rosidl_runtime_c__uint16__Sequence__fini(&s->seq);
                               rosidl_runtime_c__String__Sequence__fini(&s->strs);
                               // Inner elements own nothing, so freeing the array releases all of
                               // nested.
                               std::free(s->nested.data);
                               rosidl_runtime_c__boolean__Sequence__fini(&s->flags);
                             }};
  return &table;
}

}  // namespace hand
