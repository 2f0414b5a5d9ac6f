/*
 * Turns a message's introspection member table into a cached Plan. PlanFor locks one process-wide
 * Planner, whose Get checks the table, derives its ROS and DDS names, and builds one Field per
 * member through MakeField. MakeField recurses through Get for nested messages, so a nested type's
 * plan is built and cached before the outer one. Plans are keyed by table address and never freed,
 * so returned pointers stay valid.
 */
#include "ros/type_plan.h"

#include <rosidl_runtime_c/string.h>
#include <rosidl_runtime_c/u16string.h>
#include <rosidl_typesupport_introspection_c/field_types.h>
#include <rosidl_typesupport_introspection_c/identifier.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace ros::detail {

namespace {

// Sequence mirrors the runtime string struct, which is also a data pointer, a size and a capacity;
// this checks at compile time that the two sizes agree.
static_assert(sizeof(Sequence) == sizeof(rosidl_runtime_c__String));

// A ROS type is a tree of modest depth; anything deeper is a broken (or cyclic) table.
constexpr int kMaxDepth = 32;

core::Error Unusable(const std::string& type, const std::string& why) {
  return core::Error::Status(core::Code::kInvalidArgument, "type " + type + ": " + why);
}


// "pkg__msg" + "Name" -> "pkg/msg/Name" and "pkg::msg::dds_::Name_".
void Names(const char* ns, const char* name, std::string& ros_name, std::string& dds_name) {
  std::string slash, colons;
  // With a null namespace both prefixes stay empty, giving just the name and "dds_::Name_". Each
  // "__"-separated part adds one segment; the last part, with no "__" after it, ends the loop
  // through npos.
  std::string_view rest = ns == nullptr ? "" : ns;
  while (!rest.empty()) {
    const std::size_t cut = rest.find("__");
    const std::string_view part = rest.substr(0, cut);
    slash.append(part).append("/");
    colons.append(part).append("::");
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 2);
  }
  ros_name = slash + name;
  dds_name = colons + "dds_::" + name + "_";
}

// Keeps its maps unguarded, so every call goes through PlanFor's lock.
class Planner {
 public:
  core::Result<const Plan*> Get(const rosidl_typesupport_introspection_c__MessageMembers* members,
                                int depth) {
    if (members == nullptr) return Unusable("?", "no member table");
    // A table planned before returns the same pointer, so a nested type used in many places is
    // planned once.
    if (auto it = plans_.find(members); it != plans_.end()) return it->second.get();
    const std::string label = std::string(members->message_namespace_ ? members->message_namespace_ : "?") +
                              "/" + (members->message_name_ ? members->message_name_ : "?");
    // Meeting a table whose own plan is still being built means the type contains itself; the
    // depth limit bounds long chains of distinct tables.
    if (depth > kMaxDepth || building_.count(members) != 0)
      return Unusable(label, "nested too deeply or in itself");
    if (members->message_name_ == nullptr) return Unusable(label, "no name");
    if (members->member_count_ == 0 || members->members_ == nullptr) {
      // rosidl gives every message at least one member; an empty table is not from it.
      return Unusable(label, "no members");
    }
    if (members->init_function == nullptr || members->fini_function == nullptr) {
      return Unusable(label, "no init or fini function");
    }
    // The mark is set before the fields are made so that a member leading back here is caught
    // above. Every later return clears it, and a failed table is not cached, so a later call
    // examines it again.
    building_.insert(members);
    auto plan = std::make_unique<Plan>();
    plan->members = members;
    plan->size_of = members->size_of_;
    Names(members->message_namespace_, members->message_name_, plan->ros_name, plan->dds_name);
    for (std::uint32_t i = 0; i < members->member_count_; ++i) {
      auto field = MakeField(members->members_[i], label, depth);
      if (!field.ok()) {
        building_.erase(members);
        return field.error();
      }
      // A sequence may be empty, so it needs only its 4-byte length; a fixed array needs every
      // element, e.g. int32[3] adds 3 * 4 = 12.
      plan->min_wire += field->shape == Shape::kSequence ? 4
                        : field->shape == Shape::kArray  ? field->count * field->element_min_wire
                                                         : field->element_min_wire;
      plan->fields.push_back(std::move(*field));
    }
    building_.erase(members);
    const Plan* result = plan.get();
    plans_.emplace(members, std::move(plan));
    return result;
  }

 private:
  core::Result<Field> MakeField(const rosidl_typesupport_introspection_c__MessageMember& m,
                                const std::string& label, int depth) {
    Field f;
    f.name = m.name_ ? m.name_ : "?";
    f.type = m.type_id_;
    f.offset = m.offset_;
    f.string_bound = m.string_upper_bound_;
    // Only a nonzero size that is not an upper bound makes a fixed array; any other array is a
    // sequence, e.g. int32[<=3] gets count 3 and int32[] count 0, meaning unbounded.
    if (!m.is_array_) {
      f.shape = Shape::kSingle;
    } else if (m.array_size_ != 0 && !m.is_upper_bound_) {
      f.shape = Shape::kArray;
      f.count = m.array_size_;
    } else {
      f.shape = Shape::kSequence;
      f.count = m.array_size_;
      f.resize = m.resize_function;
      if (f.resize == nullptr) return Unusable(label, "sequence " + f.name + " has no resize function");
    }
    // For a primitive, the C size and the fewest encoded bytes are the same; strings are runtime
    // structs in memory and need at least a 4-byte length on the wire.
    if (const std::size_t size = PrimitiveSize(f.type); size != 0) {
      f.element_size = size;
      f.element_min_wire = size;
    } else if (f.type == rosidl_typesupport_introspection_c__ROS_TYPE_STRING) {
      f.element_size = sizeof(rosidl_runtime_c__String);
      f.element_min_wire = 4;
    } else if (f.type == rosidl_typesupport_introspection_c__ROS_TYPE_WSTRING) {
      f.element_size = sizeof(rosidl_runtime_c__U16String);
      f.element_min_wire = 4;
    } else if (f.type == rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE) {
      // Recursing one level deeper; the nested plan is already cached when its size and minimum
      // are copied here.
      auto nested = Get(IntrospectionMembers(m.members_), depth + 1);
      if (!nested.ok()) return nested.error();
      f.nested = *nested;
      f.element_size = f.nested->size_of;
      f.element_min_wire = f.nested->min_wire;
    } else {
      return Unusable(
          label, "member " + f.name + " has a kind without ROS 2 encoding (" + std::to_string(f.type) + ")");
    }
    if (f.element_min_wire == 0) return Unusable(label, "member " + f.name + " can encode to nothing");
    return f;
  }

  std::map<const void*, std::unique_ptr<Plan>> plans_;
  std::set<const void*> building_;
};

}  // namespace

// bool uses sizeof(bool) for its C size; every non-primitive kind returns 0, which MakeField takes
// as the cue to try strings and then messages.
std::size_t PrimitiveSize(std::uint8_t type) {
  switch (type) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN:
      return sizeof(bool);
    case rosidl_typesupport_introspection_c__ROS_TYPE_OCTET:
    case rosidl_typesupport_introspection_c__ROS_TYPE_CHAR:
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT8:
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT8:
      return 1;
    case rosidl_typesupport_introspection_c__ROS_TYPE_WCHAR:
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT16:
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT16:
      return 2;
    case rosidl_typesupport_introspection_c__ROS_TYPE_FLOAT:
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT32:
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT32:
      return 4;
    case rosidl_typesupport_introspection_c__ROS_TYPE_DOUBLE:
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT64:
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT64:
      return 8;
    default:
      return 0;
  }
}

// A handle already of the introspection C kind is used as is; otherwise its func is asked for that
// kind. A null answer, or a handle with neither a matching identifier nor a func, gives null.
const rosidl_typesupport_introspection_c__MessageMembers* IntrospectionMembers(
    const rosidl_message_type_support_t* handle) {
  if (handle == nullptr) return nullptr;
  const rosidl_message_type_support_t* own = nullptr;
  if (handle->typesupport_identifier != nullptr &&
      std::strcmp(handle->typesupport_identifier, rosidl_typesupport_introspection_c__identifier) == 0) {
    own = handle;
  } else if (handle->func != nullptr) {
    own = handle->func(handle, rosidl_typesupport_introspection_c__identifier);
  }
  if (own == nullptr) return nullptr;
  return static_cast<const rosidl_typesupport_introspection_c__MessageMembers*>(own->data);
}

core::Result<const Plan*> PlanFor(const rosidl_typesupport_introspection_c__MessageMembers* members) {
  static std::mutex mutex;
  static Planner* planner = new Planner();  // never destroyed: plans are handed out for the process
  // Every lookup and build is serialized by this one lock, starting at depth 0.
  std::lock_guard lock(mutex);
  return planner->Get(members, 0);
}

}  // namespace ros::detail
