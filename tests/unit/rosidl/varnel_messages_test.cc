// What the package's own messages add to the checks that every type gets (c_parity_test.cc): the
// names and types the package fixes, odd spellings included, its two named constructors, and the
// members named like their own records.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "rosidl/c_message.h"
#include "varnel_protocol/native/msg/bboxes.h"
#include "varnel_protocol/native/msg/brightness.h"
#include "varnel_protocol/native/msg/clean_zone_status.h"
#include "varnel_protocol/native/msg/covered_points.h"
#include "varnel_protocol/native/msg/dect_objects2_d.h"
#include "varnel_protocol/native/msg/detected_wastes.h"
#include "varnel_protocol/native/msg/fan_pressure.h"
#include "varnel_protocol/native/msg/grab_trash_cloud.h"
#include "varnel_protocol/native/msg/internvl_detect.h"
#include "varnel_protocol/native/msg/led_command.h"
#include "varnel_protocol/native/msg/object.h"
#include "varnel_protocol/native/msg/object_list.h"
#include "varnel_protocol/native/msg/obs_check_result.h"
#include "varnel_protocol/native/msg/point_cloud_with_category.h"
#include "varnel_protocol/native/msg/procter_inplace.h"
#include "varnel_protocol/native/msg/robot_event.h"
#include "varnel_protocol/native/msg/robot_info_level_zero.h"
#include "varnel_protocol/native/msg/robot_motor_datas.h"
#include "varnel_protocol/native/msg/semantic_point_cloud.h"
#include "varnel_protocol/native/msg/slam_localization_initial.h"
#include "varnel_protocol/native/msg/slam_localization_tracking.h"
#include "varnel_protocol/native/msg/speak_status.h"
#include "varnel_protocol/native/msg/tof.h"
#include "varnel_protocol/native/msg/trackbox.h"
#include "varnel_protocol/native/msg/trash.h"
#include "varnel_protocol/native/msg/trash_infos.h"
#include "varnel_protocol/native/msg/trashes.h"

namespace {

using namespace varnel_protocol_msg;

// Compares a member's type with the expected one after stripping const, volatile and reference, so
// the check holds for the declared type whatever the access expression adds.
template <typename Member, typename Expected>
constexpr bool kIs = std::is_same_v<std::remove_cvref_t<Member>, Expected>;

// Types the package fixes where a neighbouring choice would also be plausible; the parity test
// then holds the C structs to the same.
static_assert(kIs<decltype(std::declval<Trash>().MainaxisType), uint8_t>);
static_assert(kIs<decltype(std::declval<Trash>().X), float>);
static_assert(kIs<decltype(std::declval<DetectedWastes>().ClassNames), std::vector<int32_t>>);
static_assert(kIs<decltype(std::declval<DetectedWastes>().DetectedDis), std::vector<double>>);
static_assert(kIs<decltype(std::declval<GrabTrashCloud>().FrameId), std::string>);
// SensorName is the nested std_msgs String record, not a std::string like GrabTrashCloud's
// FrameId.
static_assert(kIs<decltype(std::declval<ObjectList>().SensorName), std_msgs_msg::String>);
static_assert(kIs<decltype(std::declval<ObjectList>().SensorType), int8_t>);
static_assert(kIs<decltype(std::declval<SemanticPointCloud>().CameraId), int8_t>);
// IsValid is a sequence of bytes, not a sequence of bool.
static_assert(kIs<decltype(std::declval<TOF>().IsValid), std::vector<uint8_t>>);
static_assert(kIs<decltype(std::declval<TOF>().Intensity), std::vector<uint16_t>>);
static_assert(kIs<decltype(std::declval<ObsCheckResult>().RearCheck), std::vector<int8_t>>);
static_assert(kIs<decltype(std::declval<SpeakStatus>().Status), int8_t>);
static_assert(kIs<decltype(std::declval<LEDCommand>().Mode), int32_t>);
static_assert(kIs<decltype(std::declval<LEDCommand>().Rgb), uint32_t>);
static_assert(kIs<decltype(std::declval<RobotEvent>().Params), std::vector<std::string>>);
static_assert(kIs<decltype(std::declval<Trackbox>().X4), std::vector<float>>);
// Objects holds the package's own DectObject2D records by value.
static_assert(kIs<decltype(std::declval<DectObjects2D>().Objects), std::vector<DectObject2D>>);
static_assert(kIs<decltype(std::declval<InternvlDetect>().TimeSec), int64_t>);

// Member names are the C field names in CamelCase, with the misspellings kept:
// trakcing_localization_score becomes TrakcingLocalizationScore. Setting each member is itself the
// check, since a differently spelled name would not compile.
TEST(VarnelMessages, MembersAsThePackageSpellsThem) {
  SlamLocalizationTracking tracking;
  tracking.TrakcingLocalizationScore = 0.5;
  CleanZoneStatus zone;
  zone.ZoneVertexs.resize(1);
  RobotInfoLevelZero base;
  base.ChargeCircle = 3;
  TrashInfos infos;
  infos.Trashinfos.resize(1);
  Object object;
  object.Box2dMinX = 1.5;
  RobotMotorDatas motors;
  motors.MainBrushMotor2.MotorPwm = 9;
  PointCloudWithCategory cloud;
  cloud.PointCloud.Width = 4;
  ProcterInplace procter;
  procter.RightCover = 1;

  // Every one of them reaches the C field of the package's own spelling.
  types::CMessage c(SlamLocalizationTrackingTypeSupport::Instance());
  // From copies the native record into the C struct. 0.5 is exact in binary, so EXPECT_EQ on the
  // double needs no tolerance.
  c.From(tracking);
  EXPECT_EQ(c.as<varnel_protocol__msg__SlamLocalizationTracking>()->trakcing_localization_score, 0.5);
  types::CMessage m(RobotMotorDatasTypeSupport::Instance());
  // The nested record is reached through MainBrushMotor2 on the native side and through
  // main_brush_motor2 on the C side.
  m.From(motors);
  EXPECT_EQ(m.as<varnel_protocol__msg__RobotMotorDatas>()->main_brush_motor2.motor_pwm, 9u);
}

// Both named constructors give the defaults that New() gives: an orientation W of 1.0 in nested
// poses, and everything else zero or empty.
TEST(VarnelMessages, NamedConstructorsGiveTheDefaults) {
  const Object object = NewObject();
  EXPECT_EQ(object.Pose.Orientation.W, 1.0);
  EXPECT_TRUE(object.Features.empty());
  EXPECT_TRUE(object == static_cast<const Object&>(*ObjectTypeSupport::Instance().New()));

  const SlamLocalizationInitial slam = NewSlamLocalizationInitial();
  EXPECT_EQ(slam.InitialPose.Pose.Pose.Orientation.W, 1.0);
  // The covariance is a fixed array of 36 doubles. std::array<double, 36>{} value-initialises all
  // of them to zero, so the whole matrix is compared at once.
  EXPECT_EQ(slam.InitialPose.Pose.Covariance, (std::array<double, 36>{}));
  EXPECT_TRUE(slam == static_cast<const SlamLocalizationInitial&>(
                          *SlamLocalizationInitialTypeSupport::Instance().New()));
}

// C++ allows a member named like its class only in a class without declared constructors, so
// these records offer MakeZeroValued() in place of the zero-valued constructor. Their defaults are
// all zero, so it gives what New gives.
TEST(VarnelMessages, MembersNamedLikeTheirRecords) {
  // These asserts compile only if the member keeps the record's own name, for example
  // Bboxes::Bboxes as a sequence of Bbox.
  static_assert(kIs<decltype(std::declval<Bboxes>().Bboxes), std::vector<Bbox>>);
  static_assert(kIs<decltype(std::declval<Brightness>().Brightness), int32_t>);
  static_assert(kIs<decltype(std::declval<Trashes>().Trashes), std::vector<Trash>>);
  static_assert(kIs<decltype(std::declval<CoveredPoints>().CoveredPoints), std::vector<Point2D>>);
  static_assert(kIs<decltype(std::declval<FanPressure>().FanPressure), int32_t>);
  // Comparing with the named constructor, not with New(), checks that the two routes agree for
  // each of the five records.
  EXPECT_TRUE(types::ZeroValuedOf<Bboxes>() == NewBboxes());
  EXPECT_TRUE(types::ZeroValuedOf<Brightness>() == NewBrightness());
  EXPECT_TRUE(types::ZeroValuedOf<Trashes>() == NewTrashes());
  EXPECT_TRUE(types::ZeroValuedOf<CoveredPoints>() == NewCoveredPoints());
  EXPECT_TRUE(types::ZeroValuedOf<FanPressure>() == NewFanPressure());
}

}  // namespace
