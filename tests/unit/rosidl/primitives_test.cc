/*
 * Checks the primitive converters between native strings, vectors and arrays and the
 * rosidl_runtime_c string and sequence structs. Each test sets up a C value, usually with the
 * runtime's own init, converts native to C, checks data, size and capacity, and converts back. The
 * cases cover embedded zero bytes, empty input giving null data, C blocks sized exactly to the
 * content, and a C size of 0 leaving the native side untouched. C values that still hold memory
 * are released with the runtime's fini functions.
 */
#include "rosidl/primitives.h"

#include <gtest/gtest.h>
#include <rosidl_runtime_c/primitives_sequence_functions.h>
#include <rosidl_runtime_c/string_functions.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Parameterised over the texts listed in INSTANTIATE_TEST_SUITE_P below.
class StringConversion : public testing::TestWithParam<std::string> {};

// Every text gets its own buffer of length + 1 bytes ending in a zero byte; zero bytes inside
// are kept both ways.
TEST_P(StringConversion, ToCAndBack) {
  const std::string& text = GetParam();
  rosidl_runtime_c__String c;
  ASSERT_TRUE(rosidl_runtime_c__String__init(&c));  // holds a buffer already, which must be released
  primitives::StringAsCStruct(&c, text);
  ASSERT_NE(c.data, nullptr);
  EXPECT_EQ(c.size, text.size());
  // Capacity is length plus one for the zero byte: 301 for the 300-character text, 1 for "".
  EXPECT_EQ(c.capacity, text.size() + 1);
  EXPECT_EQ(c.data[text.size()], '\0');
  // Building from data and size keeps embedded zeros; "a\0b" compares as three bytes.
  EXPECT_EQ(std::string(c.data, c.size), text);

  // A non-empty target shows that the conversion replaces the old contents rather than appending
  // to them.
  std::string back = "previous";
  primitives::StringAsNativeStruct(back, &c);
  EXPECT_EQ(back, text);
  rosidl_runtime_c__String__fini(&c);
}

INSTANTIATE_TEST_SUITE_P(Texts, StringConversion,
                         testing::Values(""s, "hello"s, "a\0b"s, "\0\0"s, std::string(300, 'x')));

TEST(PrimitiveSequences, EmptyGivesNullDataAndReleasesTheEarlierBlock) {
  rosidl_runtime_c__double__Sequence c;
  // Init gives a four-element block, which converting an empty vector must release.
  ASSERT_TRUE(rosidl_runtime_c__double__Sequence__init(&c, 4));
  primitives::Float64__Sequence_to_C(&c, {});
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(c.size, 0u);
  EXPECT_EQ(c.capacity, 0u);
}

TEST(PrimitiveSequences, ExactSizeBlockAndBack) {
  rosidl_runtime_c__int32__Sequence c;
  // Starting from a one-element block, three values must yield a block of exactly three.
  ASSERT_TRUE(rosidl_runtime_c__int32__Sequence__init(&c, 1));
  // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
  const std::vector<int32_t> values = {-2147483647 - 1, 0, 2147483647};
  primitives::Int32__Sequence_to_C(&c, values);
  ASSERT_EQ(c.size, 3u);
  EXPECT_EQ(c.capacity, 3u);
  std::vector<int32_t> back;
  primitives::Int32__Sequence_to_Native(back, &c);
  EXPECT_EQ(back, values);
  rosidl_runtime_c__int32__Sequence__fini(&c);

  // Zero-initialised, with null data and size 0, so the converter must accept a sequence that was
  // never initialised.
  rosidl_runtime_c__boolean__Sequence b{};
  primitives::Bool__Sequence_to_C(&b, {true, false, true});
  std::vector<bool> bools;
  primitives::Bool__Sequence_to_Native(bools, &b);
  EXPECT_EQ(bools, (std::vector<bool>{true, false, true}));
  rosidl_runtime_c__boolean__Sequence__fini(&b);
}

// A C size of 0 leaves the native sequence as it was.
TEST(PrimitiveSequences, SizeZeroLeavesTheNativeSequence) {
  // A zeroed sequence has size 0, which the converter reads as nothing to copy.
  rosidl_runtime_c__uint8__Sequence c{};
  std::vector<uint8_t> native = {1, 2};
  primitives::Uint8__Sequence_to_Native(native, &c);
  EXPECT_EQ(native, (std::vector<uint8_t>{1, 2}));
}

TEST(StringSequences, ToCAndBack) {
  rosidl_runtime_c__String__Sequence c;
  ASSERT_TRUE(rosidl_runtime_c__String__Sequence__init(&c, 2));  // two strings with buffers
  const std::vector<std::string> values = {"", "a\0b"s, "joint_3"};
  primitives::String__Sequence_to_C(&c, values);
  ASSERT_EQ(c.size, 3u);
  EXPECT_EQ(c.capacity, 3u);
  // The empty string still gets a one-byte buffer for its terminating zero.
  EXPECT_EQ(c.data[0].capacity, 1u);
  EXPECT_EQ(c.data[1].size, 3u);
  // The one old element is replaced by all three converted strings.
  std::vector<std::string> back = {"old"};
  primitives::String__Sequence_to_Native(back, &c);
  EXPECT_EQ(back, values);

  // An empty vector releases the three strings and leaves null data.
  primitives::String__Sequence_to_C(&c, {});
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(c.size, 0u);
  // Size 0 on the C side means the native vector keeps "kept".
  back = {"kept"};
  primitives::String__Sequence_to_Native(back, &c);
  EXPECT_EQ(back, std::vector<std::string>{"kept"});
  rosidl_runtime_c__String__Sequence__fini(&c);
}

TEST(FixedArrays, CopiedElementByElement) {
  // Pre-filled with 9 so that every element is seen to be overwritten; 255 checks the top of the
  // uint8 range.
  uint8_t c[4] = {9, 9, 9, 9};
  primitives::ArrayToC(c, std::array<uint8_t, 4>{1, 2, 3, 255});
  std::array<uint8_t, 4> back{};
  primitives::ArrayToNative(back, c);
  EXPECT_EQ(back, (std::array<uint8_t, 4>{1, 2, 3, 255}));
}

}  // namespace
