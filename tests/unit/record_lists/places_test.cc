// The list builders of zones, compartment maps, maps, segments, points of interest and edit layouts.
// Identifiers are short here: the builders take a UUID's bytes whatever their number.
#include <gtest/gtest.h>

#include "builder_cases.h"
#include "cloud/operate_compartment.pb.h"
#include "cloud/operate_edit_layout.pb.h"
#include "cloud/operate_map.pb.h"
#include "cloud/operate_poi.pb.h"
#include "cloud/operate_seg.pb.h"
#include "cloud/operate_zone.pb.h"
#include "records/lists/compartment.h"
#include "records/lists/edit_layout.h"
#include "records/lists/map.h"
#include "records/lists/poi.h"
#include "records/lists/seg.h"
#include "records/lists/zone.h"

namespace record_lists_test {
namespace {

using namespace manage_task_map;  // NOLINT: the builders and requests of the record files
using records::Bytes;

// The deletion condition comes first, then ids. IsDeleted true negates deleted_at IS NULL, and a
// filter without it still selects live zones. Unlike the config and board builders, an ids message
// with no entry is skipped here, not kept as IN (NULL).
TEST(ZoneListTest, ZoneInfoSelectsByDeletionThenIds) {
  const std::vector<BuilderCase> cases_zone_info = {
      {"no filter", "", ""},
      {"empty filter: live zones", "filter {}", "deleted_at IS NULL"},
      {"deleted zones and two ids",
       R"(filter { IsDeleted: true ids { uuids { uuid: "\x01" } uuids { uuid: "\x02" } } })",
       "NOT (deleted_at IS NULL) AND id IN (?,?)",
       {Bytes{"\x01"}, Bytes{"\x02"}}},
      {"ids present, no entry: skipped", "filter { ids {} }", "deleted_at IS NULL"},
  };
  CheckBuilder<ListZoneInfoReq>(BeforeListZoneInfo, cases_zone_info);
}

// Customer comes first, then next version, zone native id, and ids last, whatever the request
// order. An empty ids is skipped, while a NextVersion present without bytes still writes 0x00. For
// a single identifier, presence decides and not content.
TEST(ZoneListTest, ZoneDataPutsCustomerFirstAndSkipsEmptyIds) {
  const std::vector<BuilderCase> cases_zone_data = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"all four fields",
       R"(filter { NextVersion { uuid: "\x9e" } CustomerId { uuid: "\xc1" } ids { uuids { uuid: "\x01" } }
                   ZoneNativeId { uuid: "\x2e" } })",
       "customer_id = 0xC1 AND next_version = 0x9E AND zone_native_id = 0x2E AND id IN (?)",
       {Bytes{"\x01"}}},
      {"ids present, no entry: skipped", R"(filter { ids {} NextVersion {} })", "next_version = 0x00"},
  };
  CheckBuilder<ListZoneDataReq>(BeforeListZoneData, cases_zone_data);
}

// A filter without ids entries is refused with "ids is empty". A request with no filter at all is
// accepted and writes nothing. With ids, the builder also binds ensure_delete = false.
TEST(CompartmentListTest, CompartmentDataNeedsIdsAndLeavesConfirmedDeletionsOut) {
  const std::vector<BuilderCase> cases_compartment_data = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", "", {}, "ids is empty"},
      {"ids present, no entry", "filter { ids {} }", "", {}, "ids is empty"},
      {"two ids",
       R"(filter { ids { uuids { uuid: "\x01" } uuids { uuid: "\x02" } } })",
       "id IN (?,?) AND ensure_delete = ?",
       {Bytes{"\x01"}, Bytes{"\x02"}, false}},
  };
  // For error rows CheckBuilder compares only the message and continues, so the seeded-handle
  // rerun covers just the accepted rows.
  CheckBuilder<ListCompartmentDataReq>(BeforeListCompartmentData, cases_compartment_data);
}

// Single identifiers are written inline as hex literals, not bound, so args stay empty. A 16-byte
// id becomes 32 hex digits in byte order, and an id without bytes becomes 0x00.
TEST(MapListTest, MapPutsCustomerBeforeNextVersion) {
  const std::vector<BuilderCase> cases_map = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"both ids", R"(filter { NextVersion { uuid: "\x9e" } CustomerId { uuid: "\xc1" } })",
       "customer_id = 0xC1 AND next_version = 0x9E"},
      {"a customer without bytes", "filter { CustomerId {} }", "customer_id = 0x00"},
      {"a full identifier",
       R"(filter { CustomerId { uuid: "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff" } })",
       "customer_id = 0x00112233445566778899AABBCCDDEEFF"},
  };
  CheckBuilder<ListMapReq>(BeforeListMap, cases_map);
}

// Map comes before zone and deletion comes last, regardless of request order. No filter writes
// nothing and so lists deleted links as well.
TEST(MapListTest, MapZoneRelationPutsMapBeforeZoneThenDeletion) {
  const std::vector<BuilderCase> cases_map_zone_relation = {
      {"no filter: deleted links too", "", ""},
      {"empty filter", "filter {}", "deleted_at IS NULL"},
      {"both ids, deleted", R"(filter { ZoneId { uuid: "\x2e" } MapId { uuid: "\x3a" } IsDeleted: true })",
       "map_id = 0x3A AND zone_id = 0x2E AND NOT (deleted_at IS NULL)"},
  };
  CheckBuilder<ListMapZoneRelationReq>(BeforeListMapZoneRelation, cases_map_zone_relation);
}

// An entry without bytes keeps its place as an empty byte string, so the bound order matches the
// request's entries one for one.
TEST(SegListTest, SegNeedsIds) {
  const std::vector<BuilderCase> cases_seg = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", "", {}, "ids is empty"},
      {"ids present, no entry", "filter { ids {} }", "", {}, "ids is empty"},
      {"the second entry without bytes",
       R"(filter { ids { uuids { uuid: "\x01" } uuids {} uuids { uuid: "\x03" } } })",
       "id IN (?,?,?)",
       {Bytes{"\x01"}, Bytes{""}, Bytes{"\x03"}}},
  };
  CheckBuilder<ListSegReq>(BeforeListSeg, cases_seg);
}

// This has the shape of the map-zone relation: poi id, seg id, then the deletion condition. An
// empty filter selects live rows.
TEST(SegListTest, SegPoiRelationPutsPoiBeforeSegThenDeletion) {
  const std::vector<BuilderCase> cases_seg_poi_relation = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", "deleted_at IS NULL"},
      {"both ids, deleted", R"(filter { SegId { uuid: "\x5e" } PoiId { uuid: "\x90" } IsDeleted: true })",
       "poi_id = 0x90 AND seg_id = 0x5E AND NOT (deleted_at IS NULL)"},
  };
  CheckBuilder<ListSegPoiRelationReq>(BeforeListSegPoiRelation, cases_seg_poi_relation);
}

// Once a filter exists, an absent ids and an ids without entries both give the same error.
TEST(PoiListTest, PoiNeedsIds) {
  const std::vector<BuilderCase> cases_poi = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", "", {}, "ids is empty"},
      {"ids present, no entry", "filter { ids {} }", "", {}, "ids is empty"},
      {"one id", R"(filter { ids { uuids { uuid: "\x01" } } })", "id IN (?)", {Bytes{"\x01"}}},
  };
  CheckBuilder<ListPoiReq>(BeforeListPoi, cases_poi);
}

// The ids are given in descending byte order, which shows the builder keeps the request's order
// and does not sort.
TEST(EditLayoutListTest, EditLayoutNeedsIds) {
  const std::vector<BuilderCase> cases_edit_layout = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", "", {}, "ids is empty"},
      {"ids present, no entry", "filter { ids {} }", "", {}, "ids is empty"},
      {"two ids",
       R"(filter { ids { uuids { uuid: "\x02" } uuids { uuid: "\x01" } } })",
       "id IN (?,?)",
       {Bytes{"\x02"}, Bytes{"\x01"}}},
  };
  CheckBuilder<ListEditLayoutReq>(BeforeListEditLayout, cases_edit_layout);
}

}  // namespace
}  // namespace record_lists_test
