// Conformance with ROS 2's conventions on DDS, checked against a peer that does not share our
// encoder: ros_idl_peer, built from hand-written IDL in the ROS 2 form by Cyclone's own idlc, in a
// process of its own (so samples also cross the network path, fragmented when large).

#include <armctl_test_msgs/msg/every_field.h>
#include <rosidl_runtime_c/primitives_sequence_functions.h>
#include <rosidl_runtime_c/string_functions.h>
#include <varnel_protocol/srv/jog_move.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "armctl_test_msgs/native/samples.h"
#include "dump.h"
#include "peer_process.h"
#include "ros/publisher.h"
#include "ros/service_client.h"
#include "ros/service_server.h"
#include "ros/spinner.h"
#include "ros/subscription.h"
#include "ros_fixture.h"

namespace {

using ros_test::Eventually;
using ros_test::Timeout;

const rosidl_service_type_support_t* JogMove() {
  return ROSIDL_GET_SRV_TYPE_SUPPORT(varnel_protocol, srv, JogMove);
}

class Conformance : public ros_test::RosTest {
 protected:
  // Our JogMove server on `service` (success = joint1 * joint6, message "product") called by the
  // peer started with `peer_args`: the peer's reply line, or its error line.
  std::optional<std::string> PeerCallsOurServer(const std::string& service,
                                                ros::ServiceServer::Options options,
                                                const std::vector<std::string>& peer_args) {
    auto node = NewNode(NewContext(), "conformance_server");
    auto server = ros::ServiceServer::Create(
        node, service, JogMove(),
        [](const ros::RequestId&, const void* request, void* response) {
          const auto* req = static_cast<const varnel_protocol__srv__JogMove_Request*>(request);
          auto* resp = static_cast<varnel_protocol__srv__JogMove_Response*>(response);
          resp->success = req->joint1 * req->joint6;
          rosidl_runtime_c__String__assign(&resp->message, "product");
          return true;
        },
        options);
    if (!server.ok()) {
      ADD_FAILURE() << server.error().message();
      return std::nullopt;
    }
    ros::Spinner spinner(node);
    PeerProcess peer(ARMCTL_IDL_PEER, peer_args);
    if (peer.ReadLine() != "ready") {
      ADD_FAILURE() << "the peer did not start";
      return std::nullopt;
    }
    return peer.WaitFor(
        [](const std::string& l) { return l.rfind("reply ", 0) == 0 || l.rfind("error", 0) == 0; });
  }
};

const rosidl_message_type_support_t* EveryFieldType() {
  return ROSIDL_GET_MSG_TYPE_SUPPORT(armctl_test_msgs, msg, EveryField);
}

void Text(dump::Builder& b, const rosidl_runtime_c__String& s) { b.Text(s.data, s.size); }

std::string Dump(const armctl_test_msgs__msg__EveryField& m) {
  dump::Builder b;
  b.Field("flag"), b.Int(m.flag);
  b.Field("octet"), b.Int(m.octet);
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
  b.Field("text"), Text(b, m.text);
  b.Field("short_text"), Text(b, m.short_text);
  b.Field("fixed_ints");
  for (int v : m.fixed_ints) b.Int(v);
  b.Field("fixed_texts");
  for (const auto& s : m.fixed_texts) Text(b, s);
  b.Field("fixed_poses");
  for (const auto& p : m.fixed_poses) dump::PoseOf(b, p);
  b.Field("doubles");
  for (std::size_t i = 0; i < m.doubles.size; ++i) b.Real(m.doubles.data[i]);
  b.Field("default_doubles");
  for (std::size_t i = 0; i < m.default_doubles.size; ++i) b.Real(m.default_doubles.data[i]);
  b.Field("bools");
  for (std::size_t i = 0; i < m.bools.size; ++i) b.Int(m.bools.data[i]);
  b.Field("octets");
  for (std::size_t i = 0; i < m.octets.size; ++i) b.Int(m.octets.data[i]);
  b.Field("bounded_shorts");
  for (std::size_t i = 0; i < m.bounded_shorts.size; ++i) b.Int(m.bounded_shorts.data[i]);
  b.Field("texts");
  for (std::size_t i = 0; i < m.texts.size; ++i) Text(b, m.texts.data[i]);
  b.Field("bounded_texts");
  for (std::size_t i = 0; i < m.bounded_texts.size; ++i) Text(b, m.bounded_texts.data[i]);
  b.Field("points");
  for (std::size_t i = 0; i < m.points.size; ++i) dump::PointOf(b, m.points.data[i]);
  b.Field("bounded_poses");
  for (std::size_t i = 0; i < m.bounded_poses.size; ++i) dump::PoseOf(b, m.bounded_poses.data[i]);
  b.Field("header");
  b.Int(m.header.stamp.sec), b.UInt(m.header.stamp.nanosec);
  Text(b, m.header.frame_id);
  return b.str();
}

std::string Hex(const ros::Gid& gid) {
  std::string out;
  char buf[3];
  for (std::uint8_t c : gid) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

TEST_F(Conformance, OurClientCallsAServerBuiltFromIdlcTypes) {
  const std::string service = "/" + dds_env::Unique("jog_move_service");
  PeerProcess peer(ARMCTL_IDL_PEER, {"serve-jog", service});
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peer.ReadLine(), "ready");

  auto node = NewNode(NewContext(), "conformance_client");
  auto client = ros::ServiceClient::Create(node, service, JogMove());
  ASSERT_TRUE(client.ok()) << client.error().message();
  ros::Spinner spinner(node);

  std::mutex mu;
  std::set<std::string> sent;
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      varnel_protocol__srv__JogMove_Request req{-1000000 * t, 2, -3, 4, -5, 70000 + t};
      ros::OwnedMessage resp((*client)->type().response());
      core::Status st = (*client)->Call(Timeout(std::chrono::seconds(20)), &req, resp.get());
      ASSERT_TRUE(st.ok()) << st.message();
      const int sum = req.joint1 + req.joint2 + req.joint3 + req.joint4 + req.joint5 + req.joint6;
      EXPECT_EQ(resp.as<varnel_protocol__srv__JogMove_Response>()->success, sum);
      EXPECT_EQ(std::string(resp.as<varnel_protocol__srv__JogMove_Response>()->message.data),
                "sum=" + std::to_string(sum));
      std::lock_guard lock(mu);
      std::ostringstream joints;
      joints << req.joint1 << "," << req.joint2 << "," << req.joint3 << "," << req.joint4 << "," << req.joint5
             << "," << req.joint6;
      sent.insert(joints.str());
    });
  }
  for (auto& c : callers) c.join();

  // What the peer decoded from our requests, by its own code.
  std::set<std::string> served;
  std::set<std::string> sequences;
  for (int i = 0; i < 3; ++i) {
    auto line = peer.WaitFor([](const std::string& l) { return l.rfind("served ", 0) == 0; });
    ASSERT_TRUE(line);
    std::istringstream in(*line);
    std::string word, seq, joints;
    in >> word >> seq >> word >> joints;
    served.insert(joints);
    sequences.insert(seq);
  }
  EXPECT_EQ(served, sent);
  EXPECT_EQ(sequences, (std::set<std::string>{"1", "2", "3"}));
}

TEST_F(Conformance, AClientBuiltFromIdlcTypesCallsOurServer) {
  const std::string service = "/" + dds_env::Unique("jog_move_service");
  auto reply = PeerCallsOurServer(service, {}, {"call-jog", service, "-7", "0", "0", "0", "0", "6"});
  ASSERT_TRUE(reply);
  // The request header comes back unchanged: 0x1122334455667788 and 42.
  EXPECT_EQ(*reply, "reply 1234605616436508552 42 -42 product");
}

// The bytes of an id as ROS 2's Cyclone middleware prints them: 16 dot-separated bytes in hex
// without leading zeros, the first right-aligned in two places. Empty when the text is not of that
// form.
std::string IdBytes(const std::string& text) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  for (std::string f; std::getline(in, f, '.');) fields.push_back(f);
  if (fields.size() != 16 || fields[0].size() != 2) return "";
  std::string hex;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string f = fields[i];
    if (i == 0 && f[0] == ' ') f = f.substr(1);
    const bool lower_hex =
        !f.empty() && f.size() <= 2 && f.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!lower_hex || (f.size() == 2 && f[0] == '0')) return "";
    hex += (f.size() == 1 ? "0" : "") + f;
  }
  return hex;
}

TEST_F(Conformance, ClientsAndServersNameThemselvesInTheUserDataOfBothTheirEndpoints) {
  const std::string service = "/" + dds_env::Unique("identified");
  PeerProcess peer(ARMCTL_IDL_PEER, {"endpoints", service});
  ASSERT_EQ(peer.ReadLine(), "ready");
  auto ctx = NewContext();
  auto node = NewNode(ctx, "identified");
  auto client = ros::ServiceClient::Create(node, service, JogMove());
  auto server = ros::ServiceServer::Create(node, service, JogMove(), nullptr);
  ASSERT_TRUE(client.ok() && server.ok());

  // As the peer's discovery announces them: kind and topic -> participant, user data.
  std::map<std::string, std::pair<std::string, std::string>> seen;
  for (int i = 0; i < 4; ++i) {
    auto line = peer.ReadLine();
    ASSERT_TRUE(line);
    std::istringstream in(*line);
    std::string kind, topic, participant, guid;
    in >> kind >> topic >> participant >> guid;
    const std::size_t open = line->find(" [");
    ASSERT_TRUE(open != std::string::npos && line->back() == ']') << *line;
    seen[kind + " " + topic] = {participant, line->substr(open + 2, line->size() - open - 3)};
  }
  const std::string request = "rq" + service + "Request";
  const std::string reply = "rr" + service + "Reply";
  const std::string client_data = "clientid=" + (*client)->identity() + ";";
  const std::string service_data = "serviceid=" + (*server)->identity() + ";";
  EXPECT_EQ(seen["publication " + request].second, client_data);
  EXPECT_EQ(seen["subscription " + reply].second, client_data);
  EXPECT_EQ(seen["subscription " + request].second, service_data);
  EXPECT_EQ(seen["publication " + reply].second, service_data);

  // The id: the participant's GUID prefix, then the count of the clients and services its context
  // has made, big endian.
  const std::string participant = seen["publication " + request].first;
  EXPECT_EQ(participant, Hex(ctx->gid()).substr(0, 32));
  EXPECT_EQ(IdBytes((*client)->identity()), participant.substr(0, 24) + "00000001") << (*client)->identity();
  EXPECT_EQ(IdBytes((*server)->identity()), participant.substr(0, 24) + "00000002") << (*server)->identity();
}

TEST_F(Conformance, OurServerWaitsForTheReplyReaderOfTheCallingClient) {
  // The peer's participant holds two clients with ids; the second makes its reply reader only after
  // its request is out, while the first one's reader is long there. A reader of the caller's
  // participant is not enough: the reply must wait for the second client's own reader.
  const std::string service = "/" + dds_env::Unique("late_reader");
  ros::ServiceServer::Options options;
  options.reply_match_timeout = std::chrono::seconds(10);  // the wait is under test, not its bound
  auto reply = PeerCallsOurServer(service, options, {"call-jog-late", service, "3", "0", "0", "0", "0", "5"});
  ASSERT_TRUE(reply) << "the late reader never got its reply";
  EXPECT_EQ(*reply, "reply 1234605616436508552 42 15 product");
}

TEST_F(Conformance, ACallRightAfterItsClientIsMadeIsAnsweredByAServerThatWaitsForItsReader) {
  // The peer answers as ROS 2's Cyclone middleware does: only once its reply writer has matched the
  // reader of the client that the request's writer names. It says whose reader it found.
  const std::string service = "/" + dds_env::Unique("by_id");
  PeerProcess peer(ARMCTL_IDL_PEER, {"serve-jog-by-id", service});
  ASSERT_EQ(peer.ReadLine(), "ready");

  auto node = NewNode(NewContext(), "eager_client");
  ros::Spinner spinner(node);
  auto client = ros::ServiceClient::Create(node, service, JogMove());
  ASSERT_TRUE(client.ok()) << client.error().message();
  varnel_protocol__srv__JogMove_Request req{1, 2, 3, 4, 5, 6};
  ros::OwnedMessage resp((*client)->type().response());
  core::Status st = (*client)->Call(Timeout(std::chrono::seconds(20)), &req, resp.get());
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(resp.as<varnel_protocol__srv__JogMove_Response>()->success, 21);
  auto served = peer.WaitFor([](const std::string& l) { return l.rfind("served ", 0) == 0; });
  ASSERT_TRUE(served);
  EXPECT_EQ(*served, "served 1 joints 1,2,3,4,5,6 to clientid=" + (*client)->identity() + ";");
}

TEST_F(Conformance, MessagesOfEveryMemberKindMeanTheSameToIdlcsCode) {
  const std::string in = dds_env::Unique("every_in");
  const std::string echo = dds_env::Unique("every_echo");
  const std::string own = dds_env::Unique("every_own");
  auto ctx = NewContext();
  auto node = NewNode(ctx, "conformance_topics");
  auto pub = ros::Publisher::Create(node, "/" + in, EveryFieldType());
  auto echoed = ros::Subscription::Create(node, "/" + echo, EveryFieldType());
  auto theirs = ros::Subscription::Create(node, "/" + own, EveryFieldType());
  ASSERT_TRUE(pub.ok() && echoed.ok() && theirs.ok());

  PeerProcess peer(ARMCTL_IDL_PEER, {"every", in, echo, own});
  ASSERT_EQ(peer.ReadLine(), "ready");

  // The peer's own message, as our decoder reads it.
  auto own_dump = peer.ReadBlock("own");
  ASSERT_TRUE(own_dump);
  ros::OwnedMessage got((*theirs)->type());
  ASSERT_TRUE(Eventually([&] {
    auto r = (*theirs)->Take(got.get());
    return r.ok() && *r;
  }));
  EXPECT_EQ(Dump(*got.as<armctl_test_msgs__msg__EveryField>()), *own_dump);

  // Ours, as the peer's decoder reads them, and back through its encoder. The last one is large
  // enough to travel in fragments.
  ASSERT_TRUE(Eventually([&] { return (*pub)->MatchedSubscriptions() == 1; }));
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE("variant " + std::to_string(v));
    ros::OwnedMessage msg((*pub)->type());
    auto* m = msg.as<armctl_test_msgs__msg__EveryField>();
    rosidl_samples::FillC(m, v < 3 ? v : 2);
    if (v == 3) {
      rosidl_runtime_c__double__Sequence__fini(&m->doubles);
      rosidl_runtime_c__double__Sequence__init(&m->doubles, 12000);
      for (std::size_t i = 0; i < m->doubles.size; ++i) m->doubles.data[i] = static_cast<double>(i) / 7;
    }
    ASSERT_TRUE((*pub)->Publish(m).ok());
    auto peer_dump = peer.ReadBlock("got");
    ASSERT_TRUE(peer_dump);
    EXPECT_EQ(*peer_dump, Dump(*m));

    ros::OwnedMessage back((*echoed)->type());
    ASSERT_TRUE(Eventually([&] {
      auto r = (*echoed)->Take(back.get());
      return r.ok() && *r;
    }));
    EXPECT_EQ(Dump(*back.as<armctl_test_msgs__msg__EveryField>()), Dump(*m));
  }
}

TEST_F(Conformance, NodesAndTheirEndpointsAreAnnouncedOnRosDiscoveryInfo) {
  auto ctx = NewContext();
  auto node = NewNode(ctx, "announced");
  auto other = ros::Node::Create(ctx, "second", "/robot");
  ASSERT_TRUE(other.ok());
  const std::string name = "/" + dds_env::Unique("graph");
  auto pub = ros::Publisher::Create(node, name, EveryFieldType());
  auto sub = ros::Subscription::Create(node, name, EveryFieldType());
  auto client = ros::ServiceClient::Create(node, name, JogMove());
  ASSERT_TRUE(pub.ok() && sub.ok() && client.ok());

  std::set<std::string> readers = {Hex((*sub)->gid())};
  std::set<std::string> writers = {Hex((*pub)->gid())};
  PeerProcess peer(ARMCTL_IDL_PEER, {"graph"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  const std::string participant = "participant " + Hex(ctx->gid());
  auto line = peer.WaitFor([&](const std::string& l) { return l.rfind(participant, 0) == 0; });
  ASSERT_TRUE(line) << "no announcement of " << participant;
  EXPECT_NE(line->find(" node /robot second readers writers"), std::string::npos) << *line;

  // The node's part: its readers (subscription, client's reply reader) and writers (publisher,
  // client's request writer).
  const std::size_t at = line->find(" node / announced readers ");
  ASSERT_NE(at, std::string::npos) << *line;
  std::istringstream in(line->substr(at + std::string(" node / announced readers ").size()));
  std::set<std::string> seen_readers, seen_writers;
  std::string word;
  bool writing = false;
  while (in >> word && word != "node") {
    if (word == "writers") {
      writing = true;
    } else {
      (writing ? seen_writers : seen_readers).insert(word);
    }
  }
  EXPECT_EQ(seen_readers.size(), 2u);
  EXPECT_EQ(seen_writers.size(), 2u);
  for (const auto& r : readers) EXPECT_TRUE(seen_readers.count(r)) << r;
  for (const auto& w : writers) EXPECT_TRUE(seen_writers.count(w)) << w;
  EXPECT_EQ(Hex(ctx->gid()).substr(32), std::string(16, '0'));  // a 16-byte GUID padded to 24

  // Leaving the graph is announced too.
  pub->reset();
  ASSERT_TRUE(peer.WaitFor([&](const std::string& l) {
    return l.rfind(participant, 0) == 0 && l.find(*writers.begin()) == std::string::npos;
  }));
}

}  // namespace
