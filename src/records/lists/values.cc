/*
 * Turns filter values into SQL pieces for the list builders: UUID bytes become hexadecimal
 * literals written straight into condition text, id lists become bound list arguments, and helpers
 * add id, deletion and start-time conditions to a query handle.
 */
#include "records/lists/values.h"

#include "records/orm.h"
#include "utils/uuid.pb.h"

namespace records::lists {

std::string UUIDLiteral(std::string_view bytes) {
  // An empty UUID gives one zero byte, so the text after "0x" is never empty.
  if (bytes.empty()) return "0x00";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "0x";
  out.reserve(2 + 2 * bytes.size());
  for (unsigned char b : bytes) {
    // High nibble first: byte 0xA7 gives 'A' then '7'.
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

std::string UUIDEquals(std::string_view column, const utils::UUID& id) {
  return std::string(column) + " = " + UUIDLiteral(id.uuid());
}

List IdList(const utils::UUIDs& ids) {
  List list;
  list.values.reserve(ids.uuids_size());
  for (const utils::UUID& id : ids.uuids()) list.values.emplace_back(Bytes{id.uuid()});
  return list;
}

Query WhereIds(Query db, const utils::UUIDs* ids) {
  if (ids == nullptr) return db;
  return std::move(db).Where("id IN ?", {IdList(*ids)});
}

Query WhereIdsIfAny(Query db, const utils::UUIDs* ids) {
  // Emptiness is checked before delegating, since WhereIds itself would still bind an empty list.
  if (ids == nullptr || ids->uuids_size() == 0) return db;
  return WhereIds(std::move(db), ids);
}

core::Result<Query> WhereIdsRequired(Query db, const utils::UUIDs* ids) {
  if (ids == nullptr || ids->uuids_size() == 0) return core::Error::Plain("ids is empty");
  return WhereIds(std::move(db), ids);
}

Query WhereDeleted(Query db, bool deleted) {
  return std::move(db).Where(deleted ? "NOT (deleted_at IS NULL)" : "deleted_at IS NULL");
}

Query WhereStartTimeBetween(Query db, const google::protobuf::Timestamp& after,
                            const google::protobuf::Timestamp& before) {
  return std::move(db).Where("start_time > ? AND start_time < ?",
                             {FromTimestamp(after), FromTimestamp(before)});
}

std::string Contains(std::string_view text) { return "%" + std::string(text) + "%"; }

}  // namespace records::lists
