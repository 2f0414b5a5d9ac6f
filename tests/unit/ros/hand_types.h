#pragma once

// Hand-built introspection tables of a few small messages, laid out the way rosidl's C generator
// lays them out, so that the encoder meets every member kind (wide strings included, which no
// generated test type has) with byte vectors written from the conventions alone.

#include <rosidl_runtime_c/primitives_sequence.h>
#include <rosidl_runtime_c/string.h>
#include <rosidl_runtime_c/u16string.h>
#include <rosidl_typesupport_introspection_c/message_introspection.h>

#include <cstdint>

namespace hand {

// uint8 a; float64 b
struct Inner {
  std::uint8_t a;
  double b;
};
struct InnerSequence {
  Inner* data;
  std::size_t size;
  std::size_t capacity;
};

// bool b; int16 i16; int8 i8; int32 i32; uint8 u8; int64 i64; float32 f; float64 d
struct Prims {
  bool b;
  std::int16_t i16;
  std::int8_t i8;
  std::int32_t i32;
  std::uint8_t u8;
  std::int64_t i64;
  float f;
  double d;
};

// string s; string<=4 bounded; wstring w; wstring<=2[] wides
struct Text {
  rosidl_runtime_c__String s;
  rosidl_runtime_c__String bounded;
  rosidl_runtime_c__U16String w;
  rosidl_runtime_c__U16String__Sequence wides;
};

// int32[2] fixed; uint16[] seq; string[] strs; Inner[] nested; bool[<=3] flags
struct Seqs {
  std::int32_t fixed[2];
  rosidl_runtime_c__uint16__Sequence seq;
  rosidl_runtime_c__String__Sequence strs;
  InnerSequence nested;
  rosidl_runtime_c__boolean__Sequence flags;
};

const rosidl_typesupport_introspection_c__MessageMembers* PrimsMembers();
const rosidl_typesupport_introspection_c__MessageMembers* TextMembers();
const rosidl_typesupport_introspection_c__MessageMembers* SeqsMembers();
const rosidl_typesupport_introspection_c__MessageMembers* InnerMembers();

}  // namespace hand
