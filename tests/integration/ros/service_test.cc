// Service calls over real DDS on loopback: replies matched to concurrent calls by sequence number,
// cancellation that leaves the caller's memory alone, servers that answer late, never, or with
// something that is not a reply of the service's type, and calls made before the server exists.

#include <rosidl_runtime_c/string_functions.h>
#include <std_srvs/srv/set_bool.h>
#include <varnel_protocol/srv/jog_move.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "core/thread.h"
#include "ros/dds_endpoint.h"
#include "ros/names.h"
#include "ros/service_client.h"
#include "ros/service_codec.h"
#include "ros/service_server.h"
#include "ros/spinner.h"
#include "ros_fixture.h"

namespace {

using ros_test::Eventually;
using ros_test::Timeout;

// Each getter returns the generated C type support of one service, so the handlers below cast
// their void pointers to that package's plain C request and response structs.
const rosidl_service_type_support_t* SetBool() { return ROSIDL_GET_SRV_TYPE_SUPPORT(std_srvs, srv, SetBool); }
const rosidl_service_type_support_t* JogMove() {
  return ROSIDL_GET_SRV_TYPE_SUPPORT(varnel_protocol, srv, JogMove);
}

// A server and a client on nodes of their own contexts, each node spun by its own thread.
class Services : public ros_test::RosTest {
 protected:
  // Each node gets a context of its own, so server and client are separate participants on the
  // loopback domain. The service name is a leading slash plus a name from dds_env::Unique.
  void SetUp() override {
    RosTest::SetUp();
    server_node_ = NewNode(NewContext(), "server");
    client_node_ = NewNode(NewContext(), "client");
    service_ = "/" + dds_env::Unique("service");
  }
  // Spinners go first so that no spin thread runs a handler while client and server are released.
  // Several handlers capture the test body's locals by reference, and those are already destroyed
  // when TearDown runs.
  void TearDown() override {
    spinners_.clear();
    client_.reset();
    server_.reset();
  }

  // Each Spinner added here is kept until TearDown. A node passed twice gets two spinners.
  void Spin(const std::shared_ptr<ros::Node>& node) {
    spinners_.push_back(std::make_unique<ros::Spinner>(node));
  }

  // A failed creation is recorded with EXPECT, so the test goes on, and the caller gets nullptr.
  std::shared_ptr<ros::ServiceClient> Client(const rosidl_service_type_support_t* ts) {
    auto client = ros::ServiceClient::Create(client_node_, service_, ts);
    EXPECT_TRUE(client.ok()) << client.error().message();
    return client.ok() ? *client : nullptr;
  }
  std::shared_ptr<ros::ServiceServer> Server(const rosidl_service_type_support_t* ts,
                                             ros::ServiceServer::Handler h) {
    auto server = ros::ServiceServer::Create(server_node_, service_, ts, std::move(h));
    EXPECT_TRUE(server.ok()) << server.error().message();
    return server.ok() ? *server : nullptr;
  }

  std::shared_ptr<ros::Node> server_node_;
  std::shared_ptr<ros::Node> client_node_;
  std::string service_;
  std::shared_ptr<ros::ServiceServer> server_;
  std::shared_ptr<ros::ServiceClient> client_;
  std::vector<std::unique_ptr<ros::Spinner>> spinners_;
};

// JogMove: success is the sum of the joints, message names the first joint.
bool JogHandler(const ros::RequestId&, const void* request, void* response) {
  const auto* req = static_cast<const varnel_protocol__srv__JogMove_Request*>(request);
  auto* resp = static_cast<varnel_protocol__srv__JogMove_Response*>(response);
  // The sum lands in the integer success field. For the request {5, 0, 0, 0, 0, 1} it is 6, as the
  // test of a call made before the server exists expects.
  resp->success = req->joint1 + req->joint2 + req->joint3 + req->joint4 + req->joint5 + req->joint6;
  rosidl_runtime_c__String__assign(&resp->message, ("joint1=" + std::to_string(req->joint1)).c_str());
  // Returning true sends the filled response at once. The handlers below that return false answer
  // later through SendResponse with the RequestId they kept.
  return true;
}

TEST_F(Services, ACallGetsTheReplyToItsRequest) {
  server_ = Server(SetBool(), [](const ros::RequestId&, const void* request, void* response) {
    const bool data = static_cast<const std_srvs__srv__SetBool_Request*>(request)->data;
    auto* resp = static_cast<std_srvs__srv__SetBool_Response*>(response);
    resp->success = !data;
    rosidl_runtime_c__String__assign(&resp->message, data ? "locked" : "unlocked");
    return true;
  });
  client_ = Client(SetBool());
  Spin(server_node_);
  Spin(client_node_);

  // Both values go through the same client, so the second call also shows the first one left
  // nothing behind. true must give success false and "locked".
  for (bool data : {true, false}) {
    std_srvs__srv__SetBool_Request req{data};
    ros::OwnedMessage resp(client_->type().response());
    ros::ServiceInfo info;
    core::Status st = client_->Call(Timeout(std::chrono::seconds(10)), &req, resp.get(), &info);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(resp.as<std_srvs__srv__SetBool_Response>()->success, !data);
    EXPECT_STREQ(resp.as<std_srvs__srv__SetBool_Response>()->message.data, data ? "locked" : "unlocked");
    // The reply's request id names this client, as the server saw it.
    EXPECT_EQ(info.request_id.client, client_->client_id());
    EXPECT_GT(info.source_timestamp_ns, 0);
  }
}

TEST_F(Services, ConcurrentCallsOfTwoClientsEachGetTheirOwnReplyWhateverTheOrderOfAnswers) {
  // The server collects a batch of requests and answers them in reverse order, so that only
  // matching by client identity and sequence number can pair replies with calls.
  constexpr int kThreads = 6;
  constexpr int kCallsPerThread = 10;
  std::vector<ros::RequestId> held;
  std::vector<std::pair<int, int>> held_values;  // sum, joint1
  std::mutex mu;
  // The handler only records the id with the sum and joint1 the reply will need, and returns
  // false. Every answer comes from the answerer thread.
  server_ = Server(JogMove(), [&](const ros::RequestId& id, const void* request, void*) {
    const auto* req = static_cast<const varnel_protocol__srv__JogMove_Request*>(request);
    std::lock_guard lock(mu);
    held.push_back(id);
    held_values.emplace_back(
        req->joint1 + req->joint2 + req->joint3 + req->joint4 + req->joint5 + req->joint6, req->joint1);
    return false;
  });
  client_ = Client(JogMove());
  auto second = Client(JogMove());
  Spin(server_node_);
  Spin(client_node_);

  std::atomic<bool> stop{false};
  // Every 20 ms the thread swaps the batch out under the lock, so the handler can keep appending
  // while the batch is answered outside it.
  core::Thread answerer([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::vector<ros::RequestId> ids;
      std::vector<std::pair<int, int>> values;
      {
        std::lock_guard lock(mu);
        ids.swap(held);
        values.swap(held_values);
      }
      // The condition i-- > 0 tests and then decrements, so i runs from size-1 down to 0 without
      // unsigned wraparound, answering the batch newest first.
      for (std::size_t i = ids.size(); i-- > 0;) {
        ros::OwnedMessage resp(server_->type().response());
        resp.as<varnel_protocol__srv__JogMove_Response>()->success = values[i].first;
        rosidl_runtime_c__String__assign(&resp.as<varnel_protocol__srv__JogMove_Response>()->message,
                                         ("joint1=" + std::to_string(values[i].second)).c_str());
        ASSERT_TRUE(server_->SendResponse(ids[i], resp.get()).ok());
      }
    }
  });

  std::atomic<int> good{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      // Even threads share client_ and odd threads share second, so replies must be told apart by
      // both client id and sequence number.
      auto& client = t % 2 == 0 ? client_ : second;
      for (int i = 0; i < kCallsPerThread; ++i) {
        // Each joint1 is unique across all calls. For example t=3, i=7 gives 3007.
        const int joint1 = t * 1000 + i;
        // The other joints add 1+2+3+4 plus t, so the expected sum is joint1+10+t. For 3007 with
        // t=3 that is 3020.
        varnel_protocol__srv__JogMove_Request req{joint1, 1, 2, 3, 4, t};
        ros::OwnedMessage resp(client->type().response());
        core::Status st = client->Call(Timeout(std::chrono::seconds(20)), &req, resp.get());
        if (!st.ok()) {
          ADD_FAILURE() << st.message();
          // A failed call ends this thread's loop early, so the missing calls show up in the count
          // checked at the end.
          return;
        }
        const auto* r = resp.as<varnel_protocol__srv__JogMove_Response>();
        EXPECT_EQ(r->success, joint1 + 10 + t);
        EXPECT_EQ(std::string(r->message.data), "joint1=" + std::to_string(joint1));
        good++;
      }
    });
  }
  for (auto& c : callers) c.join();
  // stop is set only after every caller has joined, so every held request has been answered before
  // the answerer's loop is told to end.
  stop = true;
  answerer.Stop();
  EXPECT_EQ(good, kThreads * kCallsPerThread);
}

TEST_F(Services, ACancelledCallReturnsTheCancellationAndItsMemoryIsLeftAlone) {
  std::mutex mu;
  std::vector<ros::RequestId> unanswered;
  server_ = Server(JogMove(), [&](const ros::RequestId& id, const void*, void*) {
    std::lock_guard lock(mu);
    unanswered.push_back(id);
    return false;  // never, until the test answers late below
  });
  client_ = Client(JogMove());
  Spin(server_node_);
  Spin(client_node_);

  // The response comes from the C create function rather than from OwnedMessage, so the test keeps
  // this memory after the call and can check that the sentinel 4242 and "untouched" survive.
  auto* resp = varnel_protocol__srv__JogMove_Response__create();
  resp->success = 4242;
  rosidl_runtime_c__String__assign(&resp->message, "untouched");
  varnel_protocol__srv__JogMove_Request req{1, 2, 3, 4, 5, 6};
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  // The cancel waits until the server holds the request. The call is then certainly sent when it
  // ends, which is why sent must be true.
  std::thread canceller([&, cancel = cancel] {
    Eventually([&] {
      std::lock_guard lock(mu);
      return !unanswered.empty();
    });
    cancel();
  });
  bool sent = false;
  core::Status st = client_->Call(ctx, &req, resp, nullptr, &sent);
  canceller.join();
  EXPECT_EQ(st.code(), core::Code::kCanceled);
  EXPECT_EQ(st.message(), "context canceled");
  EXPECT_TRUE(sent);  // the server has it, whatever became of the call
  // An ended call sends nothing.
  st = client_->Call(ctx, &req, resp, nullptr, &sent);
  EXPECT_EQ(st.message(), "context canceled");
  EXPECT_FALSE(sent);

  // The server answers now, too late: the reply finds no call and the caller's memory stays as it was.
  ros::OwnedMessage late(server_->type().response());
  late.as<varnel_protocol__srv__JogMove_Response>()->success = 7;
  ASSERT_TRUE(server_->SendResponse(unanswered.at(0), late.get()).ok());
  // 200 ms gives the late reply time to reach the client before its memory is checked and
  // destroyed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(resp->success, 4242);
  EXPECT_STREQ(resp->message.data, "untouched");
  varnel_protocol__srv__JogMove_Response__destroy(resp);

  // The client goes on working.
  {
    std::lock_guard lock(mu);
    // Clearing the ids makes the answer thread pick the new call's id, not the one already
    // answered late.
    unanswered.clear();
  }
  std::thread answer([&] {
    ros::RequestId id;
    Eventually([&] {
      std::lock_guard lock(mu);
      if (unanswered.empty()) return false;
      id = unanswered[0];
      return true;
    });
    ros::OwnedMessage r(server_->type().response());
    r.as<varnel_protocol__srv__JogMove_Response>()->success = 8;
    EXPECT_TRUE(server_->SendResponse(id, r.get()).ok());
  });
  ros::OwnedMessage again(client_->type().response());
  st = client_->Call(Timeout(std::chrono::seconds(10)), &req, again.get());
  answer.join();
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(again.as<varnel_protocol__srv__JogMove_Response>()->success, 8);
}

TEST_F(Services, ALateAnswerWithinTheCallsTimeIsDelivered) {
  std::mutex mu;
  std::vector<ros::RequestId> ids;
  server_ = Server(JogMove(), [&](const ros::RequestId& id, const void*, void*) {
    std::lock_guard lock(mu);
    ids.push_back(id);
    return false;
  });
  client_ = Client(JogMove());
  Spin(server_node_);
  Spin(client_node_);
  std::thread late([&] {
    Eventually([&] {
      std::lock_guard lock(mu);
      return !ids.empty();
    });
    // The answer waits 300 ms after the server has the request. That is well inside the call's 10
    // s, so it must be delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ros::OwnedMessage r(server_->type().response());
    r.as<varnel_protocol__srv__JogMove_Response>()->success = 1;
    EXPECT_TRUE(server_->SendResponse(ids[0], r.get()).ok());
  });
  varnel_protocol__srv__JogMove_Request req{};
  ros::OwnedMessage resp(client_->type().response());
  core::Status st = client_->Call(Timeout(std::chrono::seconds(10)), &req, resp.get());
  late.join();
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(resp.as<varnel_protocol__srv__JogMove_Response>()->success, 1);
}

TEST_F(Services, WithoutAServerACallWaitsUntilItsContextEnds) {
  client_ = Client(SetBool());
  Spin(client_node_);
  EXPECT_FALSE(client_->IsServiceAvailable());
  std_srvs__srv__SetBool_Request req{true};
  ros::OwnedMessage resp(client_->type().response());
  const auto start = std::chrono::steady_clock::now();
  // sent starts true so that the check below shows Call itself set it to false.
  bool sent = true;
  core::Status st = client_->Call(Timeout(std::chrono::milliseconds(300)), &req, resp.get(), nullptr, &sent);
  EXPECT_EQ(st.code(), core::Code::kDeadlineExceeded);
  EXPECT_EQ(st.message(), "context deadline exceeded");
  // 5 s is far above the 300 ms deadline, so the check shows the call ends with its context and
  // not with some longer wait of its own.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(sent);  // nobody could have taken it
}

TEST_F(Services, CallEachKeepsSeveralRequestsInFlightAndAwaitsThemTogether) {
  // The server answers only once it holds five requests, and never the one with joint1 2: calls made
  // one after another would all wait in vain. Five is as many as the default services profile (keep
  // last 10) lets a client have in flight.
  constexpr int kHeld = 5;
  std::mutex mu;
  std::vector<std::pair<ros::RequestId, int>> held;  // with joint1
  server_ = Server(JogMove(), [&](const ros::RequestId& id, const void* request, void* response) {
    const int joint1 = static_cast<const varnel_protocol__srv__JogMove_Request*>(request)->joint1;
    std::lock_guard lock(mu);
    // Requests with joint1 5 and above go straight to JogHandler. Their joints {i, 0, 0, 0, 0, 1}
    // give success i+1.
    if (joint1 >= kHeld) return JogHandler(id, request, response);  // the later ones at once
    held.emplace_back(id, joint1);
    // The first requests below kHeld are held until five have come. Only then are they answered,
    // with joint1 times 10, so joint1 3 gets 30.
    if (held.size() < kHeld) return false;
    for (const auto& [to, n] : held) {
      if (n == 2) continue;
      ros::OwnedMessage r(server_->type().response());
      r.as<varnel_protocol__srv__JogMove_Response>()->success = n * 10;
      EXPECT_TRUE(server_->SendResponse(to, r.get()).ok());
    }
    return false;
  });
  client_ = Client(JogMove());
  Spin(server_node_);
  Spin(client_node_);

  // Many more than are in flight at a time: none is lost.
  constexpr int kCalls = 40;
  std::vector<varnel_protocol__srv__JogMove_Request> requests;
  std::vector<std::unique_ptr<ros::OwnedMessage>> responses;
  std::vector<const void*> request_ptrs;
  std::vector<void*> response_ptrs;
  // The reserve covers all kCalls pushes, so the vector never reallocates and the addresses kept
  // in request_ptrs stay valid.
  requests.reserve(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    requests.push_back({i, 0, 0, 0, 0, 1});
    request_ptrs.push_back(&requests.back());
    // Each OwnedMessage sits behind a unique_ptr so its address stays fixed while the responses
    // vector grows.
    responses.push_back(std::make_unique<ros::OwnedMessage>(client_->type().response()));
    response_ptrs.push_back(responses.back()->get());
  }
  std::vector<bool> sent;
  // CallEach returns one status per request, in request order, and fills sent alike. The shared 5
  // s context bounds the whole batch.
  const std::vector<core::Status> st =
      client_->CallEach(Timeout(std::chrono::seconds(5)), request_ptrs, response_ptrs, &sent);
  ASSERT_EQ(st.size(), static_cast<std::size_t>(kCalls));
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(sent[i]);
    // The request with joint1 2 is never answered. It ends only when the shared 5 s context runs
    // out, yet it was sent.
    if (i == 2) {
      EXPECT_EQ(st[i].message(), "context deadline exceeded");
      continue;
    }
    ASSERT_TRUE(st[i].ok()) << st[i].message();
    EXPECT_EQ(responses[i]->as<varnel_protocol__srv__JogMove_Response>()->success,
              i < kHeld ? i * 10 : i + 1);
  }
}

TEST_F(Services, ACallMadeBeforeTheServerExistsIsSentOnceTheServerIsMatched) {
  client_ = Client(JogMove());
  Spin(client_node_);
  // The server appears 300 ms after the call has begun waiting. server_ is written on this thread,
  // and starter is joined before server_ is used again.
  std::thread starter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_ = Server(JogMove(), JogHandler);
    Spin(server_node_);
  });
  varnel_protocol__srv__JogMove_Request req{5, 0, 0, 0, 0, 1};
  ros::OwnedMessage resp(client_->type().response());
  core::Status st = client_->Call(Timeout(std::chrono::seconds(10)), &req, resp.get());
  starter.join();
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(resp.as<varnel_protocol__srv__JogMove_Response>()->success, 6);
  EXPECT_STREQ(resp.as<varnel_protocol__srv__JogMove_Response>()->message.data, "joint1=5");
  EXPECT_TRUE(client_->IsServiceAvailable());
}

TEST_F(Services, AReplyThatIsNotAResponseOfTheServiceTypeFailsTheCall) {
  // A server made of bare endpoints: it answers with the right header and a body cut short.
  auto type = ros::ServiceType::FromTypeSupport(JogMove());
  ASSERT_TRUE(type.ok());
  const dds_entity_t participant = server_node_->context()->participant();
  // The fake server opens a raw reader and writer on the server node's participant, using the
  // request and reply topic names of service_ and the service profile. No ServiceServer checks
  // what it writes.
  auto requests = ros::detail::Reader::Create(participant, ros::names::RequestName(service_),
                                              type->request().dds_name(), ros::QoS::Services());
  auto replies = ros::detail::Writer::Create(participant, ros::names::ReplyName(service_),
                                             type->response().dds_name(), ros::QoS::Services());
  ASSERT_TRUE(requests.ok() && replies.ok());
  client_ = Client(JogMove());
  Spin(client_node_);

  std::thread fake([&] {
    // The lambda returns false until one request has been taken, so Eventually keeps polling for
    // up to 10 s and then answers exactly once.
    ASSERT_TRUE(Eventually([&] {
      auto got = (*requests)->Take();
      if (!got.ok() || !*got) return false;
      auto header = ros::DecodeServiceHeader((*got)->data.bytes());
      EXPECT_TRUE(header.ok());
      // The reply is 20 bytes at first: a 4-byte encapsulation header, the request's client id at
      // offsets 4 to 11 and its sequence at 12 to 19. A single body byte follows, and padding
      // brings the reply to 24 bytes.
      std::vector<std::uint8_t> reply(20, 0);
      reply[1] = 0x01;  // little-endian CDR
      std::memcpy(&reply[4], &header->client, 8);
      std::memcpy(&reply[12], &header->sequence, 8);
      reply.push_back(0x07);  // a lone byte where an int32 and a string belong
      reply.resize(24, 0);
      reply[3] = 3;
      // The reply is written only once the writer has matched a reader, so it goes out after the
      // client's reply reader is known.
      EXPECT_TRUE(Eventually([&] { return (*replies)->MatchedCount() > 0; }));
      EXPECT_TRUE((*replies)->Write(std::move(reply)).ok());
      return true;
    }));
  });
  varnel_protocol__srv__JogMove_Request req{};
  ros::OwnedMessage resp(client_->type().response());
  ros::ServiceInfo info;
  core::Status st = client_->Call(Timeout(std::chrono::seconds(10)), &req, resp.get(), &info);
  fake.join();
  EXPECT_EQ(st.message(), "invalid message type returned");
  // Even a failed call fills info with the request id the client sent.
  EXPECT_EQ(info.request_id.client, client_->client_id());
  // The bad reply is also logged, and the record names the service.
  EXPECT_TRUE(ros_test::LogContains("reply on " + service_));
}

TEST_F(Services, ShuttingTheContextDownEndsACallInProgress) {
  // The handler never answers, so the call below can end only when its context is shut down.
  server_ = Server(SetBool(), [](const ros::RequestId&, const void*, void*) { return false; });
  client_ = Client(SetBool());
  Spin(server_node_);
  Spin(client_node_);
  // Waiting for the service first means the call is sent to a matched server and is really in
  // progress when the shutdown comes.
  ASSERT_TRUE(client_->WaitForService(Timeout(std::chrono::seconds(10))).ok());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client_node_->context()->Shutdown();
  });
  std_srvs__srv__SetBool_Request req{true};
  ros::OwnedMessage resp(client_->type().response());
  // The Background context has no deadline or cancel, so only Shutdown of the client's ROS
  // context, after 200 ms, ends this call.
  core::Status st = client_->Call(core::Context::Background(), &req, resp.get());
  stopper.join();
  EXPECT_EQ(st.code(), core::Code::kFailedPrecondition);
  EXPECT_EQ(st.message(), "ROS context is shut down");
}

}  // namespace
