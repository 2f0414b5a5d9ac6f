/*
 * Creates and ends ROS contexts and reads the domain id from the environment. Context::Create
 * checks the domain and parses the arguments. It then builds the lifetime, the DDS participant
 * with the enclave in its user data, and the graph on top of that participant. The destructor
 * cancels the lifetime and then tears down the graph and the participant in reverse order.
 */
#include "ros/context.h"

#include <cstdlib>
#include <string_view>

#include "ros/graph.h"

namespace ros {

core::Error ContextShutDown() {
  static const core::Error error =
      core::Error::Status(core::Code::kFailedPrecondition, "ROS context is shut down");
  return error;
}

std::uint32_t DomainIdFromText(const char* value) {
  if (value == nullptr || *value == '\0') return 0;
  std::uint32_t n = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    // Once the value passes 255 it is pinned at 256, so a long digit string cannot overflow. For
    // example, "99999" goes 9, 99, 999, then 256 and stays there, and is reported as 255.
    n = n > 255 ? 256 : n * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  return n > 255 ? 255 : n;
}

std::uint32_t DomainIdFromEnvironment() { return DomainIdFromText(std::getenv("ROS_DOMAIN_ID")); }

core::Result<std::shared_ptr<Context>> Context::Create(const ContextOptions& options) {
  if (options.domain_id > kMaxDomainId) {
    return core::Error::Status(
        core::Code::kInvalidArgument,
        "domain id " + std::to_string(options.domain_id) + " is above " + std::to_string(kMaxDomainId));
  }
  // Arguments are parsed before anything is created, so a bad command line leaves no participant
  // behind.
  auto args = ParseArguments(options.arguments);
  if (!args.ok()) return args.error();

  std::shared_ptr<Context> ctx(new Context());
  ctx->domain_id_ = options.domain_id;
  ctx->arguments_ = std::move(*args);
  std::tie(ctx->lifetime_, ctx->end_) = core::Context::WithCancel(core::Context::Background());

  // ROS 2 participants name their security enclave in the user data.
  const std::string user_data = UserDataEntry("enclave", ctx->arguments_.enclave);
  detail::DdsQos qos(dds_create_qos());
  dds_qset_userdata(qos.get(), user_data.data(), user_data.size());
  ctx->participant_ = dds_create_participant(options.domain_id, qos.get(), nullptr);
  if (ctx->participant_ < 0) {
    const dds_return_t rc = ctx->participant_;
    // The handle is reset to 0 so that the destructor, which runs when ctx is dropped, does not
    // delete a negative handle.
    ctx->participant_ = 0;
    return detail::DdsError("creating the DDS participant on domain " + std::to_string(options.domain_id),
                            rc);
  }
  auto graph = detail::Graph::Create(ctx->participant_);
  // On this return ctx is released, and its destructor deletes the participant just created.
  if (!graph.ok()) return graph.error();
  ctx->graph_ = std::move(*graph);
  return ctx;
}

Context::~Context() {
  Shutdown();
  // The graph goes before the participant it was created on.
  graph_.reset();
  if (participant_ != 0) dds_delete(participant_);
}

Gid Context::gid() const { return graph_->participant_gid(); }

// The pre-increment on an atomic gives each call a distinct number starting at 1, even across
// threads.
ServiceIdentity Context::NewServiceIdentity() { return MakeServiceIdentity(gid(), ++services_made_); }

void Context::Shutdown() {
  if (end_) end_();
}

}  // namespace ros
