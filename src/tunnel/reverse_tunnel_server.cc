/*
 * Serves registered services over reverse tunnels that the server opens itself. Serve opens a call
 * through the stub with the negotiation offer and reads the peer's headers to learn whether
 * settings are accepted. It then registers the call's FrameWriter under `mu_` so Stop can
 * half-close it, and runs a TunnelServer on a snapshot of the registry. RegisterService swaps in a
 * new registry map instead of changing the old one. GracefulStop and Stop move `state_` forward,
 * then wait on `serves_done_` until `serving_` is zero, which each EndServe lowers.
 */
#include "tunnel/reverse_tunnel_server.h"

#include <algorithm>
#include <utility>

#include "rpc/log.h"
#include "tunnel/tunnel_server.h"

namespace grpctunnel {

ReverseTunnelServer::ReverseTunnelServer(std::shared_ptr<TunnelClient> stub, ServerOptions options)
    : stub_(std::move(stub)),
      options_(options),
      registry_(std::make_shared<std::map<std::string, internal::RegisteredService>>()) {}

// Joins the handler and writer threads that every Serve started on `threads_`.
ReverseTunnelServer::~ReverseTunnelServer() { threads_.Wait(); }

std::unique_ptr<ReverseTunnelServer> NewReverseTunnelServer(std::shared_ptr<TunnelClient> stub,
                                                            ServerOptions options) {
  return std::make_unique<ReverseTunnelServer>(std::move(stub), options);
}

void ReverseTunnelServer::RegisterService(const rpc::ServiceDesc& desc, rpc::Implementation impl) {
  // A missing interface and a mismatched implementation both end the process through Panic.
  if (desc.handler_type == nullptr || impl.provides() != *desc.handler_type) {
    rpc::Panic("service " + desc.service_name + ": handler of type " + impl.type_name() +
               " does not satisfy " +
               (desc.handler_type ? rpc::TypeName(*desc.handler_type) : std::string("<nil>")));
  }
  std::lock_guard lock(registry_mu_);
  if (registry_->count(desc.service_name) != 0) {
    rpc::Panic("service " + desc.service_name + ": handler already registered");
  }
  // Tunnels hold the registry they started with; a copy keeps them untouched.
  auto next = std::make_shared<std::map<std::string, internal::RegisteredService>>(*registry_);
  next->emplace(desc.service_name, internal::RegisteredService{desc, std::move(impl)});
  registry_ = std::move(next);
}

std::map<std::string, rpc::ServiceInfo> ReverseTunnelServer::GetServiceInfo() const {
  std::lock_guard lock(registry_mu_);
  std::map<std::string, rpc::ServiceInfo> info;
  for (const auto& [name, svc] : *registry_) info.emplace(name, rpc::ServiceInfoOf(svc.desc));
  return info;
}

ReverseTunnelServer::ServeResult ReverseTunnelServer::Serve(const core::ContextPtr& ctx) {
  rpc::Metadata md = rpc::OutgoingMetadata(ctx);
  // The offer is appended after any values `ctx` already carries under the same key.
  md[kNegotiateKey].push_back(kNegotiateOn);
  // The call has a context of its own, so that a stalled write can end it (FrameWriter::OnStall).
  auto [call_ctx, end_call] = core::Context::WithCancel(ctx);
  core::Result<std::unique_ptr<FrameTransport>> opened = stub_->OpenReverseTunnel(call_ctx, md);
  if (!opened.ok()) return {false, opened.error()};
  std::shared_ptr<FrameTransport> transport = std::move(opened).value();

  core::Result<rpc::Metadata> header = transport->Header();
  if (!header.ok()) return {false, header.error()};
  auto accepted = header->find(kNegotiateKey);
  // Only an exact "on" as the first value counts: values {"off", "on"} give false, and so does an
  // empty list.
  const bool client_accepts_settings =
      accepted != header->end() && !accepted->second.empty() && accepted->second.front() == kNegotiateOn;

  auto writer = std::make_shared<FrameWriter>(transport);
  {
    std::lock_guard lock(mu_);
    // The check comes after opening, so a tunnel opened during shutdown reports UNAVAILABLE with
    // `started` false.
    if (state_ != State::kActive) {
      return {false, core::Error::Status(core::Code::kUnavailable, "server is shutting down")};
    }
    // From here on, every return path goes through EndServe, which undoes this count and removes
    // the list entry.
    ++serving_;
    instances_.push_back(writer);
  }

  std::shared_ptr<const std::map<std::string, internal::RegisteredService>> services;
  {
    std::lock_guard lock(registry_mu_);
    // Copies only the pointer, so later registrations give this tunnel no new services.
    services = registry_;
  }
  auto tunnel = std::make_shared<internal::TunnelServer>(
      transport, writer, std::move(services), client_accepts_settings, options_,
      [this] { return IsClosing(); }, threads_);
  // A write that stalls past the limit runs `end_call`, which cancels `call_ctx` and with it the
  // transport's call.
  writer->OnStall(end_call, options_.stall_limit);
  if (core::Status started = writer->Start(threads_); !started.ok()) {
    EndServe(writer);
    return {false, started.error()};
  }
  core::Status status = tunnel->Serve(ctx);
  const std::uint64_t calls = tunnel->calls();
  tunnel.reset();

  // A cancel that Stop caused counts as a normal end: the status is canceled, `ctx` is still live
  // and the state is kClosed, so the result is OK.
  if (!status.ok() && status.error().SameAs(core::Canceled()) && !ctx->Done() && IsClosed()) status = {};
  // The end of the call that a stalled write caused is told as the stall; the read loop's own reason
  // to end the tunnel, which may have let the watcher end the call as well, stands.
  if (std::optional<core::Error> stalled = writer->Stalled();
      stalled && (status.ok() || status.code() == core::Code::kCanceled)) {
    // The stall replaces only an OK or canceled status; any other error from the read loop is
    // kept.
    status = *stalled;
  }

  EndServe(writer);
  return {true, status, calls};
}

void ReverseTunnelServer::EndServe(const std::shared_ptr<FrameWriter>& writer) {
  std::lock_guard lock(mu_);
  // Expired entries are removed along with this writer, so the list does not grow with dead
  // tunnels.
  --serving_;
  instances_.erase(std::remove_if(instances_.begin(), instances_.end(),
                                  [&](const std::weak_ptr<FrameWriter>& w) {
                                    auto p = w.lock();
                                    return p == nullptr || p == writer;
                                  }),
                   instances_.end());
  // Wakes WaitForServes, which checks `serving_` again.
  serves_done_.notify_all();
}

bool ReverseTunnelServer::IsClosing() const {
  std::lock_guard lock(mu_);
  return state_ != State::kActive;
}

bool ReverseTunnelServer::IsClosed() const {
  std::lock_guard lock(mu_);
  return state_ == State::kClosed;
}

void ReverseTunnelServer::WaitForServes() {
  std::unique_lock lock(mu_);
  serves_done_.wait(lock, [&] { return serving_ == 0; });
}

void ReverseTunnelServer::GracefulStop() {
  {
    std::lock_guard lock(mu_);
    // Only kActive moves forward, so a server Stop has already closed never goes back to kClosing.
    if (state_ == State::kActive) state_ = State::kClosing;
  }
  WaitForServes();
}

void ReverseTunnelServer::Stop() {
  {
    std::lock_guard lock(mu_);
    // A second Stop returns at once, without waiting for running serves.
    if (state_ == State::kClosed) return;
    state_ = State::kClosed;
    for (auto& w : instances_) {
      // Done under `mu_`, so a Serve that registers later sees kClosed and is refused.
      if (auto writer = w.lock()) writer->CloseSend();
    }
  }
  WaitForServes();
}

}  // namespace grpctunnel
