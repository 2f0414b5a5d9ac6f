// The list builders of configuration files and groups, boards, and IoT devices and vendors.
// Identifiers are short here: the builders take a UUID's bytes whatever their number.
#include <gtest/gtest.h>

#include "builder_cases.h"
#include "cloud/operate_board_info.pb.h"
#include "cloud/operate_config_file.pb.h"
#include "cloud/operate_iot_device.pb.h"
#include "cloud/operate_iot_vendor.pb.h"
#include "records/lists/board_info.h"
#include "records/lists/config_file.h"
#include "records/lists/iot_device.h"
#include "records/lists/iot_vendor.h"

namespace record_lists_test {
namespace {

using namespace manage_task_map;  // NOLINT: the builders and requests of the record files
using records::Bytes;

// The builder writes id, customer and next version in that fixed order, whatever order the request
// text gives. The fuzzy search follows as three LIKE alternatives, each binding the same pattern.
// Beside other conditions the search is parenthesized when rendered; alone it stays bare.
TEST(ConfigListTest, ConfigBindsTheSearchThreeTimesInOneEnclosedCondition) {
  // The builder puts % at each end of the search text and changes nothing inside it.
  const std::string pat = "%a_b%";
  const std::vector<BuilderCase> cases_config = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"every field",
       R"(filter { ids { uuids { uuid: "\x01" } } NextVersion { uuid: "\x9e" } CustomerId { uuid: "\xc1" }
                   ServiceName: "svc" RealConfigName: "real" FuzzySearch: "a_b" })",
       "id IN (?) AND customer_id = 0xC1 AND next_version = 0x9E AND "
       "(file_name LIKE ? OR description LIKE ? OR real_config_name LIKE ?)",
       {Bytes{"\x01"}, pat, pat, pat}},
      {"the search alone is not enclosed",
       R"(filter { FuzzySearch: "a_b" })",
       "file_name LIKE ? OR description LIKE ? OR real_config_name LIKE ?",
       {pat, pat, pat}},
      {"ids present, no entry: kept", "filter { ids {} }", "id IN (NULL)"},
      {"names restrict nothing", R"(filter { ServiceName: "svc" RealConfigName: "real" })", ""},
  };
  // CheckBuilder also reruns each accepted case on a handle seeded with a tenant condition. It
  // checks that the builder's conditions follow the tenant condition unchanged.
  CheckBuilder<ListConfigReq>(BeforeListConfig, cases_config);
}

// Only group_name is searched. The text "50%" is bound as %50%%: its own % is kept as it is. An id
// entry without bytes binds an empty byte string and is not skipped.
TEST(ConfigListTest, ConfigGroupSearchesItsName) {
  const std::vector<BuilderCase> cases_config_group = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"every field",
       R"(filter { ids { uuids { uuid: "\x01" } uuids {} } CustomerId { uuid: "\xc1" } FuzzySearch: "50%" })",
       "id IN (?,?) AND customer_id = 0xC1 AND group_name LIKE ?",
       {Bytes{"\x01"}, Bytes{""}, std::string("%50%%")}},
      {"ids present, no entry: kept", "filter { ids {} }", "id IN (NULL)"},
  };
  CheckBuilder<ListConfigGroupReq>(BeforeListConfigGroup, cases_config_group);
}

// With no filter message these builders write nothing, so deleted rows are listed too. Once a
// filter is present, even an empty one, deleted_at IS NULL is added last.
TEST(ConfigListTest, RelationsListLiveRowsOnceFiltered) {
  const std::vector<BuilderCase> cases_group_config_relation = {
      {"no filter: deleted rows too", "", ""},
      {"empty filter", "filter {}", "deleted_at IS NULL"},
      {"every field",
       R"(filter { ids { uuids { uuid: "\x01" } } ConfigId { uuid: "\xcf" } GroupId { uuid: "\x9a" } })",
       "id IN (?) AND config_id = 0xCF AND group_id = 0x9A AND deleted_at IS NULL",
       {Bytes{"\x01"}}},
      {"ids present, no entry: kept", "filter { ids {} }", "id IN (NULL) AND deleted_at IS NULL"},
  };
  CheckBuilder<ListGroupConfigRelationReq>(BeforeListGroupConfigRelation, cases_group_config_relation);
  // The robot-group relation builder writes nothing for ids, as the every-field case shows. Only
  // the robot, group and deletion conditions narrow this list.
  const std::vector<BuilderCase> cases_robot_group_relation = {
      {"no filter: deleted rows too", "", ""},
      {"empty filter", "filter {}", "deleted_at IS NULL"},
      {"every field; ids restrict nothing",
       R"(filter { ids { uuids { uuid: "\x01" } } RobotId { uuid: "\x80" } GroupId { uuid: "\x9a" } })",
       "robot_id = 0x80 AND group_id = 0x9A AND deleted_at IS NULL"},
  };
  CheckBuilder<ListRobotGroupRelationReq>(BeforeListRobotGroupRelation, cases_robot_group_relation);
}

// An ids message with no entry becomes IN (NULL), which matches no row. It is not dropped, which
// would widen the list.
TEST(BoardListTest, BoardsListLiveRowsOnceFiltered) {
  const std::vector<BuilderCase> cases_board_info = {
      {"no filter: deleted rows too", "", ""},
      {"empty filter", "filter {}", "deleted_at IS NULL"},
      {"two ids",
       R"(filter { ids { uuids { uuid: "\x01" } uuids { uuid: "\x02" } } })",
       "id IN (?,?) AND deleted_at IS NULL",
       {Bytes{"\x01"}, Bytes{"\x02"}}},
      {"ids present, no entry: kept", "filter { ids {} }", "id IN (NULL) AND deleted_at IS NULL"},
  };
  CheckBuilder<ListBoardInfoReq>(BeforeListBoardInfo, cases_board_info);
  // A boardId present without bytes is written as the literal 0x00, the form UUIDLiteral gives an
  // empty identifier. An id entry without bytes is bound as an empty byte string.
  const std::vector<BuilderCase> cases_device_board_association = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", "deleted_at IS NULL"},
      {"every field",
       R"(filter { ids { uuids {} } deviceId { uuid: "\xde" } boardId {} })",
       "id IN (?) AND device_id = 0xDE AND board_id = 0x00 AND deleted_at IS NULL",
       {Bytes{""}}},
  };
  CheckBuilder<ListDeviceBoardAssociationReq>(BeforeListDeviceBoardAssociation,
                                              cases_device_board_association);
}

// These builders skip an empty ids list and the UNKNOWN type, so such a filter adds no condition.
// A named type is bound by its enum number: 2 for IotDeviceTypeBs and 1 for IotDeviceTypeLift, as
// the expected args give.
TEST(IotListTest, DevicesAndVendorsSkipEmptyIdsAndTheUnknownType) {
  const std::vector<BuilderCase> cases_iot_device = {
      {"no filter", "", ""},
      {"ids present, no entry, type unknown: nothing", "filter { ids {} type: IotDeviceType_UNKNOWN }", ""},
      {"all four fields",
       R"(filter { NextVersion { uuid: "\x9e" } CustomerId { uuid: "\xc1" } ids { uuids { uuid: "\x01" } }
                   type: IotDeviceTypeBs })",
       "id IN (?) AND next_version = 0x9E AND type = ? AND customer_id = 0xC1",
       {Bytes{"\x01"}, std::int64_t{2}}},
  };
  CheckBuilder<ListIotDeviceReq>(BeforeListIotDevice, cases_iot_device);
  // The vendor filter has only ids and type. Here the type is left unset, so the row checks that
  // the empty ids alone adds nothing.
  const std::vector<BuilderCase> cases_iot_vendor = {
      {"no filter", "", ""},
      {"ids present, no entry, type unknown: nothing", "filter { ids {} }", ""},
      {"both fields",
       R"(filter { ids { uuids { uuid: "\x01" } } type: IotDeviceTypeLift })",
       "id IN (?) AND type = ?",
       {Bytes{"\x01"}, std::int64_t{1}}},
  };
  CheckBuilder<ListIotVendorReq>(BeforeListIotVendor, cases_iot_vendor);
}

}  // namespace
}  // namespace record_lists_test
