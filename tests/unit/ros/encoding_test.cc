// Byte vectors of XCDR1 encodings written from the conventions, round trips of every member kind,
// and the errors of values that cannot be encoded or bytes that cannot be decoded.

#include <action_msgs/srv/cancel_goal.h>
#include <armctl_test_msgs/msg/every_field.h>
#include <gtest/gtest.h>
#include <rosidl_runtime_c/primitives_sequence_functions.h>
#include <rosidl_runtime_c/string_functions.h>
#include <rosidl_runtime_c/u16string_functions.h>
#include <std_msgs/msg/string.h>
#include <std_srvs/srv/set_bool.h>
#include <varnel_protocol/action/arm_task_decision.h>

#include <cstdint>
#include <vector>

#include "armctl_test_msgs/native/samples.h"
#include "hand_types.h"
#include "ros/message_type.h"
#include "ros/service_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Resolves a hand-written introspection table, reporting the resolution error text as a test
// failure.
ros::MessageType TypeOf(const rosidl_typesupport_introspection_c__MessageMembers* members) {
  auto type = ros::MessageType::FromMembers(members);
  EXPECT_TRUE(type.ok()) << type.error().message();
  return *type;
}

// A refused encode is recorded with its status text, and whatever was written to out is returned.
Bytes Encode(const ros::MessageType& type, const void* msg) {
  Bytes out;
  core::Status st = type.Encode(msg, out);
  EXPECT_TRUE(st.ok()) << st.message();
  return out;
}

// Alignment counts from the payload start, the byte after the four-byte header. The u8 sits at
// payload offset 12 and is padded to 16 for the i64. The f sits at 24 and is padded to 32 for the
// d. The payload is 40 bytes, a multiple of 4, so the header's last byte is 0.
TEST(EncodingVectors, PrimitivesAlignToTheirSizeFromThePayloadStart) {
  auto type = TypeOf(hand::PrimsMembers());
  hand::Prims p{true, -2, -3, 0x01020304, 0xab, 0x1122334455667788, 1.5f, -2.25};
  const Bytes want = {
      0x00, 0x01, 0x00, 0x00,                          // little-endian CDR, no padding
      0x01, 0x00, 0xfe, 0xff,                          // b, pad, i16
      0xfd, 0x00, 0x00, 0x00,                          // i8, pad
      0x04, 0x03, 0x02, 0x01,                          // i32
      0xab, 0x00, 0x00, 0x00,                          // u8, pad to 8
      0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // i64
      0x00, 0x00, 0xc0, 0x3f, 0x00, 0x00, 0x00, 0x00,  // f, pad to 8
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xc0,  // d
  };
  EXPECT_EQ(Encode(type, &p), want);

  hand::Prims back{};
  ASSERT_TRUE(type.Decode(want, &back).ok());
  EXPECT_EQ(back.i64, p.i64);
  EXPECT_EQ(back.d, p.d);
  EXPECT_TRUE(back.b);
}

// A narrow string's count includes its NUL, so "hi" has count 3 plus one pad byte. A wide string's
// count is code units without a terminator, so é has count 1, two bytes and two pad bytes.
TEST(EncodingVectors, StringsCarryTheirTerminatorAndWideStringsDoNot) {
  auto type = TypeOf(hand::TextMembers());
  ros::OwnedMessage msg(type);
  auto* t = msg.as<hand::Text>();
  rosidl_runtime_c__String__assign(&t->s, "hi");
  // rosidl_runtime_c__U16String__assign reads a zero-terminated array, so the trailing 0 is not
  // part of the value.
  const std::uint16_t e_acute[] = {0x00e9, 0};
  rosidl_runtime_c__U16String__assign(&t->w, e_acute);
  const Bytes want = {
      0x00, 0x01, 0x00, 0x00,                          //
      0x03, 0x00, 0x00, 0x00, 'h',  'i',  0x00, 0x00,  // "hi" with its NUL, pad
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // "" is its NUL alone, pad
      0x01, 0x00, 0x00, 0x00, 0xe9, 0x00, 0x00, 0x00,  // one UTF-16 unit, pad
      0x00, 0x00, 0x00, 0x00,                          // no wide strings in the sequence
  };
  EXPECT_EQ(Encode(type, t), want);

  ros::OwnedMessage back(type);
  ASSERT_TRUE(type.Decode(want, back.get()).ok());
  EXPECT_STREQ(back.as<hand::Text>()->s.data, "hi");
  ASSERT_EQ(back.as<hand::Text>()->w.size, 1u);
  EXPECT_EQ(back.as<hand::Text>()->w.data[0], 0x00e9);
}

TEST(EncodingVectors, ArraysHaveNoCountAndSequencesDo) {
  auto type = TypeOf(hand::SeqsMembers());
  ros::OwnedMessage msg(type);
  auto* s = msg.as<hand::Seqs>();
  s->fixed[0] = 1;
  s->fixed[1] = -1;
  rosidl_runtime_c__uint16__Sequence__init(&s->seq, 3);
  s->seq.data[0] = 7, s->seq.data[1] = 8, s->seq.data[2] = 9;
  // The message's own initialization already set up strs, so it is finalized before being
  // re-initialized with two elements.
  rosidl_runtime_c__String__Sequence__fini(&s->strs);
  rosidl_runtime_c__String__Sequence__init(&s->strs, 2);
  rosidl_runtime_c__String__assign(&s->strs.data[0], "a");
  s->nested.data = static_cast<hand::Inner*>(calloc(1, sizeof(hand::Inner)));
  s->nested.size = s->nested.capacity = 1;
  s->nested.data[0] = {5, 0.5};
  rosidl_runtime_c__boolean__Sequence__init(&s->flags, 2);
  s->flags.data[0] = true;
  s->flags.data[1] = false;
  // The header's last byte is 2: the payload ends at 62 bytes after the flags, and two pad bytes
  // bring it to 64. Inside nested, the double b starts at payload offset 48, an 8-aligned offset,
  // after the int a and its pad.
  const Bytes want = {
      0x00, 0x01, 0x00, 0x02,                                      //
      0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,              // fixed: no count
      0x03, 0x00, 0x00, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09, 0x00,  // seq
      0x00, 0x00,                                                  // pad
      0x02, 0x00, 0x00, 0x00,                                      // strs
      0x02, 0x00, 0x00, 0x00, 'a',  0x00, 0x00, 0x00,              //   "a"
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              //   ""
      0x01, 0x00, 0x00, 0x00,                                      // nested
      0x05, 0x00, 0x00, 0x00,                                      //   a, pad to 8
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x3f,              //   b
      0x02, 0x00, 0x00, 0x00, 0x01, 0x00,                          // flags
      0x00, 0x00,                                                  // padding to a multiple of 4
  };
  EXPECT_EQ(Encode(type, s), want);

  ros::OwnedMessage back(type);
  ASSERT_TRUE(type.Decode(want, back.get()).ok());
  auto* b = back.as<hand::Seqs>();
  EXPECT_EQ(b->fixed[1], -1);
  ASSERT_EQ(b->seq.size, 3u);
  EXPECT_EQ(b->seq.data[2], 9);
  ASSERT_EQ(b->strs.size, 2u);
  EXPECT_STREQ(b->strs.data[0].data, "a");
  ASSERT_EQ(b->nested.size, 1u);
  EXPECT_EQ(b->nested.data[0].b, 0.5);
  ASSERT_EQ(b->flags.size, 2u);
  EXPECT_TRUE(b->flags.data[0]);
}

// The header's second byte 0x00 selects big-endian; offsets and padding match the little-endian
// vector, and only the byte order inside each value flips.
TEST(EncodingVectors, BigEndianSamplesDecode) {
  auto type = TypeOf(hand::PrimsMembers());
  const Bytes big = {
      0x00, 0x00, 0x00, 0x00,                          // big-endian CDR
      0x01, 0x00, 0xff, 0xfe,                          // b, pad, i16 -2
      0xfd, 0x00, 0x00, 0x00,                          // i8
      0x01, 0x02, 0x03, 0x04,                          // i32
      0xab, 0x00, 0x00, 0x00,                          // u8
      0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // i64
      0x3f, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // f
      0xc0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // d
  };
  hand::Prims p{};
  ASSERT_TRUE(type.Decode(big, &p).ok());
  EXPECT_EQ(p.i16, -2);
  EXPECT_EQ(p.i32, 0x01020304);
  EXPECT_EQ(p.i64, 0x1122334455667788);
  EXPECT_EQ(p.f, 1.5f);
  EXPECT_EQ(p.d, -2.25);
}

// DDS names insert "dds_" after the interface kind and append "_" to the type name; hand-written
// tables follow the same rule.
TEST(EncodingNames, TypesAreNamedTheWayRos2NamesThemOnDds) {
  auto every =
      ros::MessageType::FromTypeSupport(ROSIDL_GET_MSG_TYPE_SUPPORT(armctl_test_msgs, msg, EveryField));
  ASSERT_TRUE(every.ok()) << every.error().message();
  EXPECT_EQ(every->dds_name(), "armctl_test_msgs::msg::dds_::EveryField_");
  EXPECT_EQ(every->ros_name(), "armctl_test_msgs/msg/EveryField");
  EXPECT_EQ(TypeOf(hand::SeqsMembers()).dds_name(), "hand::msg::dds_::Seqs_");
}

TEST(EncodingRoundTrip, EveryMemberKindSurvives) {
  auto type =
      ros::MessageType::FromTypeSupport(ROSIDL_GET_MSG_TYPE_SUPPORT(armctl_test_msgs, msg, EveryField));
  ASSERT_TRUE(type.ok());
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    ros::OwnedMessage msg(*type);
    rosidl_samples::FillC(msg.as<armctl_test_msgs__msg__EveryField>(), variant);
    Bytes bytes = Encode(*type, msg.get());
    // Every sample is padded to a multiple of 4 bytes, with the pad count kept in the header.
    EXPECT_EQ(bytes.size() % 4, 0u);
    ros::OwnedMessage back(*type);
    core::Status st = type->Decode(bytes, back.get());
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_TRUE(armctl_test_msgs__msg__EveryField__are_equal(msg.as<armctl_test_msgs__msg__EveryField>(),
                                                             back.as<armctl_test_msgs__msg__EveryField>()));
    // Decoding into a message that already holds data replaces it all.
    st = type->Decode(bytes, msg.get());
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_TRUE(armctl_test_msgs__msg__EveryField__are_equal(msg.as<armctl_test_msgs__msg__EveryField>(),
                                                             back.as<armctl_test_msgs__msg__EveryField>()));
  }
}

// Bounds are checked on the sending side and give kInvalidArgument; the same overruns found in
// received bytes give kDataLoss in the next test.
TEST(EncodingErrors, ValuesBeyondTheirBoundsAreNotEncoded) {
  auto text = TypeOf(hand::TextMembers());
  ros::OwnedMessage t(text);
  rosidl_runtime_c__String__assign(&t.as<hand::Text>()->bounded, "12345");
  Bytes out;
  EXPECT_EQ(text.Encode(t.get(), out).code(), core::Code::kInvalidArgument);

  auto seqs = TypeOf(hand::SeqsMembers());
  ros::OwnedMessage s(seqs);
  rosidl_runtime_c__boolean__Sequence__init(&s.as<hand::Seqs>()->flags, 4);
  EXPECT_EQ(seqs.Encode(s.get(), out).code(), core::Code::kInvalidArgument);
}

TEST(EncodingErrors, CorruptSamplesAreRefused) {
  auto seqs = TypeOf(hand::SeqsMembers());
  auto text = TypeOf(hand::TextMembers());
  struct Case {
    const char* what;
    const ros::MessageType& type;
    Bytes bytes;
  };
  // In the bounded-sequence case the fixed array, seq, strs and nested are valid (counts 0), and
  // flags claims 4 elements. In the bounded-string case the first string is empty, and the bounded
  // one has length 6, "12345" plus its NUL.
  const Case cases[] = {
      {"empty", seqs, {}},
      {"header only", seqs, {0x00, 0x01, 0x00, 0x00}},
      {"XCDR2 encapsulation", seqs, {0x00, 0x07, 0x00, 0x00, 1, 0, 0, 0, 2, 0, 0, 0}},
      {"sequence count beyond the data",
       seqs,
       {0x00, 0x01, 0x00, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0}},
      {"bounded sequence beyond its bound", seqs, {0x00, 0x01, 0x00, 0x00, 1, 0, 0, 0, 2, 0, 0,
                                                   0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0,
                                                   0,    0,    4,    0,    0, 0, 1, 1, 1, 1}},
      {"string without terminator", text, {0x00, 0x01, 0x00, 0x00, 2, 0, 0, 0, 'h', 'i'}},
      {"string length beyond the data", text, {0x00, 0x01, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 'h', 'i'}},
      {"bounded string beyond its bound", text, {0x00, 0x01, 0x00, 0x00, 1, 0,   0,   0,   0,   0,   0,
                                                 0,    6,    0,    0,    0, '1', '2', '3', '4', '5', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ros::OwnedMessage msg(c.type);
    core::Status st = c.type.Decode(c.bytes, msg.get());
    // Every kind of malformed input, from short data to a broken count, must report kDataLoss,
    // never another code.
    EXPECT_EQ(st.code(), core::Code::kDataLoss) << st.message();
  }
}

TEST(EncodingErrors, EveryTruncationOfAValidSampleIsRefused) {
  auto type =
      ros::MessageType::FromTypeSupport(ROSIDL_GET_MSG_TYPE_SUPPORT(armctl_test_msgs, msg, EveryField));
  ASSERT_TRUE(type.ok());
  ros::OwnedMessage msg(*type);
  rosidl_samples::FillC(msg.as<armctl_test_msgs__msg__EveryField>(), 1);
  Bytes bytes = Encode(*type, msg.get());
  // The low two bits of the fourth header byte give the trailing pad count, which the loop leaves
  // out.
  const std::size_t padding = bytes[3] & 3;
  // Every prefix that cuts into real data is tried: with 64 bytes and 2 of padding, n runs from 0
  // through 61. Shorter cuts that drop only padding are left untested.
  for (std::size_t n = 0; n + padding < bytes.size(); ++n) {
    ros::OwnedMessage back(*type);
    EXPECT_FALSE(type->Decode(std::span(bytes.data(), n), back.get()).ok()) << n;
  }
}

TEST(EncodingErrors, TablesThisLayerCannotEncodeAreRefusedWhenResolved) {
  // Copies the first member of a real table so that only the changed field can make resolution
  // fail.
  rosidl_typesupport_introspection_c__MessageMember bad = *hand::PrimsMembers()->members_;
  bad.type_id_ = 3;  // long double: no ROS 2 interface has it and no encoding is agreed on
  rosidl_typesupport_introspection_c__MessageMembers table = *hand::PrimsMembers();
  table.member_count_ = 1;
  table.members_ = &bad;
  EXPECT_FALSE(ros::MessageType::FromMembers(&table).ok());

  // Member 1 of Seqs is a sequence; without a resize function it must be refused when the table is
  // resolved, before any sample is decoded.
  rosidl_typesupport_introspection_c__MessageMember no_resize = hand::SeqsMembers()->members_[1];
  no_resize.resize_function = nullptr;
  table.members_ = &no_resize;
  EXPECT_FALSE(ros::MessageType::FromMembers(&table).ok());

  // Type support from any identifier other than the C introspection one is refused, as is a null
  // pointer.
  rosidl_message_type_support_t other{"rosidl_typesupport_cpp", nullptr, nullptr};
  EXPECT_FALSE(ros::MessageType::FromTypeSupport(&other).ok());
  EXPECT_FALSE(ros::MessageType::FromTypeSupport(nullptr).ok());
}

}  // namespace

namespace {

TEST(EncodingVectors, ServiceSamplesStartWithTheClientAndTheSequenceNumber) {
  auto type = ros::ServiceType::FromTypeSupport(ROSIDL_GET_SRV_TYPE_SUPPORT(std_srvs, srv, SetBool));
  ASSERT_TRUE(type.ok()) << type.error().message();
  std_srvs__srv__SetBool_Request req{true};
  Bytes out;
  // Client and sequence number come first, 8 little-endian bytes each, followed by the request
  // body. The payload is 17 bytes, padded by 3 to 20, and the header records that 3.
  ASSERT_TRUE(ros::EncodeServiceSample({0x0102030405060708, 9}, type->request(), &req, out).ok());
  const Bytes want = {
      0x00, 0x01, 0x00, 0x03,                          // three bytes of padding at the end
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // client
      0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // sequence number
      0x01, 0x00, 0x00, 0x00,                          // data, padding
  };
  EXPECT_EQ(out, want);

  auto header = ros::DecodeServiceHeader(want);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header->client, 0x0102030405060708u);
  EXPECT_EQ(header->sequence, 9);
  std_srvs__srv__SetBool_Request back{false};
  ASSERT_TRUE(ros::DecodeServiceBody(want, type->request(), &back).ok());
  EXPECT_TRUE(back.data);
  // The service header needs 20 bytes, the 4-byte encapsulation plus 16; 19 bytes cut into the
  // sequence number and must be refused.
  EXPECT_FALSE(ros::DecodeServiceHeader(Bytes(want.begin(), want.begin() + 19)).ok());
}

TEST(EncodingNames, ServiceAndActionTypesAreNamedTheWayRos2NamesThemOnDds) {
  auto set_bool = ros::ServiceType::FromTypeSupport(ROSIDL_GET_SRV_TYPE_SUPPORT(std_srvs, srv, SetBool));
  ASSERT_TRUE(set_bool.ok());
  EXPECT_EQ(set_bool->ros_name(), "std_srvs/srv/SetBool");
  EXPECT_EQ(set_bool->request().dds_name(), "std_srvs::srv::dds_::SetBool_Request_");
  EXPECT_EQ(set_bool->response().dds_name(), "std_srvs::srv::dds_::SetBool_Response_");

  // An action's SendGoal service keeps "action" as its interface kind in both the ROS and the DDS
  // names.
  auto send_goal = ros::ServiceType::FromTypeSupport(
      ROSIDL_GET_SRV_TYPE_SUPPORT(varnel_protocol, action, ArmTaskDecision_SendGoal));
  ASSERT_TRUE(send_goal.ok()) << send_goal.error().message();
  EXPECT_EQ(send_goal->ros_name(), "varnel_protocol/action/ArmTaskDecision_SendGoal");
  EXPECT_EQ(send_goal->request().dds_name(),
            "varnel_protocol::action::dds_::ArmTaskDecision_SendGoal_Request_");
  auto feedback = ros::MessageType::FromTypeSupport(
      ROSIDL_GET_MSG_TYPE_SUPPORT(varnel_protocol, action, ArmTaskDecision_FeedbackMessage));
  ASSERT_TRUE(feedback.ok());
  EXPECT_EQ(feedback->dds_name(), "varnel_protocol::action::dds_::ArmTaskDecision_FeedbackMessage_");
  auto cancel = ros::ServiceType::FromTypeSupport(ROSIDL_GET_SRV_TYPE_SUPPORT(action_msgs, srv, CancelGoal));
  ASSERT_TRUE(cancel.ok());
  EXPECT_EQ(cancel->request().dds_name(), "action_msgs::srv::dds_::CancelGoal_Request_");
}

}  // namespace
