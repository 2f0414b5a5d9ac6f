#pragma once

#include <string>
#include <string_view>

namespace records {

// The column name of an ORM record field: each occurrence of a common initialism ("ID", "UUID",
// "HTTP", ...; scanned left to right, the first initialism of the list that matches at a position
// taken) is first written with only its first letter in upper case; then every upper-case letter is
// written in lower case, with an underscore before it unless it is the first character, stands next
// to an underscore, or stands inside a run of capitals (the character before it upper case and the one
// after it upper case or a digit). An upper-case last character gets the underscore when the character
// before it is not upper case. "ZoneID" gives "zone_id", "HAICLevel" "haic_level".
std::string ColumnName(std::string_view field);

// The table name of a record kind: the record's name written like a column name, in the plural (an
// "s" added), unless it already ends in "s" or in "data" ("PointOfInterest" gives
// "point_of_interests", "MapData" "map_data").
std::string TableName(std::string_view record);

}  // namespace records
