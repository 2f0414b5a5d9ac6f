#pragma once

// Internal: DDS readers and writers of encoded samples, the building blocks of publishers,
// subscriptions, service clients and servers. Each owns its topic entity, so closing one never
// disturbs another endpoint on the same topic.

#include <dds/dds.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/status.h"
#include "ros/qos.h"
#include "ros/raw_sertype.h"

namespace ros {

// The identity of a DDS entity in ROS 2 graph terms: its 16-byte GUID padded with zeros to 24.
using Gid = std::array<std::uint8_t, 24>;

namespace detail {

core::Error DdsError(const std::string& what, dds_return_t rc);

// Counts changes of an endpoint's matches, so that a waiter can re-check its condition only when
// something changed. Notified from Cyclone's listener thread.
class MatchSignal {
 public:
  void Notify();
  std::uint64_t generation() const { return generation_.load(); }
  // Waits until `ready()` holds, re-checking after every change; the error of `ctx` or `also` if
  // either ends first, or a DeadlineExceeded error at `until`.
  core::Status WaitUntil(const core::ContextPtr& ctx, const std::function<bool()>& ready,
                         std::optional<core::Clock::time_point> until = std::nullopt,
                         const core::ContextPtr& also = nullptr);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<std::uint64_t> generation_{0};
};

Gid GidOf(dds_entity_t entity);

// A remote endpoint matched with one of ours: its participant (instance handle) and its user data.
struct MatchedEndpoint {
  dds_instance_handle_t participant = 0;
  std::string user_data;
};

// Base of Reader and Writer: topic, endpoint, match signal, and the instance handles of the
// participants of the matched remote endpoints.
class Endpoint {
 public:
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;
  virtual ~Endpoint() { Close(); }

  // Deletes the DDS entities; later operations fail with FailedPrecondition. Idempotent.
  void Close();

  dds_entity_t entity() const { return entity_; }
  const std::string& topic_name() const { return topic_name_; }
  Gid gid() const { return gid_; }
  dds_instance_handle_t instance_handle() const { return instance_handle_; }
  MatchSignal& matches() { return *matches_; }
  // The remote endpoints matched with this one.
  std::vector<MatchedEndpoint> Matched() const;
  // Participants (instance handles) of the remote endpoints matched with this one.
  std::vector<dds_instance_handle_t> MatchedParticipants() const;
  std::size_t MatchedCount() const;

 protected:
  Endpoint() = default;
  // Creates the topic and the reader or writer, with a listener that notifies `signal` (or a signal
  // of the endpoint's own) of match changes; `user_data`, when not empty, goes into its QoS.
  core::Status Open(dds_entity_t participant, const std::string& topic, const std::string& type,
                    const QoS& qos, bool is_writer, std::shared_ptr<MatchSignal> signal,
                    const std::string& user_data);

  dds_entity_t topic_ = 0;
  dds_entity_t entity_ = 0;
  const ddsi_sertype* sertype_ = nullptr;
  std::string topic_name_;
  Gid gid_{};
  dds_instance_handle_t instance_handle_ = 0;
  bool is_writer_ = false;
  // Outlives the entities: Cyclone's listener holds a pointer to it until the entity is deleted.
  std::shared_ptr<MatchSignal> matches_;
  mutable std::mutex close_mu_;
};

class Writer : public Endpoint {
 public:
  static core::Result<std::unique_ptr<Writer>> Create(dds_entity_t participant, const std::string& topic,
                                                      const std::string& type, const QoS& qos,
                                                      std::shared_ptr<MatchSignal> signal = nullptr,
                                                      const std::string& user_data = {});
  // Writes one encoded sample (MessageType::Encode's output).
  core::Status Write(std::vector<std::uint8_t>&& bytes);
};

// A received sample: its bytes and DDS sample information.
struct Received {
  SerdataRef data;
  dds_sample_info_t info{};
};

class Reader : public Endpoint {
 public:
  static core::Result<std::unique_ptr<Reader>> Create(dds_entity_t participant, const std::string& topic,
                                                      const std::string& type, const QoS& qos,
                                                      std::shared_ptr<MatchSignal> signal = nullptr,
                                                      const std::string& user_data = {});
  ~Reader() override;

  // The oldest sample with data, or none. Instance notifications (a writer gone) are skipped.
  core::Result<std::optional<Received>> Take();
  // Marks every unread sample as read, so that the read condition stops triggering for samples a
  // callback chose to leave; they stay in the history for a later Take().
  void MarkAllRead();
  // Triggers while unread samples are present.
  dds_entity_t condition() const { return condition_; }
  // A matched writer, by its instance handle (a sample's publication handle); none when unknown.
  std::optional<MatchedEndpoint> MatchedWriter(dds_instance_handle_t publication) const;

 private:
  dds_entity_t condition_ = 0;
};

}  // namespace detail
}  // namespace ros
