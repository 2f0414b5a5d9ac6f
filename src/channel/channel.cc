/*
 * Builds gRPC client channels that trust only the CA certificates of one PEM file, and blocks
 * until they connect. DialBlocking runs the chain: TlsCredentialsFromCaFile reads and checks the
 * bundle, NewChannel sets keepalive and a private subchannel pool, and WaitForReady polls the
 * connectivity state in 100 ms slices. Polling ends at READY, at SHUTDOWN or when the context
 * ends, and an optional callback runs on each round; DialBlocking wires that callback to
 * DialWarnings.
 */
#include "channel/channel.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "files/files.h"

namespace channel {

namespace {

// Counts the certificates of a PEM bundle, ignoring anything else in it.
int CountCertificates(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  int count = 0;
  // Each certificate read is freed at once, since only the count matters; the loop ends at the
  // first block that does not read as a certificate.
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_free(cert);
    ++count;
  }
  BIO_free(bio);
  return count;
}

}  // namespace

core::Result<std::shared_ptr<grpc::ChannelCredentials>> TlsCredentialsFromCaFile(const std::string& ca_file) {
  auto pem = files::ReadFile(ca_file);
  if (!pem.ok()) return pem.error();
  // An empty pem_root_certs would make gRPC use its default roots, so a bundle with no certificate
  // is rejected here instead.
  if (CountCertificates(*pem) == 0) {
    return core::Error::Plain("credentials: failed to append certificates from " + ca_file);
  }
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = std::move(*pem);
  auto creds = grpc::SslCredentials(options);
  if (!creds) return core::Error::Plain("credentials: cannot build TLS credentials from " + ca_file);
  return creds;
}

std::shared_ptr<grpc::Channel> NewChannel(const std::string& target,
                                          const std::shared_ptr<grpc::ChannelCredentials>& credentials,
                                          const Keepalive& keepalive) {
  grpc::ChannelArguments args;
  // A local subchannel pool keeps this channel's connection out of the global pool, so two
  // channels to the same target never share a connection.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, static_cast<int>(keepalive.time.count()));
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, static_cast<int>(keepalive.timeout.count()));
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  // Keepalive pings must flow on an idle connection too, not stop after two.
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  return grpc::CreateCustomChannel(target, credentials, args);
}

core::Status WaitForReady(grpc::Channel& ch, const core::ContextPtr& ctx, const WhileWaiting& while_waiting) {
  // Short slices keep the wait responsive to the context without a second thread.
  constexpr auto kSlice = std::chrono::milliseconds(100);
  for (;;) {
    if (auto err = ctx->Err()) return *err;
    // try_to_connect=true starts a connection from IDLE, so this loop itself triggers the dial.
    const grpc_connectivity_state state = ch.GetState(/*try_to_connect=*/true);
    if (state == GRPC_CHANNEL_READY) return {};
    if (state == GRPC_CHANNEL_SHUTDOWN) return core::Error::Plain("grpc: the client connection is closing");
    if (while_waiting) while_waiting(ch, state);
    // Returns when the state leaves `state` or after 100 ms, whichever comes first, so the context
    // is checked again at least once per slice.
    ch.WaitForStateChange(state, std::chrono::system_clock::now() + kSlice);
  }
}

core::Result<std::shared_ptr<grpc::Channel>> DialBlocking(const core::ContextPtr& ctx,
                                                          const std::string& target,
                                                          const std::string& ca_file,
                                                          const Keepalive& keepalive,
                                                          DialWarnings* warnings) {
  auto creds = TlsCredentialsFromCaFile(ca_file);
  if (!creds.ok()) return creds.error();
  auto ch = NewChannel(target, *creds, keepalive);
  WhileWaiting while_waiting;
  if (warnings != nullptr) {
    // target is captured by reference, which holds because the callback runs only inside
    // WaitForReady below; start is fixed here, so every warning measures from the start of this
    // dial.
    while_waiting = [warnings, &target, start = core::Clock::now()](grpc::Channel& c,
                                                                    grpc_connectivity_state s) {
      warnings->NotReady(c, s, target, start);
    };
  }
  if (auto st = WaitForReady(*ch, ctx, while_waiting); !st.ok()) return st.error();
  return ch;
}

}  // namespace channel
