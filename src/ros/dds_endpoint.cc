/*
 * Wraps Cyclone DDS readers and writers that carry already serialised samples, together with their
 * match notifications and error mapping. Endpoint::Open creates a topic with a raw sertype and a
 * reader or writer whose match listener bumps a MatchSignal; WaitUntil blocks on that signal.
 * Writer and Reader are built only through their Create functions, which call Open. Each operation
 * that uses the entity handle takes close_mu_, so Close cannot delete an entity while it is in
 * use, and a zero handle means closed.
 */
#include "ros/dds_endpoint.h"

#include <cstring>

namespace ros::detail {

namespace {

// The listener argument is the endpoint's MatchSignal, which may be shared by several endpoints,
// so a match change on any of them wakes every waiter.
void OnPublicationMatched(dds_entity_t, const dds_publication_matched_status_t, void* arg) {
  static_cast<MatchSignal*>(arg)->Notify();
}

void OnSubscriptionMatched(dds_entity_t, const dds_subscription_matched_status_t, void* arg) {
  static_cast<MatchSignal*>(arg)->Notify();
}

core::Error Closed() { return core::Error::Status(core::Code::kFailedPrecondition, "endpoint is closed"); }

// Takes over `ep` (may be null).
std::optional<MatchedEndpoint> Describe(dds_builtintopic_endpoint_t* ep) {
  if (ep == nullptr) return std::nullopt;
  MatchedEndpoint out{ep->participant_instance_handle, {}};
  void* data = nullptr;
  std::size_t size = 0;
  if (ep->qos != nullptr && dds_qget_userdata(ep->qos, &data, &size) && data != nullptr) {
    out.user_data.assign(static_cast<const char*>(data), size);
  }
  // The user-data buffer and the endpoint description are released here whether or not user data
  // was present, so callers free neither.
  dds_free(data);
  dds_builtintopic_free_endpoint(ep);
  return out;
}

}  // namespace

core::Error DdsError(const std::string& what, dds_return_t rc) {
  core::Code code = core::Code::kInternal;
  // Return codes without a closer match, unknown ones included, stay kInternal. The message always
  // carries Cyclone's text for the code.
  switch (rc) {
    case DDS_RETCODE_BAD_PARAMETER:
      code = core::Code::kInvalidArgument;
      break;
    case DDS_RETCODE_ALREADY_DELETED:
    case DDS_RETCODE_PRECONDITION_NOT_MET:
    case DDS_RETCODE_INCONSISTENT_POLICY:
    case DDS_RETCODE_ILLEGAL_OPERATION:
      code = core::Code::kFailedPrecondition;
      break;
    case DDS_RETCODE_OUT_OF_RESOURCES:
      code = core::Code::kResourceExhausted;
      break;
    case DDS_RETCODE_TIMEOUT:
      code = core::Code::kDeadlineExceeded;
      break;
    default:
      break;
  }
  return core::Error::Status(code, what + ": " + dds_strretcode(rc));
}

void MatchSignal::Notify() {
  {
    std::lock_guard lock(mu_);
    // The counter changes under mu_ so that a waiter which has checked its predicate under the
    // same lock, and is about to sleep, cannot miss this notification.
    generation_.fetch_add(1);
  }
  cv_.notify_all();
}

core::Status MatchSignal::WaitUntil(const core::ContextPtr& ctx, const std::function<bool()>& ready,
                                    std::optional<core::Clock::time_point> until,
                                    const core::ContextPtr& also) {
  // The end of either context also wakes the wait. Taking mu_ first keeps that wake from slipping
  // in between a waiter's predicate check and its sleep.
  auto notify = [this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  };
  core::Registration wake = ctx->OnDone(notify);
  core::Registration wake_also = also ? also->OnDone(notify) : core::Registration();
  for (;;) {
    // The generation is read before ready() runs. A match that lands after ready() saw the old
    // state then shows up as a changed generation, and the wait returns at once instead of
    // sleeping.
    const std::uint64_t seen = generation_.load();
    if (ready()) return {};
    std::unique_lock lock(mu_);
    auto changed = [&] { return generation_.load() != seen || ctx->Done() || (also && also->Done()); };
    if (until) {
      // wait_until returns the predicate's value, so false here means the deadline passed with
      // nothing changed.
      if (!cv_.wait_until(lock, *until, changed)) {
        return core::Error::Status(core::Code::kDeadlineExceeded, "no match in time");
      }
    } else {
      cv_.wait(lock, changed);
    }
    // A finished context ends the wait with its error; otherwise the loop goes round and calls
    // ready() again.
    if (auto err = ctx->Err()) return *err;
    if (also) {
      if (auto err = also->Err()) return *err;
    }
  }
}

Gid GidOf(dds_entity_t entity) {
  Gid gid{};
  dds_guid_t guid;
  // When the guid cannot be read, the gid stays all zero.
  if (dds_get_guid(entity, &guid) == DDS_RETCODE_OK) std::memcpy(gid.data(), guid.v, sizeof(guid.v));
  return gid;
}

core::Status Endpoint::Open(dds_entity_t participant, const std::string& topic, const std::string& type,
                            const QoS& qos, bool is_writer, std::shared_ptr<MatchSignal> signal,
                            const std::string& user_data) {
  is_writer_ = is_writer;
  // A caller may pass one signal for several endpoints; otherwise each endpoint gets its own. The
  // endpoint holds a reference to it, so the listener argument lives as long as the endpoint.
  matches_ = signal ? std::move(signal) : std::make_shared<MatchSignal>();
  topic_name_ = topic;
  ddsi_sertype* sertype = NewRawSertype(type);
  // Topic QoS stays at the default: topics of one name share it within a participant, and endpoints
  // with different QoS on one topic must not conflict there.
  topic_ = dds_create_topic_sertype(participant, topic.c_str(), &sertype, nullptr, nullptr, nullptr);
  if (topic_ < 0) {
    // The topic did not take over the sertype on failure, so it is freed here.
    FreeRawSertype(sertype);
    return DdsError("creating topic " + topic, topic_);
  }
  sertype_ = sertype;  // possibly an equal one the domain already knew

  DdsQos q = ToDds(qos);
  if (!user_data.empty()) dds_qset_userdata(q.get(), user_data.data(), user_data.size());
  dds_listener_t* listener = dds_create_listener(matches_.get());
  if (is_writer) {
    dds_lset_publication_matched(listener, OnPublicationMatched);
    entity_ = dds_create_writer(participant, topic_, q.get(), listener);
  } else {
    dds_lset_subscription_matched(listener, OnSubscriptionMatched);
    entity_ = dds_create_reader(participant, topic_, q.get(), listener);
  }
  // The listener only serves as a template that the reader or writer copies, so it can be deleted
  // right away.
  dds_delete_listener(listener);
  if (entity_ < 0) {
    const dds_return_t rc = entity_;
    // Zeroing both handles after the cleanup keeps Close from deleting them again.
    entity_ = 0;
    dds_delete(topic_);
    topic_ = 0;
    return DdsError(std::string(is_writer ? "creating writer on " : "creating reader on ") + topic, rc);
  }
  gid_ = GidOf(entity_);
  dds_get_instance_handle(entity_, &instance_handle_);
  return {};
}

void Endpoint::Close() {
  std::lock_guard lock(close_mu_);
  // Repeated calls do nothing more, since both handles end as 0. The entity is deleted before its
  // topic.
  if (entity_ != 0) dds_delete(entity_);
  if (topic_ != 0) dds_delete(topic_);
  entity_ = 0;
  topic_ = 0;
}

std::size_t Endpoint::MatchedCount() const {
  std::lock_guard lock(close_mu_);
  if (entity_ == 0) return 0;
  // A null buffer of size 0 asks only for the count; a failure counts as 0.
  const dds_return_t n = is_writer_ ? dds_get_matched_subscriptions(entity_, nullptr, 0)
                                    : dds_get_matched_publications(entity_, nullptr, 0);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::vector<MatchedEndpoint> Endpoint::Matched() const {
  std::lock_guard lock(close_mu_);
  std::vector<MatchedEndpoint> out;
  if (entity_ == 0) return out;
  // Starts with room for 16 handles. When the return value shows more matches than fit, the buffer
  // grows to that count and the call repeats, because matches may change between calls. For
  // example, with 20 matches the first call returns 20, the buffer grows to 20 and the second call
  // fits. A smaller result shrinks the buffer to the true count.
  std::vector<dds_instance_handle_t> handles(16);
  for (;;) {
    const dds_return_t n = is_writer_ ? dds_get_matched_subscriptions(entity_, handles.data(), handles.size())
                                      : dds_get_matched_publications(entity_, handles.data(), handles.size());
    if (n < 0) return out;
    if (static_cast<std::size_t>(n) <= handles.size()) {
      handles.resize(static_cast<std::size_t>(n));
      break;
    }
    handles.resize(static_cast<std::size_t>(n));
  }
  for (dds_instance_handle_t h : handles) {
    // None when unmatched meanwhile.
    auto ep = Describe(is_writer_ ? dds_get_matched_subscription_data(entity_, h)
                                  : dds_get_matched_publication_data(entity_, h));
    if (ep) out.push_back(std::move(*ep));
  }
  return out;
}

std::vector<dds_instance_handle_t> Endpoint::MatchedParticipants() const {
  std::vector<dds_instance_handle_t> out;
  // Holds one entry per matched endpoint, so a participant with several matching endpoints appears
  // more than once.
  for (const MatchedEndpoint& ep : Matched()) out.push_back(ep.participant);
  return out;
}

core::Result<std::unique_ptr<Writer>> Writer::Create(dds_entity_t participant, const std::string& topic,
                                                     const std::string& type, const QoS& qos,
                                                     std::shared_ptr<MatchSignal> signal,
                                                     const std::string& user_data) {
  std::unique_ptr<Writer> w(new Writer());
  if (auto st = w->Open(participant, topic, type, qos, true, std::move(signal), user_data); !st.ok()) {
    return st.error();
  }
  return w;
}

core::Status Writer::Write(std::vector<std::uint8_t>&& bytes) {
  std::lock_guard lock(close_mu_);
  if (entity_ == 0) return Closed();
  // dds_writecdr takes over the reference.
  const dds_return_t rc = dds_writecdr(entity_, NewRawSerdata(sertype_, std::move(bytes)));
  if (rc != DDS_RETCODE_OK) return DdsError("writing on " + topic_name_, rc);
  return {};
}

core::Result<std::unique_ptr<Reader>> Reader::Create(dds_entity_t participant, const std::string& topic,
                                                     const std::string& type, const QoS& qos,
                                                     std::shared_ptr<MatchSignal> signal,
                                                     const std::string& user_data) {
  std::unique_ptr<Reader> r(new Reader());
  if (auto st = r->Open(participant, topic, type, qos, false, std::move(signal), user_data); !st.ok()) {
    return st.error();
  }
  // The condition triggers while any sample is still unread, whatever its view or instance state.
  // MarkAllRead clears it without taking the samples.
  r->condition_ = dds_create_readcondition(
      r->entity_, DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE | DDS_ANY_INSTANCE_STATE);
  if (r->condition_ < 0) return DdsError("creating read condition on " + topic, r->condition_);
  return r;
}

Reader::~Reader() { Close(); }

core::Result<std::optional<Received>> Reader::Take() {
  std::lock_guard lock(close_mu_);
  if (entity_ == 0) return Closed();
  for (;;) {
    ddsi_serdata* data = nullptr;
    Received r;
    // Takes one sample per call. Samples without valid data, such as those that only report an
    // instance state change, are dropped and the loop takes the next one, so the result is either
    // real data or none.
    const dds_return_t n = dds_takecdr(entity_, &data, 1, &r.info, DDS_ANY_STATE);
    if (n < 0) return DdsError("taking from " + topic_name_, n);
    if (n == 0) return std::optional<Received>();
    r.data = SerdataRef(data);
    if (r.info.valid_data) return std::optional<Received>(std::move(r));
  }
}

void Reader::MarkAllRead() {
  std::lock_guard lock(close_mu_);
  if (entity_ == 0) return;
  ddsi_serdata* data[16];
  dds_sample_info_t info[16];
  for (;;) {
    // Reading rather than taking moves unread samples to the read state, so they stay in the
    // reader but no longer trigger the read condition. Each returned serdata reference is released
    // at once, and a batch shorter than 16 means none were left.
    const dds_return_t n = dds_readcdr(entity_, data, 16, info, DDS_NOT_READ_SAMPLE_STATE);
    if (n <= 0) return;
    for (dds_return_t i = 0; i < n; ++i) ddsi_serdata_unref(data[i]);
    if (n < 16) return;
  }
}

std::optional<MatchedEndpoint> Reader::MatchedWriter(dds_instance_handle_t publication) const {
  std::lock_guard lock(close_mu_);
  if (entity_ == 0) return std::nullopt;
  // Returns none when the reader is closed or when the handle no longer names a matched writer.
  return Describe(dds_get_matched_publication_data(entity_, publication));
}

}  // namespace ros::detail
