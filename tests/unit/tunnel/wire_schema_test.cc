/*
 * Checks that the generated descriptors of the tunnel protocol file give the expected wire layout:
 * the package and imports, each message's fields in declaration order with their number, name,
 * oneof and repetition, the revision enum values and the service's two methods, both streaming
 * both ways. Fields turns a descriptor into strings so each message compares as one vector with a
 * readable diff. A second test checks that metadata conversion to the proto form and back keeps
 * key case, value order and keys with no values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grpctunnel/v1/tunnel.grpc.pb.h"
#include "grpctunnel/v1/tunnel.pb.h"
#include "schemas/schemas.h"
#include "tunnel/metadata_proto.h"

namespace {

using google::protobuf::DescriptorPool;

// Returns an empty list for an unknown type, so the comparison fails with a diff instead of a null
// dereference. Lines follow declaration order, not field number: field 2 in oneof frame gives "2
// new_stream oneof frame", and a map field such as md shows as "repeated" because protobuf maps
// are repeated entry messages.
std::vector<std::string> Fields(const char* message) {
  const auto* d = DescriptorPool::generated_pool()->FindMessageTypeByName(message);
  std::vector<std::string> out;
  if (d == nullptr) return out;
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    std::string s = std::to_string(f->number()) + " " + f->name();
    if (f->containing_oneof() != nullptr) s += " oneof " + f->containing_oneof()->name();
    if (f->is_repeated()) s += " repeated";
    out.push_back(s);
  }
  return out;
}

TEST(TunnelSchema, FramesAsDeclared) {
  // Registration has to return an empty result before any descriptor lookup here.
  ASSERT_TRUE(schemas::RegisterAll().empty());
  const auto* file = DescriptorPool::generated_pool()->FindFileByName("grpctunnel/v1/tunnel.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "grpctunnel.v1");
  // Both the import count and the import order are fixed.
  ASSERT_EQ(file->dependency_count(), 2);
  EXPECT_EQ(file->dependency(0)->name(), "google/protobuf/empty.proto");
  EXPECT_EQ(file->dependency(1)->name(), "google/rpc/status.proto");

  EXPECT_EQ(
      Fields("grpctunnel.v1.ClientToServer"),
      (std::vector<std::string>{"1 stream_id", "2 new_stream oneof frame", "3 request_message oneof frame",
                                "4 more_request_data oneof frame", "5 half_close oneof frame",
                                "6 cancel oneof frame", "7 window_update oneof frame"}));
  // settings is declared first in the oneof.
  EXPECT_EQ(
      Fields("grpctunnel.v1.ServerToClient"),
      (std::vector<std::string>{"1 stream_id", "6 settings oneof frame", "2 response_headers oneof frame",
                                "3 response_message oneof frame", "4 more_response_data oneof frame",
                                "5 close_stream oneof frame", "7 window_update oneof frame"}));
  // Settings is the only message here with a repeated scalar field.
  EXPECT_EQ(Fields("grpctunnel.v1.Settings"),
            (std::vector<std::string>{"1 supported_protocol_revisions repeated", "2 initial_window_size"}));
  EXPECT_EQ(Fields("grpctunnel.v1.NewStream"),
            (std::vector<std::string>{"1 method_name", "2 request_headers", "3 initial_window_size",
                                      "4 protocol_revision"}));
  EXPECT_EQ(Fields("grpctunnel.v1.MessageData"), (std::vector<std::string>{"1 size", "2 data"}));
  EXPECT_EQ(Fields("grpctunnel.v1.CloseStream"),
            (std::vector<std::string>{"1 response_trailers", "2 status"}));
  EXPECT_EQ(Fields("grpctunnel.v1.Metadata"), (std::vector<std::string>{"1 md repeated"}));
  EXPECT_EQ(Fields("grpctunnel.v1.Metadata.Values"), (std::vector<std::string>{"1 val repeated"}));
  // MdEntry is the entry message protobuf makes for the map field md, with key and value numbered
  // 1 and 2.
  EXPECT_EQ(Fields("grpctunnel.v1.Metadata.MdEntry"), (std::vector<std::string>{"1 key", "2 value"}));

  const auto* rev = DescriptorPool::generated_pool()->FindEnumTypeByName("grpctunnel.v1.ProtocolRevision");
  ASSERT_NE(rev, nullptr);
  EXPECT_EQ(rev->FindValueByNumber(0)->name(), "REVISION_ZERO");
  EXPECT_EQ(rev->FindValueByNumber(1)->name(), "REVISION_ONE");

  const auto* svc = DescriptorPool::generated_pool()->FindServiceByName("grpctunnel.v1.TunnelService");
  ASSERT_NE(svc, nullptr);
  ASSERT_EQ(svc->method_count(), 2);
  // Both methods must be bidirectional streams, since the tunnel carries frames both ways on one
  // call.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(svc->method(i)->client_streaming());
    EXPECT_TRUE(svc->method(i)->server_streaming());
  }
  EXPECT_EQ(svc->method(0)->name(), "OpenTunnel");
  EXPECT_EQ(svc->method(1)->name(), "OpenReverseTunnel");
  // In the reverse direction the serving side sends ServerToClient frames as the call's requests
  // and gets ClientToServer frames back.
  EXPECT_EQ(svc->method(1)->input_type()->full_name(), "grpctunnel.v1.ServerToClient");
  EXPECT_EQ(svc->method(1)->output_type()->full_name(), "grpctunnel.v1.ClientToServer");
}

TEST(TunnelSchema, MetadataKeepsKeysAndValueOrder) {
  // The key "empty" has no values and must still survive the round trip.
  const rpc::Metadata md{{"Mixed-Case", {"b", "a"}}, {"empty", {}}, {"x", {"1"}}};
  grpctunnel::v1::Metadata proto;
  grpctunnel::ToProto(md, &proto);
  // Value order within a key is kept as given, "b" before "a", not sorted.
  EXPECT_EQ(proto.md().at("Mixed-Case").val(0), "b");
  EXPECT_EQ(grpctunnel::FromProto(proto), md);
}

}  // namespace
