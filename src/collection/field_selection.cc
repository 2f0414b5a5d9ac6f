/*
 * Edits and reads a field selection: a tree of named fields nested through each field's subs map,
 * addressed by delimiter-separated paths. ToParts splits a path. Add creates missing nodes along
 * it, Delete removes its last part under existing parents, and Get walks to its node.
 * AllFieldStrings and Text flatten the tree into its leaf paths, always joined by '.', whatever
 * delimiter built it.
 */
#include "collection/operators.h"
#include "unitext/unitext.h"

namespace collection {
namespace {

using FieldMap = google::protobuf::Map<std::string, infoblox::api::Field>;

// Depth first, without recursion: a selection built in code nests as deep as its longest path.
void CollectLeaves(const FieldMap& top, std::vector<std::string>& out) {
  struct Level {
    FieldMap::const_iterator next, end;
    std::size_t prefix;  // the length of the path to this level's nodes
  };
  std::string path;
  // Each level keeps its own iterator pair, so this stack replaces recursion; the one path string
  // is cut back to a level's prefix before each sibling is appended.
  std::vector<Level> stack{{top.begin(), top.end(), 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.end) {
      stack.pop_back();
      continue;
    }
    const infoblox::api::Field& node = (level.next++)->second;  // the names count, not the keys
    // Example: after leaf "a.b" is emitted at prefix 2, its sibling "c" cuts path back to "a." and
    // gives "a.c".
    path.resize(level.prefix);
    path += node.name();
    if (node.subs().empty()) {
      out.push_back(path);
    } else {
      path += '.';
      stack.push_back({node.subs().begin(), node.subs().end(), path.size()});
    }
  }
}

}  // namespace

std::vector<std::string> ToParts(std::string_view text, const std::vector<std::string_view>& delimiters) {
  // Only the first delimiter counts, and kDefaultDelimiter applies when none is given; an empty
  // delimiter splits the text into single characters as unitext counts them.
  const std::string_view delimiter = delimiters.empty() ? kDefaultDelimiter : delimiters.front();
  std::vector<std::string> parts;
  if (delimiter.empty()) {
    for (const auto c : unitext::Characters(text)) parts.emplace_back(c);
    return parts;
  }
  // Empty parts are kept: with "." the text "a..b" gives "a", "", "b", and "" gives one empty
  // part.
  while (true) {
    const std::size_t at = text.find(delimiter);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + delimiter.size());
  }
}

void Add(infoblox::api::FieldSelection& selection, std::string_view path,
         const std::vector<std::string_view>& delimiters) {
  if (path.empty()) return;
  FieldMap* map = selection.mutable_fields();
  for (const std::string& part : ToParts(path, delimiters)) {
    auto it = map->find(part);
    if (it == map->end()) {
      // A new node is named after its part, and CollectLeaves reads that name rather than the map
      // key.
      it = map->insert({part, infoblox::api::Field()}).first;
      it->second.set_name(part);
    }
    map = it->second.mutable_subs();
  }
}

bool Delete(infoblox::api::FieldSelection& selection, std::string_view path,
            const std::vector<std::string_view>& delimiters) {
  if (path.empty()) return false;
  const std::vector<std::string> parts = ToParts(path, delimiters);
  FieldMap* map = selection.mutable_fields();
  // Only the parents are walked; a missing parent means nothing is deleted, and the last part goes
  // with its whole subtree.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto it = map->find(parts[i]);
    if (it == map->end()) return false;
    map = it->second.mutable_subs();
  }
  return map->erase(parts.back()) > 0;
}

const infoblox::api::Field* Get(const infoblox::api::FieldSelection& selection, std::string_view path,
                                const std::vector<std::string_view>& delimiters) {
  if (path.empty()) return nullptr;
  const FieldMap* map = &selection.fields();
  const infoblox::api::Field* node = nullptr;
  for (const std::string& part : ToParts(path, delimiters)) {
    // The first part is looked up at the top level, and each later part in the subs of the node
    // found before it.
    if (node != nullptr) map = &node->subs();
    const auto it = map->find(part);
    if (it == map->end()) return nullptr;
    node = &it->second;
  }
  return node;
}

std::vector<std::string> AllFieldStrings(const infoblox::api::FieldSelection& selection) {
  std::vector<std::string> out;
  CollectLeaves(selection.fields(), out);
  return out;
}

std::string Text(const infoblox::api::FieldSelection& selection) {
  const std::vector<std::string> paths = AllFieldStrings(selection);
  std::string out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ',';
    out += paths[i];
  }
  return out;
}

}  // namespace collection
