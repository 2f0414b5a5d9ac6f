#pragma once

#include <google/protobuf/empty.pb.h>

#include <memory>

#include "cloud/arm_control.pb.h"
#include "core/context.h"
#include "core/status.h"
#include "rpc/service.h"
#include "utils/service_version.pb.h"

namespace cloud {

inline constexpr char kArmControlStreamServer_GetVersion_FullMethodName[] =
    "/arm_control.ArmControlStreamServer/GetVersion";
inline constexpr char kArmControlStreamServer_ArmTeleStream_FullMethodName[] =
    "/arm_control.ArmControlStreamServer/ArmTeleStream";

// The bidirectional stream of ArmTeleStream as its handler sees it: a view of
// the call's stream that owns nothing. Concurrent sends are serialised by the
// stream below, and so are concurrent receives.
class ArmControlStreamServer_ArmTeleStreamServer {
 public:
  explicit ArmControlStreamServer_ArmTeleStreamServer(rpc::ServerStream& stream) : stream_(stream) {}

  core::Status Send(const arm_control::ArmTele& msg) { return stream_.SendMsg(msg); }
  // The next message, or the stream's error (rpc::EndOfStream() after the last).
  core::Result<arm_control::ArmTele> Recv();

  core::Status SetHeader(const rpc::Metadata& md) { return stream_.SetHeader(md); }
  core::Status SendHeader(const rpc::Metadata& md) { return stream_.SendHeader(md); }
  void SetTrailer(const rpc::Metadata& md) { stream_.SetTrailer(md); }
  const core::ContextPtr& Context() const { return stream_.Context(); }

 private:
  rpc::ServerStream& stream_;
};

// What an implementation of arm_control.ArmControlStreamServer provides.
class ArmControlStreamServerServer {
 public:
  virtual ~ArmControlStreamServerServer() = default;
  virtual core::Result<utils::ServiceVersion> GetVersion(const core::ContextPtr& ctx,
                                                         const google::protobuf::Empty& req) = 0;
  // Serves one stream; the call ends with the result when this returns.
  virtual core::Status ArmTeleStream(ArmControlStreamServer_ArmTeleStreamServer& stream) = 0;
};

// Answers every method with UNIMPLEMENTED; derive from it to implement only some.
class UnimplementedArmControlStreamServerServer : public ArmControlStreamServerServer {
 public:
  core::Result<utils::ServiceVersion> GetVersion(const core::ContextPtr& ctx,
                                                 const google::protobuf::Empty& req) override;
  core::Status ArmTeleStream(ArmControlStreamServer_ArmTeleStreamServer& stream) override;
};

const rpc::ServiceDesc& ArmControlStreamServer_ServiceDesc();

void RegisterArmControlStreamServerServer(rpc::ServiceRegistrar& registrar,
                                          std::shared_ptr<ArmControlStreamServerServer> impl);

}  // namespace cloud
