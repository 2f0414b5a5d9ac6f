/*
 * Checks the hardware_info wrapper in two parts. First, hexToUuid turns 32 hex digits into a
 * canonical UUID and reports its error texts. Second, with environment settings that point the
 * wrapper at the library named by ARMCTL_STANDIN_LIB, the objects from NewHardwareInfo read the
 * UUID from ARMCTL_HARDWARE_UUID or else from the machine id, and pass other queries and writes
 * through. Those objects also move handles without destroying one twice, work from several
 * threads, and report libraries that cannot be loaded or lack the expected entry point. The
 * fixture sets or clears both settings before and after each test, so no test sees another's
 * values.
 */
#include "hardware_info/hardware_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hardware_info/uuid.h"

namespace hardware_info {
namespace {

TEST(HexToUuid, ConversionAndErrors) {
  struct Case {
    std::string text;
    std::string uuid;   // canonical form when the conversion succeeds
    std::string error;  // otherwise
  };
  // The cases separate two error stages: bad characters or an odd digit count fail in hex
  // decoding, while well-formed hex fails only on its byte count. For example, 34 digits decode to
  // 17 bytes where a UUID needs 16. Upper and mixed case give the same lowercase form.
  const std::vector<Case> cases = {
      {"0123456789abcdef0123456789abcdef", "01234567-89ab-cdef-0123-456789abcdef", ""},
      {"0123456789ABCDEF0123456789AbCdEf", "01234567-89ab-cdef-0123-456789abcdef", ""},
      {"00000000000000000000000000000000", "00000000-0000-0000-0000-000000000000", ""},
      {"01234567-89ab-cdef-0123-456789abcdef", "", "hex: invalid byte: U+002D '-'"},
      {"0123456789abcdef0123456789abcde", "", "hex: odd length hex string"},
      {"0123456789abcdef0123456789abcdef01", "", "invalid UUID (got 17 bytes)"},
      {"0123456789abcdef0123456789abcd", "", "invalid UUID (got 15 bytes)"},
      {"", "", "invalid UUID (got 0 bytes)"},
      {"0123456789abcdeg0123456789abcdef", "", "hex: invalid byte: U+0067 'g'"},
      {"012", "", "hex: odd length hex string"},
      {"01z", "", "hex: invalid byte: U+007A 'z'"},
      {" 0123456789abcdef0123456789abcdef", "", "hex: invalid byte: U+0020 ' '"},
      {std::string("0\0", 2), "", "hex: invalid byte: U+0000"},
      {"0\xe9", "", "hex: invalid byte: U+00E9 '\xc3\xa9'"},
  };
  for (const Case& c : cases) {
    // All cases share one loop body, so the trace names the failing input.
    SCOPED_TRACE(c.text);
    auto uuid = hexToUuid(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(uuid.ok()) << uuid.error().message();
      EXPECT_EQ(uuid->String(), c.uuid);
    } else {
      ASSERT_FALSE(uuid.ok());
      EXPECT_EQ(uuid.error().message(), c.error);
    }
  }
}

// The wrapper against our stand-in library, which the settings point at.
class StandIn : public ::testing::Test {
 protected:
  // The library setting points at the path given at build time, and the UUID setting is cleared so
  // that each test chooses its own.
  void SetUp() override {
    setenv("ARMCTL_HARDWARE_LIB", ARMCTL_STANDIN_LIB, 1);
    unsetenv("ARMCTL_HARDWARE_UUID");
  }
  void TearDown() override {
    unsetenv("ARMCTL_HARDWARE_LIB");
    unsetenv("ARMCTL_HARDWARE_UUID");
  }
};

TEST_F(StandIn, UuidFromTheSetting) {
  struct Case {
    std::string setting;
    std::string uuid;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"0123456789abcdef0123456789abcdef", "01234567-89ab-cdef-0123-456789abcdef", ""},
      {"FEDCBA9876543210FEDCBA9876543210", "fedcba98-7654-3210-fedc-ba9876543210", ""},
      {"fedcba98-7654-3210-fedc-ba9876543210", "", "hex: invalid byte: U+002D '-'"},
      {"0123456789abcdef0123456789abcdef0", "", "hex: odd length hex string"},
      {"0123456789abcdef0123456789abcdef0102", "", "invalid UUID (got 18 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // The setting changes before each NewHardwareInfo call, and the expected errors are the same
    // texts hexToUuid gives.
    setenv("ARMCTL_HARDWARE_UUID", c.setting.c_str(), 1);
    auto info = NewHardwareInfo();
    ASSERT_TRUE(info.ok()) << info.error().message();
    auto uuid = info->GetUuid();
    if (c.error.empty()) {
      ASSERT_TRUE(uuid.ok()) << uuid.error().message();
      EXPECT_EQ(uuid->String(), c.uuid);
    } else {
      ASSERT_FALSE(uuid.ok());
      EXPECT_EQ(uuid.error().message(), c.error);
    }
  }
}

TEST_F(StandIn, UuidFromTheMachineIdWithoutTheSetting) {
  std::string machine_id;
  // A missing or unreadable file leaves machine_id empty, which selects the error branch below.
  std::ifstream("/etc/machine-id") >> machine_id;
  auto info = NewHardwareInfo();
  ASSERT_TRUE(info.ok()) << info.error().message();
  auto uuid = info->GetUuid();
  if (machine_id.empty()) {
    // No identity at all: the library gives no text, which counts as empty.
    ASSERT_FALSE(uuid.ok());
    EXPECT_EQ(uuid.error().message(), "invalid UUID (got 0 bytes)");
  } else {
    // The expected value comes from the same conversion applied to the machine id, so GetUuid only
    // has to agree with hexToUuid.
    auto expected = hexToUuid(machine_id);
    ASSERT_TRUE(expected.ok()) << expected.error().message();
    ASSERT_TRUE(uuid.ok()) << uuid.error().message();
    EXPECT_EQ(*uuid, *expected);
  }
}

TEST_F(StandIn, FurtherOperations) {
  setenv("ARMCTL_HARDWARE_UUID", "00112233445566778899aabbccddeeff", 1);
  auto info = NewHardwareInfo();
  ASSERT_TRUE(info.ok()) << info.error().message();
  // The key "uuid" returns the setting's raw text, undashed, and an unknown key returns an empty
  // string.
  EXPECT_EQ(info->GetHardwareInfo("uuid"), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(info->GetHardwareInfo("no such key"), "");
  ASSERT_TRUE(info->GetHwUuid().ok());
  EXPECT_EQ(info->GetRobotUuid()->String(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(info->GetVersionStr(), "stand-in");
  EXPECT_EQ(info->GetBoardTypeStr(), "stand-in");

  // Each write is read back through its matching getter; status 513 also comes back as its decimal
  // text.
  EXPECT_TRUE(info->WriteUuid("ffeeddccbbaa99887766554433221100"));
  EXPECT_EQ(info->GetUuid()->String(), "ffeeddcc-bbaa-9988-7766-554433221100");
  EXPECT_TRUE(info->WriteSerial("SN-1"));
  EXPECT_EQ(info->GetCpuSerialNumber(), "SN-1");
  EXPECT_TRUE(info->WriteStatus(513));
  EXPECT_EQ(info->GetRobotStatusCode(), 513);
  EXPECT_EQ(info->GetRobotStatusStr(), "513");
}

// Moves hand the handle on; each handle is destroyed once (the sanitizers catch a second free).
TEST_F(StandIn, EachHandleIsDestroyedOnce) {
  setenv("ARMCTL_HARDWARE_UUID", "00112233445566778899aabbccddeeff", 1);
  auto first = NewHardwareInfo();
  auto second = NewHardwareInfo();
  ASSERT_TRUE(first.ok() && second.ok());
  // The move assignment below lands on an object that still holds its own handle, so that handle
  // has to be released while moved's handle travels on into the vector.
  HardwareInfo moved(std::move(*first));
  *second = std::move(moved);
  std::vector<HardwareInfo> held;
  held.push_back(std::move(*second));
  EXPECT_TRUE(held[0].GetUuid().ok());
}

TEST_F(StandIn, WrappersOnSeveralThreads) {
  setenv("ARMCTL_HARDWARE_UUID", "00112233445566778899aabbccddeeff", 1);
  std::vector<std::string> seen(8);
  {
    // The jthreads join when this block ends, so seen is read only after every thread has
    // finished; each thread writes only its own slot.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i] {
        for (int round = 0; round < 50; ++round) {
          auto info = NewHardwareInfo();
          // A failed construction leaves the slot empty, which the check below reports as a
          // mismatch.
          if (!info.ok()) return;
          auto uuid = info->GetUuid();
          seen[i] = uuid.ok() ? uuid->String() : uuid.error().message();
        }
      });
    }
  }
  for (const std::string& s : seen) EXPECT_EQ(s, "00112233-4455-6677-8899-aabbccddeeff");
}

TEST_F(StandIn, LibraryThatCannotBeUsed) {
  // The expected text carries the dynamic loader's own message about the missing file.
  setenv("ARMCTL_HARDWARE_LIB", "/nonexistent/libvarnel-hardware.so.3", 1);
  auto missing = NewHardwareInfo();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(
      missing.error().message(),
      "unable to load hardware library: /nonexistent/libvarnel-hardware.so.3: cannot open shared object "
      "file: No such file or directory");

  // A real library without the interface.
  setenv("ARMCTL_HARDWARE_LIB", "libm.so.6", 1);
  // This library loads but lacks the create symbol, so the failure moves from loading to symbol
  // lookup.
  auto unrelated = NewHardwareInfo();
  ASSERT_FALSE(unrelated.ok());
  EXPECT_EQ(unrelated.error().message(), "hardware library libm.so.6 lacks VarnelHardwareInformation_create");
}

}  // namespace
}  // namespace hardware_info
