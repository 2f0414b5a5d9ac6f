// cloud_peer: the cloud's end of the reverse tunnel on 127.0.0.1, for the demo
// and for trying the server by hand. See the README's developer section.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/files.h"
#include "peer.h"
#include "session_manage.h"
#include "schemas/schemas.h"

namespace {

// Printed to standard output for --help or -h, and to standard error, with exit code 2, when the
// arguments do not parse.
constexpr char kUsage[] =
    "usage: cloud_peer --listen 127.0.0.1:PORT --cert FILE --key FILE [--no-negotiate]\n"
    "                  [--port-file FILE] [--timeout SECONDS] [--session-state MODE]\n"
    "                  [--call /SERVICE/METHOD[=REQUEST]]...\n"
    "  --listen      address to listen on; only 127.0.0.1 is allowed, port 0 picks a free one\n"
    "  --cert/--key  PEM files of the server certificate and its key\n"
    "  --no-negotiate  do not accept the robot's negotiation offer\n"
    "  --port-file   write the port listened on to FILE\n"
    "  --timeout     seconds to wait for a tunnel and for each answer (default 30)\n"
    "  --session-state  how the session-management service answers session heart beats:\n"
    "                active (default), inactive, or error (the stream fails)\n"
    "  --call        a unary call over the tunnel that serves SERVICE; REQUEST is the request in\n"
    "                protobuf text form (default empty). With calls, the peer makes them in order,\n"
    "                prints each answer and exits (1 if one failed); without, it serves until\n"
    "                interrupted and prints each tunnel that opens.\n";

// Defaults: negotiation accepted, a 30 s timeout, an active session service; --listen, --cert and
// --key are required.
struct Args {
  std::string listen, cert, key, port_file;
  bool negotiate = true;
  int timeout_s = 30;
  std::vector<std::string> calls;
  cloudpeer::SessionManageFake::Mode session_mode = cloudpeer::SessionManageFake::Mode::kActive;
};

// One pass over argv: an unknown flag, a flag missing its value, a timeout that atoi reads as zero
// or less (so "abc" fails too) or an unknown session mode makes it fail. A repeated flag keeps its
// last value, except --call, which collects every value in order.
bool Parse(int argc, char** argv, Args* a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument by advancing i, so the loop does not read it again as a flag.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--listen") {
      if (!value(&a->listen)) return false;
    } else if (arg == "--cert") {
      if (!value(&a->cert)) return false;
    } else if (arg == "--key") {
      if (!value(&a->key)) return false;
    } else if (arg == "--port-file") {
      if (!value(&a->port_file)) return false;
    } else if (arg == "--no-negotiate") {
      a->negotiate = false;
    } else if (arg == "--timeout") {
      if (!value(&v)) return false;
      a->timeout_s = std::atoi(v.c_str());
      if (a->timeout_s <= 0) return false;
    } else if (arg == "--session-state") {
      if (!value(&v) || !cloudpeer::ParseSessionMode(v, &a->session_mode)) return false;
    } else if (arg == "--call") {
      if (!value(&v)) return false;
      a->calls.push_back(v);
    } else {
      return false;
    }
  }
  return !a->listen.empty() && !a->cert.empty() && !a->key.empty();
}

// Joins with commas: {"a", "b"} gives "a,b", an empty list gives "".
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// The robot keeps one tunnel per service open and takes calls on it one after another, so a tunnel
// that an earlier call took serves the later calls of its services too.
std::shared_ptr<cloudpeer::PeerTunnel> TunnelFor(cloudpeer::CloudPeer& peer, const std::string& service,
                                                 std::chrono::seconds timeout) {
  // First any tunnel already known, claimed or not, that is still open and lists the service; only
  // then a wait for an unclaimed one.
  for (const auto& t : peer.tunnels()) {
    if (!t->ended() && t->HasService(service)) return t;
  }
  return peer.WaitForTunnel(service, timeout);
}

// One scripted call; prints the answer. False when it failed.
bool Call(cloudpeer::CloudPeer& peer, const std::string& spec, std::chrono::seconds timeout) {
  // Split at the first '=': "/a.S/M=x: 1" gives method "/a.S/M" and request text "x: 1"; without
  // '=' the request text is empty and parses as a message with no fields set.
  const auto eq = spec.find('=');
  const std::string method = spec.substr(0, eq);
  const std::string text = eq == std::string::npos ? "" : spec.substr(eq + 1);
  const auto slash = method.rfind('/');
  // Rejects an empty path, one without a leading slash, and one whose last slash is its first,
  // such as "/M". For "/a.S/M" slash is 4, so the service is "a.S" and the method is looked up as
  // "a.S.M".
  if (method.empty() || method[0] != '/' || slash == 0 || slash == std::string::npos) {
    std::fprintf(stderr, "%s: not a method path /SERVICE/METHOD\n", method.c_str());
    return false;
  }
  const std::string service = method.substr(1, slash - 1);
  // The generated pool holds only message and service types compiled into this program.
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  const auto* md = pool->FindMethodByName(service + "." + method.substr(slash + 1));
  if (md == nullptr) {
    std::fprintf(stderr, "%s: unknown method\n", method.c_str());
    return false;
  }
  auto* factory = google::protobuf::MessageFactory::generated_factory();
  std::unique_ptr<google::protobuf::Message> req(factory->GetPrototype(md->input_type())->New());
  std::unique_ptr<google::protobuf::Message> resp(factory->GetPrototype(md->output_type())->New());
  if (!google::protobuf::TextFormat::ParseFromString(text, req.get())) {
    std::fprintf(stderr, "%s: request does not parse as %s\n", method.c_str(),
                 md->input_type()->full_name().c_str());
    return false;
  }
  auto tunnel = TunnelFor(peer, service, timeout);
  if (!tunnel) {
    std::fprintf(stderr, "%s: no tunnel serves %s\n", method.c_str(), service.c_str());
    return false;
  }
  // Sent with no call metadata; the same timeout bounds the wait for a tunnel and for the answer.
  auto raw = tunnel->Unary(method, req->SerializeAsString(), {}, timeout);
  if (!raw.ok()) {
    // A failed call is reported on standard output with its numeric code, next to the answers,
    // while setup errors go to standard error.
    std::printf("%s: error %d %s\n", method.c_str(), static_cast<int>(raw.error().code()),
                raw.error().message().c_str());
    return false;
  }
  resp->ParseFromString(*raw);
  std::string out;
  google::protobuf::TextFormat::PrintToString(*resp, &out);
  std::printf("%s: OK\n%s", method.c_str(), out.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line, so that answers on standard output and errors on standard error keep their order
  // when both go to one file or pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Args args;
  // --help anywhere in the arguments wins before any parsing and exits with 0.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (!Parse(argc, argv, &args)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Unregistered schema files are only reported; the peer still starts.
  for (const auto& path : schemas::RegisterAll())
    std::fprintf(stderr, "schema file not registered: %s\n", path.c_str());

  // Registered with the server by pointer, so it has to live on main's stack until main returns.
  cloudpeer::SessionManageFake session_manage;
  session_manage.SetMode(args.session_mode);
  cloudpeer::PeerOptions opts;
  opts.services.push_back(&session_manage);
  opts.listen_address = args.listen;
  opts.accept_negotiation = args.negotiate;
  auto cert = files::ReadFile(args.cert);
  auto key = files::ReadFile(args.key);
  // Names the certificate file when both reads failed.
  if (!cert.ok() || !key.ok()) {
    std::fprintf(stderr, "cannot read %s\n", !cert.ok() ? args.cert.c_str() : args.key.c_str());
    return 1;
  }
  opts.server_cert = *cert;
  opts.server_key = *key;

  // Signals are taken by sigtimedwait below; every thread inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Has to come before Start, so that the server's threads are created with both signals blocked
  // and they stay pending for sigtimedwait.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto peer = cloudpeer::CloudPeer::Start(opts);
  if (!peer.ok()) {
    std::fprintf(stderr, "%s\n", peer.error().message().c_str());
    return 1;
  }
  const std::string& target = (*peer)->target();
  std::printf("listening on %s\n", target.c_str());
  std::fflush(stdout);
  if (!args.port_file.empty()) {
    std::ofstream(args.port_file) << target.substr(target.rfind(':') + 1) << "\n";
  }

  if (!args.calls.empty()) {
    bool ok = true;
    // Call comes before && ok, so every call runs even after an earlier one failed; the exit code
    // is 1 if any failed.
    for (const auto& c : args.calls) ok = Call(**peer, c, std::chrono::seconds(args.timeout_s)) && ok;
    std::fflush(stdout);
    return ok ? 0 : 1;
  }

  std::set<const cloudpeer::PeerTunnel*> seen;
  // sigtimedwait returns -1 after each 200 ms tick, so the loop looks for new tunnels five times a
  // second until SIGINT or SIGTERM arrives, and then exits with 0.
  const timespec tick{0, 200'000'000};
  while (sigtimedwait(&stop, nullptr, &tick) < 0) {
    for (const auto& t : (*peer)->tunnels()) {
      // Keyed by address; the peer's tunnel list only grows, so each tunnel keeps its address and
      // is printed once.
      if (!seen.insert(t.get()).second) continue;
      auto host = t->request_metadata().find("hostname");
      // The hostname values joined with commas, or empty when the robot sent none.
      std::printf("tunnel opened: hostname=%s services=%s\n",
                  host == t->request_metadata().end() ? "" : Join(host->second).c_str(),
                  Join(t->services()).c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
