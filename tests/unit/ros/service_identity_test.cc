// The ids that clients and services put into the user data of their endpoints.

#include "ros/service_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

// The identity is bytes 0 to 11 of the gid followed by the count in big-endian order. Each byte is
// printed as lowercase hex without leading zeros and the bytes are joined by dots. The first byte
// fills a two-character field, so 0x01 prints as " 1" and 0xab as "ab".
TEST(ServiceIdentity, IsTheParticipantsGuidPrefixAndABigEndianCountPrintedAsRos2sMiddlewarePrintsIt) {
  ros::Gid gid{};
  const std::uint8_t prefix[12] = {0x01, 0x10, 0xc3, 0x5a, 0x00, 0x0f, 0x10, 0xff, 0xa0, 0x00, 0x00, 0x07};
  std::copy(std::begin(prefix), std::end(prefix), gid.begin());
  gid[12] = 0xee;  // the participant's entity id is not part of it
  // Like byte 12, this differs from the expected text. It shows that the identity never reads the
  // last four bytes of the gid.
  gid[15] = 0xc1;

  struct Case {
    std::uint32_t count;
    const char* text;
  } cases[] = {
      {1, " 1.10.c3.5a.0.f.10.ff.a0.0.0.7.0.0.0.1"},
      {0x01020304, " 1.10.c3.5a.0.f.10.ff.a0.0.0.7.1.2.3.4"},
      {0xfedcba98, " 1.10.c3.5a.0.f.10.ff.a0.0.0.7.fe.dc.ba.98"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ros::IdentityText(ros::MakeServiceIdentity(gid, c.count)), c.text) << c.count;
  }
  gid[0] = 0xab;
  EXPECT_EQ(ros::IdentityText(ros::MakeServiceIdentity(gid, 2)), "ab.10.c3.5a.0.f.10.ff.a0.0.0.7.0.0.0.2");
  // An entry is the key, '=', the value and a closing ';'.
  EXPECT_EQ(ros::UserDataEntry(ros::kClientIdKey, " 1.2"), "clientid= 1.2;");
}

// A value runs from just after "key=" to the next ';' or to the end of the data, and it may be
// empty or contain '='. The key must be a whole entry name, so xclientid does not match. When the
// key repeats, the first value wins, and a bare key without '=' gives no value.
TEST(ServiceIdentity, UserDataValues) {
  struct Case {
    const char* user_data;
    const char* key;
    const char* value;  // nullptr: none
  } cases[] = {
      {"clientid= 1.10.0.1;", "clientid", " 1.10.0.1"},
      {"enclave=/;clientid=a.b;", "clientid", "a.b"},
      {"clientid=a.b", "clientid", "a.b"},  // no closing ';'
      {"clientid=;", "clientid", ""},
      {"clientid=x=y;", "clientid", "x=y"},
      {"junk;clientid=first;clientid=second;", "clientid", "first"},
      {"serviceid= 1.2;", "clientid", nullptr},
      {"xclientid=1;", "clientid", nullptr},
      {"clientid", "clientid", nullptr},
      {"", "clientid", nullptr},
  };
  for (const Case& c : cases) {
    auto v = ros::UserDataValue(c.user_data, c.key);
    if (c.value == nullptr) {
      EXPECT_FALSE(v) << c.user_data;
    } else {
      ASSERT_TRUE(v) << c.user_data;
      EXPECT_EQ(*v, c.value) << c.user_data;
    }
  }
}

}  // namespace
