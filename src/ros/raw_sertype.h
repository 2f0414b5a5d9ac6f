#pragma once

// Internal: a Cyclone DDS type whose samples are already-encoded bytes (encapsulation header,
// payload, padding). Cyclone only stores and ships them; encoding and decoding stay with
// MessageType, which is what lets one topic implementation serve every ROS type. The type is keyless,
// like every ROS 2 topic, and carries only its name on the wire (no XTypes information), so it
// matches peers by type name as ROS 2 Humble's Cyclone middleware does.

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_sertype.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ros::detail {

// A new sertype named `dds_type_name`; ownership passes to Cyclone with dds_create_topic_sertype.
ddsi_sertype* NewRawSertype(const std::string& dds_type_name);
void FreeRawSertype(ddsi_sertype* type);

// A new serdata (one reference) of `type` holding `bytes`, which must be padded to a multiple of 4.
ddsi_serdata* NewRawSerdata(const ddsi_sertype* type, std::vector<std::uint8_t>&& bytes);

// The bytes of a serdata made by this type; valid while a reference is held.
std::span<const std::uint8_t> RawBytes(const ddsi_serdata* data);

// One reference to a received serdata.
class SerdataRef {
 public:
  SerdataRef() = default;
  explicit SerdataRef(ddsi_serdata* d) : d_(d) {}
  SerdataRef(SerdataRef&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
  SerdataRef& operator=(SerdataRef&& o) noexcept {
    if (this != &o) {
      Reset();
      d_ = std::exchange(o.d_, nullptr);
    }
    return *this;
  }
  SerdataRef(const SerdataRef&) = delete;
  SerdataRef& operator=(const SerdataRef&) = delete;
  ~SerdataRef() { Reset(); }

  std::span<const std::uint8_t> bytes() const { return RawBytes(d_); }
  explicit operator bool() const { return d_ != nullptr; }

 private:
  void Reset() {
    if (d_ != nullptr) ddsi_serdata_unref(std::exchange(d_, nullptr));
  }
  ddsi_serdata* d_ = nullptr;
};

}  // namespace ros::detail
