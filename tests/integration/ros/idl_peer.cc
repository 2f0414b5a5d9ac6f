// The other side of the conformance tests, built only on Cyclone DDS and the types idlc generated
// from idl/conformance.idl: it shares no code with our ROS layer's encoder.
//
//   ros_idl_peer serve-jog <service> [quiet]    answers JogMove requests (success = sum of joints)
//   ros_idl_peer serve-jog-by-id <service>       the same, but first waits, as ROS 2's Cyclone middleware
//                                                does, for the reply reader of the client that the
//                                                request writer's user data names ("clientid=<id>;")
//   ros_idl_peer call-jog <service> <j1..j6>     calls JogMove once and prints the reply
//   ros_idl_peer call-jog-late <service> <j1..j6>
//                                                the same from a second client of one participant
//                                                (both with ids), whose reply reader comes only after
//                                                its request; the first client's reader is there before
//   ros_idl_peer endpoints <service>             prints the service's endpoints as discovery announces
//                                                them, with their user data
//   ros_idl_peer every <in> <echo> <own>         prints each EveryField it gets on <in> and sends it back
//                                                on <echo>; sends one of its own on <own>
//   ros_idl_peer echo-every <in> <out>           sends every EveryField of <in> back on <out>, silently
//   ros_idl_peer graph                           prints every ros_discovery_info sample
//
// It prints "ready" once its endpoints exist, one line per event after that, and ends when its
// standard input closes. Like every DDS program here it refuses to run without the loopback
// configuration (CYCLONEDDS_URI) and a domain (ROS_DOMAIN_ID).

#include <dds/dds.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dump.h"

extern "C" {
#include "conformance.h"
}

namespace {

using EveryField = armctl_test_msgs_msg_dds__EveryField_;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool StdinClosed() {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  return read(0, &c, 1) <= 0;
}

dds_qos_t* Qos(bool transient_local, const std::string& user_data) {
  dds_qos_t* q = dds_create_qos();
  dds_qset_reliability(q, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
  dds_qset_history(q, DDS_HISTORY_KEEP_LAST, 10);
  dds_qset_durability(q, transient_local ? DDS_DURABILITY_TRANSIENT_LOCAL : DDS_DURABILITY_VOLATILE);
  if (!user_data.empty()) dds_qset_userdata(q, user_data.data(), user_data.size());
  return q;
}

dds_entity_t Endpoint(dds_entity_t participant, const dds_topic_descriptor_t* desc, const std::string& topic,
                      bool writer, bool transient_local = false, const std::string& user_data = "") {
  dds_entity_t t = dds_create_topic(participant, desc, topic.c_str(), nullptr, nullptr);
  dds_qos_t* q = Qos(transient_local, user_data);
  dds_entity_t e =
      writer ? dds_create_writer(participant, t, q, nullptr) : dds_create_reader(participant, t, q, nullptr);
  dds_delete_qos(q);
  if (t < 0 || e < 0) {
    Say("error creating endpoint on " + topic);
    std::exit(1);
  }
  return e;
}

bool WaitMatched(dds_entity_t writer) {
  for (int i = 0; i < 1000; ++i) {
    dds_publication_matched_status_t s;
    if (dds_get_publication_matched_status(writer, &s) == DDS_RETCODE_OK && s.current_count > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool WaitSubscribed(dds_entity_t reader) {
  for (int i = 0; i < 1000; ++i) {
    dds_subscription_matched_status_t s;
    if (dds_get_subscription_matched_status(reader, &s) == DDS_RETCODE_OK && s.current_count > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

using OnSample = std::function<void(void* sample, const dds_sample_info_t& info)>;

// Runs the handler of a reader for each of its samples until standard input closes. Waits on a wait
// set, not by polling, since the benchmark measures round trips through this loop.
void Serve(const std::vector<std::pair<dds_entity_t, OnSample>>& readers) {
  const dds_entity_t ws = dds_create_waitset(DDS_CYCLONEDDS_HANDLE);
  for (const auto& r : readers) dds_waitset_attach(ws, dds_create_readcondition(r.first, DDS_ANY_STATE), 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!StdinClosed() && std::chrono::steady_clock::now() < give_up) {
    bool took = false;
    for (const auto& [reader, on_sample] : readers) {
      void* samples[1] = {nullptr};
      dds_sample_info_t info;
      const int n = dds_take(reader, samples, &info, 1, 1);
      if (n <= 0) continue;
      took = true;
      if (info.valid_data) on_sample(samples[0], info);
      dds_return_loan(reader, samples, n);
    }
    if (!took) dds_waitset_wait(ws, nullptr, 0, DDS_MSECS(50));
  }
  dds_delete(ws);
}

void Serve(dds_entity_t reader, const std::function<void(void*)>& on_sample) {
  Serve({{reader, [&](void* sample, const dds_sample_info_t&) { on_sample(sample); }}});
}

// The user data of an endpoint's QoS.
std::string UserData(const dds_qos_t* qos) {
  void* value = nullptr;
  size_t size = 0;
  std::string out;
  if (qos != nullptr && dds_qget_userdata(qos, &value, &size) && value != nullptr) {
    out.assign(static_cast<const char*>(value), size);
  }
  dds_free(value);
  return out;
}

// The client id in user data of the form "k1=v1;k2=v2;", empty when there is none.
std::string ClientIdIn(const std::string& user_data) {
  const std::string key = "clientid=";
  for (std::size_t at = 0; at < user_data.size();) {
    std::size_t end = user_data.find(';', at);
    if (end == std::string::npos) end = user_data.size();
    if (user_data.compare(at, key.size(), key) == 0)
      return user_data.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return "";
}

// Whether `writer` has matched a reader whose user data names `client_id`.
bool ReaderOfClientMatched(dds_entity_t writer, const std::string& client_id) {
  dds_instance_handle_t handles[64];
  const dds_return_t n = dds_get_matched_subscriptions(writer, handles, 64);
  for (dds_return_t i = 0; i < n && i < 64; ++i) {
    dds_builtintopic_endpoint_t* ep = dds_get_matched_subscription_data(writer, handles[i]);
    if (ep == nullptr) continue;
    const bool same = ClientIdIn(UserData(ep->qos)) == client_id;
    dds_builtintopic_free_endpoint(ep);
    if (same) return true;
  }
  return false;
}

// What ROS 2's Cyclone middleware does before it answers: the request writer names its client in
// its user data; wait until the reply writer has matched that client's reader. Here the wait is long
// (10 s), so that the answer tells whether that reader was found.
std::string AwaitCallersReader(dds_entity_t requests, dds_entity_t replies, dds_instance_handle_t writer) {
  dds_builtintopic_endpoint_t* ep = dds_get_matched_publication_data(requests, writer);
  if (ep == nullptr) return "from an unknown writer";
  const std::string client = ClientIdIn(UserData(ep->qos));
  dds_builtintopic_free_endpoint(ep);
  if (client.empty()) return "without clientid";
  for (int i = 0; i < 1000; ++i) {
    if (ReaderOfClientMatched(replies, client)) return "to clientid=" + client + ";";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "missing clientid=" + client + ";";
}

std::string Dump(const EveryField& m) {
  dump::Builder b;
  b.Field("flag"), b.Int(m.flag);
  b.Field("octet"), b.Int(m.octet_);
  b.Field("letter"), b.Int(m.letter);
  b.Field("single"), b.Real(m.single);
  b.Field("precise"), b.Real(m.precise);
  b.Field("i8"), b.Int(m.i8);
  b.Field("u8"), b.Int(m.u8);
  b.Field("i16"), b.Int(m.i16);
  b.Field("u16"), b.Int(m.u16);
  b.Field("i32"), b.Int(m.i32);
  b.Field("u32"), b.UInt(m.u32);
  b.Field("i64"), b.Int(m.i64);
  b.Field("u64"), b.UInt(m.u64);
  b.Field("text"), b.Text(m.text, std::strlen(m.text));
  b.Field("short_text"), b.Text(m.short_text, std::strlen(m.short_text));
  b.Field("fixed_ints");
  for (int v : m.fixed_ints) b.Int(v);
  b.Field("fixed_texts");
  for (const char* s : m.fixed_texts) b.Text(s, std::strlen(s));
  b.Field("fixed_poses");
  for (const auto& p : m.fixed_poses) dump::PoseOf(b, p);
  b.Field("doubles");
  for (uint32_t i = 0; i < m.doubles._length; ++i) b.Real(m.doubles._buffer[i]);
  b.Field("default_doubles");
  for (uint32_t i = 0; i < m.default_doubles._length; ++i) b.Real(m.default_doubles._buffer[i]);
  b.Field("bools");
  for (uint32_t i = 0; i < m.bools._length; ++i) b.Int(m.bools._buffer[i]);
  b.Field("octets");
  for (uint32_t i = 0; i < m.octets._length; ++i) b.Int(m.octets._buffer[i]);
  b.Field("bounded_shorts");
  for (uint32_t i = 0; i < m.bounded_shorts._length; ++i) b.Int(m.bounded_shorts._buffer[i]);
  b.Field("texts");
  for (uint32_t i = 0; i < m.texts._length; ++i) b.Text(m.texts._buffer[i], std::strlen(m.texts._buffer[i]));
  b.Field("bounded_texts");
  for (uint32_t i = 0; i < m.bounded_texts._length; ++i) {
    b.Text(m.bounded_texts._buffer[i], std::strlen(m.bounded_texts._buffer[i]));
  }
  b.Field("points");
  for (uint32_t i = 0; i < m.points._length; ++i) dump::PointOf(b, m.points._buffer[i]);
  b.Field("bounded_poses");
  for (uint32_t i = 0; i < m.bounded_poses._length; ++i) dump::PoseOf(b, m.bounded_poses._buffer[i]);
  b.Field("header");
  b.Int(m.header.stamp.sec), b.UInt(m.header.stamp.nanosec);
  b.Text(m.header.frame_id, std::strlen(m.header.frame_id));
  return b.str();
}

void SayDump(const char* what, const std::string& text) {
  Say(std::string(what) + "-begin");
  Say(text);
  Say(std::string(what) + "-end");
}

// Values chosen to differ from every default and to sit at awkward alignments.
void SendOwn(dds_entity_t writer) {
  EveryField m{};
  m.flag = true;
  m.octet_ = 0xa5;
  m.letter = 'Z';
  m.single = -0.375f;
  m.precise = 1e-300;
  m.i8 = -7;
  m.u8 = 250;
  m.i16 = -30000;
  m.u16 = 65000;
  m.i32 = -2000000000;
  m.u32 = 4000000000u;
  m.i64 = -9000000000000000000ll;
  m.u64 = 18000000000000000000ull;
  m.text = const_cast<char*>("from idlc");
  std::strcpy(m.short_text, "8 chars!");
  m.fixed_ints[0] = -1, m.fixed_ints[1] = 0, m.fixed_ints[2] = 1;
  m.fixed_texts[0] = const_cast<char*>("");
  m.fixed_texts[1] = const_cast<char*>("second");
  m.fixed_poses[1].position.x = 1.25;
  m.fixed_poses[1].orientation.w = -1;
  double doubles[3] = {0.5, -2, 1e300};
  m.doubles = {3, 3, doubles, false};
  bool bools[1] = {true};
  m.bools = {1, 1, bools, false};
  uint8_t octets[3] = {0, 0xff, 7};
  m.octets = {3, 3, octets, false};
  int16_t shorts[2] = {-2, 2};
  m.bounded_shorts = {2, 2, shorts, false};
  char* texts[2] = {const_cast<char*>("x"), const_cast<char*>("yz")};
  m.texts = {2, 2, texts, false};
  char bounded[3][5] = {"abcd", "", "q"};
  m.bounded_texts = {3, 3, bounded, false};
  geometry_msgs_msg_dds__Point_ points[1] = {{1, 2, 3}};
  m.points = {1, 1, points, false};
  geometry_msgs_msg_dds__Pose_ poses[1] = {{{4, 5, 6}, {0, 0, 0.5, 0.75}}};
  m.bounded_poses = {1, 1, poses, false};
  m.header.stamp.sec = 12;
  m.header.stamp.nanosec = 345678901;
  m.header.frame_id = const_cast<char*>("base_link");
  if (!WaitMatched(writer)) {
    Say("error: nobody reads the peer's own sample");
    return;
  }
  if (dds_write(writer, &m) != DDS_RETCODE_OK) Say("error writing the peer's own sample");
  SayDump("own", Dump(m));
}

std::string Hex(const uint8_t* p, std::size_t n) {
  std::string out;
  char buf[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    out += buf;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* uri = std::getenv("CYCLONEDDS_URI");
  const char* domain = std::getenv("ROS_DOMAIN_ID");
  if (uri == nullptr || *uri == '\0' || domain == nullptr || *domain == '\0') {
    std::fputs("ros_idl_peer: CYCLONEDDS_URI and ROS_DOMAIN_ID must be set (loopback only)\n", stderr);
    return 2;
  }
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const dds_entity_t participant =
      dds_create_participant(static_cast<dds_domainid_t>(std::atoi(domain)), nullptr, nullptr);
  if (participant < 0) {
    Say("error creating participant");
    return 1;
  }

  const bool by_id = mode == "serve-jog-by-id" && argc == 3;
  const bool late = mode == "call-jog-late" && argc == 9;
  if ((mode == "serve-jog" && (argc == 3 || argc == 4)) || by_id) {
    const std::string service = argv[2];
    const bool quiet = argc == 4;
    const std::string user_data = by_id ? "serviceid= 1.2.3.4.5.6.7.8.9.a.b.c.0.0.0.1;" : "";
    dds_entity_t requests = Endpoint(participant, &varnel_protocol_srv_dds__JogMove_Request__desc,
                                     "rq" + service + "Request", false, false, user_data);
    dds_entity_t replies = Endpoint(participant, &varnel_protocol_srv_dds__JogMove_Response__desc,
                                    "rr" + service + "Reply", true, false, user_data);
    Say("ready");
    Serve({{requests, [&](void* sample, const dds_sample_info_t& info) {
              const auto* req = static_cast<const varnel_protocol_srv_dds__JogMove_Request_*>(sample);
              std::string how;
              if (by_id) how = " " + AwaitCallersReader(requests, replies, info.publication_handle);
              const int sum =
                  req->joint1 + req->joint2 + req->joint3 + req->joint4 + req->joint5 + req->joint6;
              const std::string text = "sum=" + std::to_string(sum);
              varnel_protocol_srv_dds__JogMove_Response_ resp{req->guid, req->seq, sum,
                                                              const_cast<char*>(text.c_str())};
              WaitMatched(replies);
              dds_write(replies, &resp);
              if (quiet) return;
              Say("served " + std::to_string(req->seq) + " joints " + std::to_string(req->joint1) + "," +
                  std::to_string(req->joint2) + "," + std::to_string(req->joint3) + "," +
                  std::to_string(req->joint4) + "," + std::to_string(req->joint5) + "," +
                  std::to_string(req->joint6) + how);
            }}});
  } else if ((mode == "call-jog" && argc == 9) || late) {
    const std::string service = argv[2];
    const std::string request_topic = "rq" + service + "Request";
    const std::string reply_topic = "rr" + service + "Reply";
    std::string user_data;
    if (late) {
      // The participant's first client, complete before the second one calls.
      const std::string first = "clientid= 1.2.3.4.5.6.7.8.9.a.b.c.0.0.0.1;";
      Endpoint(participant, &varnel_protocol_srv_dds__JogMove_Request__desc, request_topic, true, false,
               first);
      WaitSubscribed(Endpoint(participant, &varnel_protocol_srv_dds__JogMove_Response__desc, reply_topic,
                              false, false, first));
      user_data = "clientid= 1.2.3.4.5.6.7.8.9.a.b.c.0.0.0.2;";
    }
    auto reply_reader = [&] {
      return Endpoint(participant, &varnel_protocol_srv_dds__JogMove_Response__desc, reply_topic, false,
                      false, user_data);
    };
    dds_entity_t requests = Endpoint(participant, &varnel_protocol_srv_dds__JogMove_Request__desc,
                                     request_topic, true, false, user_data);
    dds_entity_t replies = late ? 0 : reply_reader();
    Say("ready");
    varnel_protocol_srv_dds__JogMove_Request_ req{0x1122334455667788ull, 42,
                                                  std::atoi(argv[3]),    std::atoi(argv[4]),
                                                  std::atoi(argv[5]),    std::atoi(argv[6]),
                                                  std::atoi(argv[7]),    std::atoi(argv[8])};
    // Both directions must be matched, or the request or its reply is lost; unless the server waits
    // for the reply reader, as it must for the late one.
    if (!late) WaitSubscribed(replies);
    if (!WaitMatched(requests) || dds_write(requests, &req) != DDS_RETCODE_OK)
      Say("error sending the request");
    if (late) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      replies = reply_reader();
    }
    Serve(replies, [&](void* sample) {
      const auto* resp = static_cast<const varnel_protocol_srv_dds__JogMove_Response_*>(sample);
      Say("reply " + std::to_string(resp->guid) + " " + std::to_string(resp->seq) + " " +
          std::to_string(resp->success) + " " + resp->message);
    });
  } else if (mode == "endpoints" && argc == 3) {
    const std::string service = argv[2];
    const std::string request_topic = "rq" + service + "Request";
    const std::string reply_topic = "rr" + service + "Reply";
    auto print = [&](const char* kind) {
      return [&, kind](void* sample, const dds_sample_info_t&) {
        const auto* ep = static_cast<const dds_builtintopic_endpoint_t*>(sample);
        if (ep->topic_name != request_topic && ep->topic_name != reply_topic) return;
        // participant, endpoint GUID, [user data]
        Say(std::string(kind) + " " + ep->topic_name + " " + Hex(ep->participant_key.v, 16) + " " +
            Hex(ep->key.v, 16) + " [" + UserData(ep->qos) + "]");
      };
    };
    dds_entity_t publications =
        dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, nullptr, nullptr);
    dds_entity_t subscriptions =
        dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSSUBSCRIPTION, nullptr, nullptr);
    if (publications < 0 || subscriptions < 0) {
      Say("error creating the built-in topic readers");
      return 1;
    }
    Say("ready");
    Serve({{publications, print("publication")}, {subscriptions, print("subscription")}});
  } else if (mode == "every" && argc == 5) {
    dds_entity_t in = Endpoint(participant, &armctl_test_msgs_msg_dds__EveryField__desc,
                               std::string("rt/") + argv[2], false);
    dds_entity_t echo = Endpoint(participant, &armctl_test_msgs_msg_dds__EveryField__desc,
                                 std::string("rt/") + argv[3], true);
    dds_entity_t own = Endpoint(participant, &armctl_test_msgs_msg_dds__EveryField__desc,
                                std::string("rt/") + argv[4], true);
    Say("ready");
    SendOwn(own);
    Serve(in, [&](void* sample) {
      SayDump("got", Dump(*static_cast<const EveryField*>(sample)));
      WaitMatched(echo);
      dds_write(echo, sample);
    });
  } else if (mode == "echo-every" && argc == 4) {
    dds_entity_t in = Endpoint(participant, &armctl_test_msgs_msg_dds__EveryField__desc,
                               std::string("rt/") + argv[2], false);
    dds_entity_t out = Endpoint(participant, &armctl_test_msgs_msg_dds__EveryField__desc,
                                std::string("rt/") + argv[3], true);
    Say("ready");
    Serve(in, [&](void* sample) {
      WaitMatched(out);
      dds_write(out, sample);
    });
  } else if (mode == "graph" && argc == 2) {
    dds_entity_t info = Endpoint(participant, &rmw_dds_common_msg_dds__ParticipantEntitiesInfo__desc,
                                 "ros_discovery_info", false, true);
    Say("ready");
    Serve(info, [&](void* sample) {
      const auto* p = static_cast<const rmw_dds_common_msg_dds__ParticipantEntitiesInfo_*>(sample);
      std::string line = "participant " + Hex(p->gid.data, 24);
      for (uint32_t i = 0; i < p->node_entities_info_seq._length; ++i) {
        const auto& n = p->node_entities_info_seq._buffer[i];
        line += " node " + std::string(n.node_namespace) + " " + n.node_name + " readers";
        for (uint32_t k = 0; k < n.reader_gid_seq._length; ++k)
          line += " " + Hex(n.reader_gid_seq._buffer[k].data, 24);
        line += " writers";
        for (uint32_t k = 0; k < n.writer_gid_seq._length; ++k)
          line += " " + Hex(n.writer_gid_seq._buffer[k].data, 24);
      }
      Say(line);
    });
  } else {
    std::fputs("ros_idl_peer: unknown mode or arguments\n", stderr);
    return 2;
  }
  dds_delete(participant);
  return 0;
}
