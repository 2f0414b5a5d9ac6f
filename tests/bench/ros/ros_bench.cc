// Round trips through our ROS layer beside raw Cyclone DDS, in one run:
//  - a service call (varnel_protocol/srv/JogMove) to the idlc-built peer in another process, by our
//    ServiceClient (reply delivered by the node's spinner thread) and by idlc's types on a bare
//    Cyclone writer and reader (same topics, same header, same payload);
//  - a topic ping-pong (armctl_test_msgs/msg/EveryField) through the peer's echo, by our publisher
//    and a subscription served by a wait set, and by idlc's types on a bare writer and reader.
//  - an action goal to its result (varnel_protocol/action/ArmTaskDecision): send goal, answer, get
//    result, through our action client to the simulated arm (sim_arm) in another process, whose task
//    ends at once; no raw counterpart, it compares with the service call above instead.
// Prints median, 90th and 99th percentiles in microseconds and the ratio ours / raw of the medians.
//
//   ros_bench [--iterations N]      (CYCLONEDDS_URI and ROS_DOMAIN_ID required: loopback only)

#include <armctl_test_msgs/msg/every_field.h>
#include <dds/dds.h>
#include <unistd.h>
#include <varnel_protocol/srv/jog_move.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "armclients/arm_task_decision_client.h"
#include "armctl_test_msgs/native/samples.h"
#include "core/thread.h"
#include "measure.h"
#include "peer_process.h"
#include "percentiles.h"
#include "ros/context.h"
#include "ros/node.h"
#include "ros/publisher.h"
#include "ros/service_client.h"
#include "ros/spinner.h"
#include "ros/subscription.h"
#include "ros/wait_set.h"

extern "C" {
#include "conformance.h"
}

namespace {

using Clock = std::chrono::steady_clock;

// Percentiles of one series of round trips, in microseconds.
struct Stats {
  double median = 0, p90 = 0, p99 = 0;
};

// The 50th, 90th and 99th percentiles of us through benchsupport::Percentile.
Stats Summarise(const std::vector<double>& us) {
  using benchsupport::Percentile;
  return {Percentile(us, 0.5), Percentile(us, 0.9), Percentile(us, 0.99)};
}

// Prints three lines: ours, then raw under a blank label so the columns line up, then the ratio of
// the medians, where a value above 1 means our layer is slower.
void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& raw) {
  const Stats o = Summarise(ours);
  const Stats r = Summarise(raw);
  std::printf("%-34s ours  median %8.1f us  p90 %8.1f  p99 %8.1f\n", what, o.median, o.p90, o.p99);
  std::printf("%-34s raw   median %8.1f us  p90 %8.1f  p99 %8.1f\n", "", r.median, r.p90, r.p99);
  std::printf("%-34s ratio ours/raw (median) %.2f\n", "", o.median / r.median);
}

// Reliable with up to 100 ms of blocking on write, keeping the last 10 samples; the caller owns
// the returned QoS and must delete it.
dds_qos_t* RawQos() {
  dds_qos_t* q = dds_create_qos();
  dds_qset_reliability(q, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
  dds_qset_history(q, DDS_HISTORY_KEEP_LAST, 10);
  return q;
}

// Creates the topic and then one writer or one reader on it with RawQos; the QoS object is deleted
// once the endpoint exists.
dds_entity_t RawEndpoint(dds_entity_t participant, const dds_topic_descriptor_t* desc,
                         const std::string& topic, bool writer) {
  const dds_entity_t t = dds_create_topic(participant, desc, topic.c_str(), nullptr, nullptr);
  dds_qos_t* q = RawQos();
  const dds_entity_t e =
      writer ? dds_create_writer(participant, t, q, nullptr) : dds_create_reader(participant, t, q, nullptr);
  dds_delete_qos(q);
  return e;
}

// Polls both matched statuses every 5 ms, 2000 times, so it gives up after about 10 s; true once
// the writer sees a reader and the reader sees a writer, each on the peer's side.
bool RawMatched(dds_entity_t writer, dds_entity_t reader) {
  for (int i = 0; i < 2000; ++i) {
    dds_publication_matched_status_t w;
    dds_subscription_matched_status_t r;
    dds_get_publication_matched_status(writer, &w);
    dds_get_subscription_matched_status(reader, &r);
    if (w.current_count > 0 && r.current_count > 0) return true;
    usleep(5000);
  }
  return false;
}

// Takes from `reader` until a sample satisfies `match`, waiting on `ws` up to 5 s per wait.
bool RawAwait(dds_entity_t ws, dds_entity_t reader, const std::function<bool(const void*)>& match) {
  for (;;) {
    void* samples[1] = {nullptr};
    dds_sample_info_t info;
    // Takes one sample at a time; the loaned sample is returned before the next take.
    const int n = dds_take(reader, samples, &info, 1, 1);
    if (n > 0) {
      // Samples without data and samples that do not match are dropped, and the loop takes again
      // before it waits.
      const bool done = info.valid_data && match(samples[0]);
      dds_return_loan(reader, samples, n);
      if (done) return true;
      continue;
    }
    // A timeout returns 0 and an error a negative value; either ends the wait as a failure.
    if (dds_waitset_wait(ws, nullptr, 0, DDS_SECS(5)) <= 0) return false;
  }
}

// Times JogMove calls through our ServiceClient against a raw request and reply on idlc's types,
// each against its own peer process so the two never share topics; ours_median receives our median
// for the action ratio in main.
bool Services(std::uint32_t domain, int n, double& ours_median) {
  // The process id keeps the service names apart from other runs on the same domain.
  const std::string service = "/bench_jog_" + std::to_string(getpid());
  const std::string raw_service = service + "_raw";
  PeerProcess peer(ARMCTL_IDL_PEER, {"serve-jog", service, "quiet"});
  PeerProcess raw_peer(ARMCTL_IDL_PEER, {"serve-jog", raw_service, "quiet"});
  // Each peer prints "ready" once it serves; any other first line aborts before anything is
  // measured.
  if (peer.ReadLine() != "ready" || raw_peer.ReadLine() != "ready") return false;

  // Ours: a client whose replies the node's spinner thread delivers.
  auto ctx = ros::Context::Create({.domain_id = domain, .arguments = {}});
  if (!ctx.ok()) return false;
  auto node = ros::Node::Create(*ctx, "bench_client");
  if (!node.ok()) return false;
  auto client =
      ros::ServiceClient::Create(*node, service, ROSIDL_GET_SRV_TYPE_SUPPORT(varnel_protocol, srv, JogMove));
  if (!client.ok()) return false;
  ros::Spinner spinner(*node);
  varnel_protocol__srv__JogMove_Request req{1, 2, 3, 4, 5, 6};
  ros::OwnedMessage resp((*client)->type().response());
  // One five-minute deadline covers every call of the run, not each call.
  auto [deadline, cancel] = core::Context::WithTimeout(core::Context::Background(), std::chrono::minutes(5));
  // Every call writes its reply into the same resp message.
  auto ours = [&] { return (*client)->Call(deadline, &req, resp.get()).ok(); };

  // Raw: idlc's types on a bare writer and reader, waiting on the calling thread.
  const dds_entity_t p = dds_create_participant(domain, nullptr, nullptr);
  // The topic names follow the ROS 2 service mapping on DDS, rq<name>Request and rr<name>Reply, so
  // the peer's service is reached without our layer.
  const dds_entity_t requests =
      RawEndpoint(p, &varnel_protocol_srv_dds__JogMove_Request__desc, "rq" + raw_service + "Request", true);
  const dds_entity_t replies =
      RawEndpoint(p, &varnel_protocol_srv_dds__JogMove_Response__desc, "rr" + raw_service + "Reply", false);
  const dds_entity_t ws = dds_create_waitset(p);
  // The read condition wakes the wait set whenever the reply reader holds a sample in any state.
  dds_waitset_attach(ws, dds_create_readcondition(replies, DDS_ANY_STATE), 0);
  // The writer's instance handle serves as the client guid of each request, and a reply counts
  // only when it carries this guid and the current seq.
  dds_instance_handle_t guid = 0;
  dds_get_instance_handle(requests, &guid);
  std::int64_t seq = 0;
  auto raw = [&] {
    // ++seq gives each request a new number starting at 1, so a late reply to an earlier request
    // is skipped by the match.
    varnel_protocol_srv_dds__JogMove_Request_ r{guid, ++seq, 1, 2, 3, 4, 5, 6};
    if (dds_write(requests, &r) != DDS_RETCODE_OK) return false;
    return RawAwait(ws, replies, [&](const void* s) {
      const auto* reply = static_cast<const varnel_protocol_srv_dds__JogMove_Response_*>(s);
      return reply->guid == guid && reply->seq == seq;
    });
  };

  std::vector<double> ours_us, raw_us;
  // Short-circuit: when the raw endpoints never match, nothing is measured and the run fails.
  const bool ok = RawMatched(requests, replies) && benchsupport::MeasurePair(n, ours, raw, ours_us, raw_us);
  // Deleting the participant also deletes its topics, writer, reader, wait set and read condition.
  dds_delete(p);
  if (ok) {
    Report("service call (JogMove)", ours_us, raw_us);
    ours_median = Summarise(ours_us).median;
  }
  return ok;
}

// idlc's form of one of our EveryField messages; it points into `m` and into `storage`.
struct RawEveryField {
  armctl_test_msgs_msg_dds__EveryField_ msg{};
  // The char pointers for the texts sequence, pointing at m's strings without copying them.
  std::vector<char*> texts;
  // Each bounded text in five bytes: at most four characters and a terminating zero.
  std::vector<std::array<char, 5>> bounded;
  // Points and poses converted field by field, since the ROS and idlc structs are different types.
  std::vector<geometry_msgs_msg_dds__Point_> points;
  std::vector<geometry_msgs_msg_dds__Pose_> poses;
};

// Fills r.msg from m. Strings and the primitive sequences point into m's own buffers, so m must
// outlive every write of r.msg; the other sequences point into r's vectors, which are fully filled
// before their data() is taken and must not grow afterwards.
void ToRaw(const armctl_test_msgs__msg__EveryField& m, RawEveryField& r) {
  auto& o = r.msg;
  o.flag = m.flag, o.octet_ = m.octet, o.letter = m.letter, o.single = m.single, o.precise = m.precise;
  o.i8 = m.i8, o.u8 = m.u8, o.i16 = m.i16, o.u16 = m.u16, o.i32 = m.i32, o.u32 = m.u32, o.i64 = m.i64,
  o.u64 = m.u64;
  o.text = m.text.data;
  // strncpy leaves the last byte untouched, and msg{} zeroed it, so short_text stays terminated
  // even when the source is longer.
  std::strncpy(o.short_text, m.short_text.data, sizeof(o.short_text) - 1);
  std::copy(std::begin(m.fixed_ints), std::end(m.fixed_ints), o.fixed_ints);
  for (int i = 0; i < 2; ++i) o.fixed_texts[i] = m.fixed_texts[i].data;
  auto pose = [](const geometry_msgs__msg__Pose& p) {
    return geometry_msgs_msg_dds__Pose_{{p.position.x, p.position.y, p.position.z},
                                        {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w}};
  };
  for (int i = 0; i < 2; ++i) o.fixed_poses[i] = pose(m.fixed_poses[i]);
  auto u32 = [](std::size_t n) { return static_cast<std::uint32_t>(n); };
  // Each sequence is {maximum, length, buffer, release}; release is false because the buffers
  // belong to m or r, not to Cyclone.
  o.doubles = {u32(m.doubles.size), u32(m.doubles.size), m.doubles.data, false};
  o.default_doubles = {u32(m.default_doubles.size), u32(m.default_doubles.size), m.default_doubles.data,
                       false};
  o.bools = {u32(m.bools.size), u32(m.bools.size), m.bools.data, false};
  o.octets = {u32(m.octets.size), u32(m.octets.size), m.octets.data, false};
  o.bounded_shorts = {u32(m.bounded_shorts.size), u32(m.bounded_shorts.size), m.bounded_shorts.data, false};
  for (std::size_t i = 0; i < m.texts.size; ++i) r.texts.push_back(m.texts.data[i].data);
  o.texts = {u32(r.texts.size()), u32(r.texts.size()), r.texts.data(), false};
  for (std::size_t i = 0; i < m.bounded_texts.size; ++i) {
    std::array<char, 5> s{};
    // Copies at most four bytes; the fifth stays zero from s{}.
    std::strncpy(s.data(), m.bounded_texts.data[i].data, 4);
    r.bounded.push_back(s);
  }
  o.bounded_texts = {u32(r.bounded.size()), u32(r.bounded.size()),
                     reinterpret_cast<char(*)[5]>(r.bounded.data()), false};
  for (std::size_t i = 0; i < m.points.size; ++i) {
    r.points.push_back({m.points.data[i].x, m.points.data[i].y, m.points.data[i].z});
  }
  o.points = {u32(r.points.size()), u32(r.points.size()), r.points.data(), false};
  for (std::size_t i = 0; i < m.bounded_poses.size; ++i) r.poses.push_back(pose(m.bounded_poses.data[i]));
  o.bounded_poses = {u32(r.poses.size()), u32(r.poses.size()), r.poses.data(), false};
  o.header.stamp.sec = m.header.stamp.sec;
  o.header.stamp.nanosec = m.header.stamp.nanosec;
  o.header.frame_id = m.header.frame_id.data;
}

// Times an EveryField ping-pong: ours publishes on the _in topic and counts echoes arriving on
// _out, raw writes and reads idlc samples on the rt/ topics of a second peer.
bool Topics(std::uint32_t domain, int n) {
  const std::string base = "bench_every_" + std::to_string(getpid());
  const auto* ts = ROSIDL_GET_MSG_TYPE_SUPPORT(armctl_test_msgs, msg, EveryField);
  auto* payload = armctl_test_msgs__msg__EveryField__create();
  rosidl_samples::FillC(payload, 1);
  PeerProcess peer(ARMCTL_IDL_PEER, {"echo-every", base + "_in", base + "_out"});
  PeerProcess raw_peer(ARMCTL_IDL_PEER, {"echo-every", base + "_raw_in", base + "_raw_out"});
  if (peer.ReadLine() != "ready" || raw_peer.ReadLine() != "ready") return false;

  // Ours: a publisher, and a subscription whose wait set runs on a thread of its own.
  auto ctx = ros::Context::Create({.domain_id = domain, .arguments = {}});
  if (!ctx.ok()) return false;
  auto node = ros::Node::Create(*ctx, "bench_topics");
  if (!node.ok()) return false;
  std::mutex mu;
  std::condition_variable cv;
  int received = 0;
  // Receives each echo; only the count in received is used.
  auto* back = armctl_test_msgs__msg__EveryField__create();
  auto sub = ros::Subscription::Create(*node, "/" + base + "_out", ts, ros::QoS::Default(),
                                       [&](ros::Subscription& s) {
                                         auto r = s.Take(back);
                                         if (!r.ok() || !*r) return;
                                         std::lock_guard lock(mu);
                                         ++received;
                                         cv.notify_all();
                                       });
  auto pub = ros::Publisher::Create(*node, "/" + base + "_in", ts);
  auto ws = ros::WaitSet::Create(*ctx);
  if (!sub.ok() || !pub.ok() || !ws.ok() || !(*ws)->AddSubscription(*sub).ok()) return false;
  auto [run_ctx, stop] = core::Context::WithCancel(core::Context::Background());
  // The wait set serves the subscription on its own thread until stop() cancels run_ctx.
  core::Thread runner([&, run_ctx = run_ctx] { (void)(*ws)->Run(run_ctx); });
  // received is read before publishing, so an echo that arrives while Publish is still running
  // counts; the wait lasts at most 5 s for the count to pass before.
  auto ours = [&] {
    std::unique_lock lock(mu);
    const int before = received;
    lock.unlock();
    if (!(*pub)->Publish(payload).ok()) return false;
    lock.lock();
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return received > before; });
  };

  // Raw: idlc's types on a bare writer and reader, waiting on the calling thread.
  const dds_entity_t p = dds_create_participant(domain, nullptr, nullptr);
  // rt/ is the ROS 2 topic prefix on DDS, so out writes to the raw peer's input and in reads its
  // echo.
  const dds_entity_t out =
      RawEndpoint(p, &armctl_test_msgs_msg_dds__EveryField__desc, "rt/" + base + "_raw_in", true);
  const dds_entity_t in =
      RawEndpoint(p, &armctl_test_msgs_msg_dds__EveryField__desc, "rt/" + base + "_raw_out", false);
  const dds_entity_t raw_ws = dds_create_waitset(p);
  dds_waitset_attach(raw_ws, dds_create_readcondition(in, DDS_ANY_STATE), 0);
  RawEveryField r;
  // The conversion is done once, outside the timed lambda, so raw writes do not pay for it.
  ToRaw(*payload, r);
  auto raw = [&] {
    if (dds_write(out, &r.msg) != DDS_RETCODE_OK) return false;
    // Any valid sample counts, since the topic names carry this run's pid and only the raw peer
    // writes on this one.
    return RawAwait(raw_ws, in, [](const void*) { return true; });
  };

  // Waits up to about 10 s, polling every 5 ms, for our publisher and subscription to match; the
  // loop does not fail when they never do, and the first ours round then fails after its 5 s wait.
  for (int i = 0; i < 2000 && ((*pub)->MatchedSubscriptions() == 0 || (*sub)->MatchedPublishers() == 0);
       ++i) {
    usleep(5000);
  }
  std::vector<double> ours_us, raw_us;
  const bool ok = RawMatched(out, in) && benchsupport::MeasurePair(n, ours, raw, ours_us, raw_us);
  // stop() cancels run_ctx so the wait set's Run returns before runner.Stop(); back is destroyed
  // only after the runner is stopped, since the callback takes into it.
  stop();
  runner.Stop();
  dds_delete(p);
  armctl_test_msgs__msg__EveryField__destroy(back);
  armctl_test_msgs__msg__EveryField__destroy(payload);
  if (ok) Report("topic round trip (EveryField)", ours_us, raw_us);
  return ok;
}

// Send goal to result through the typed action client; returns the median in microseconds, 0 on
// failure.
double Actions(std::uint32_t domain, int n) {
  // The pid-based prefix gives this run's sim_arm its own action names.
  const std::string prefix = "/bench_" + std::to_string(getpid());
  // A short result timeout keeps the arm's status array small, as with one task at a time.
  PeerProcess arm(ARMCTL_SIM_ARM, {"--quiet", "--end-with-stdin", "--state-interval", "0", "--name-prefix",
                                   prefix, "--task", "accept,run=0,stages=0", "--result-timeout", "200"});
  const auto ready = arm.ReadLine();
  // rfind at position 0 is a prefix test: the first line must start with "sim_arm ready", and an
  // empty read fails as well.
  if (!ready || ready->rfind("sim_arm ready", 0) != 0) return 0;

  auto ctx = ros::Context::Create({.domain_id = domain, .arguments = {}});
  if (!ctx.ok()) return 0;
  auto node = ros::Node::Create(*ctx, "bench_action_client");
  if (!node.ok()) return 0;
  // As in Services, a spinner thread runs the node while the calling thread waits in SendGoal and
  // GetResult.
  ros::Spinner spinner(*node);
  auto tasks = varnel_protocol_action::NewArmTaskDecisionClient(*node, prefix + "/varnelpro_action/arm_task");
  if (!tasks.ok()) return 0;
  auto [deadline, cancel] = core::Context::WithTimeout(core::Context::Background(), std::chrono::minutes(5));
  varnel_protocol_action::ArmTaskDecision_Goal goal;
  goal.TaskMode = 6;
  goal.CmdId = 3;
  auto once = [&] {
    auto sent = (*tasks)->SendGoal(deadline, goal);
    // A failed send and a goal the arm does not accept both fail the round.
    if (!sent.status.ok() || !sent.response->Accepted) return false;
    auto result = (*tasks)->GetResult(deadline, sent.goal_id);
    return result.ok() && result->Status == 4;  // succeeded
  };
  // Twenty untimed rounds before measuring; a failure in any of them aborts with 0.
  for (int i = 0; i < 20; ++i) {
    if (!once()) return 0;
  }
  std::vector<double> us;
  for (int i = 0; i < n; ++i) {
    // Each round is timed on the steady clock from sending the goal to receiving its result.
    const auto t0 = Clock::now();
    if (!once()) return 0;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const Stats s = Summarise(us);
  std::printf("%-34s ours  median %8.1f us  p90 %8.1f  p99 %8.1f\n", "action goal to result (ArmTask)",
              s.median, s.p90, s.p99);
  // The median goes back to main for the action/service ratio.
  return s.median;
}

}  // namespace

// Runs the service, topic and action benchmarks in that order and stops at the first failure with
// exit code 1; exit code 2 when the environment is not set.
int main(int argc, char** argv) {
  int iterations = 2000;
  for (int i = 1; i < argc; ++i) {
    // A value atoi cannot read gives 0 and is raised to 1; an --iterations at the end without a
    // value is ignored and the default 2000 stays.
    if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc)
      iterations = std::max(1, std::atoi(argv[++i]));
  }
  const char* uri = std::getenv("CYCLONEDDS_URI");
  // An empty CYCLONEDDS_URI counts as unset, while ROS_DOMAIN_ID only has to exist.
  if (uri == nullptr || *uri == '\0' || std::getenv("ROS_DOMAIN_ID") == nullptr) {
    std::fputs("ros_bench: CYCLONEDDS_URI (loopback configuration) and ROS_DOMAIN_ID must be set\n", stderr);
    return 2;
  }
  const std::uint32_t domain = ros::DomainIdFromEnvironment();
  std::printf("%d round trips each, loopback, peer in another process\n", iterations);
  double service_median = 0;
  if (!Services(domain, iterations, service_median)) {
    std::fputs("ros_bench: service round trips failed\n", stderr);
    return 1;
  }
  if (!Topics(domain, iterations)) {
    std::fputs("ros_bench: topic round trips failed\n", stderr);
    return 1;
  }
  const double action = Actions(domain, iterations);
  if (action <= 0) {
    std::fputs("ros_bench: action round trips failed\n", stderr);
    return 1;
  }
  // service_median stays 0 unless Services reported a median, so the division never runs on zero.
  if (service_median > 0) {
    std::printf("%-34s ratio action/service call (median) %.2f\n", "", action / service_median);
  }
  return 0;
}
