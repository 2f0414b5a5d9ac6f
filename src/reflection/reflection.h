#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/status.h"
#include "grpc/reflection/v1/reflection.pb.h"

namespace google::protobuf {
class DescriptorPool;
class FileDescriptor;
}  // namespace google::protobuf

namespace reflection {

namespace v1 = ::grpc::reflection::v1;

// The serialized FileDescriptorProto of `file`, JSON names included (a plain
// copy of a descriptor leaves them out, and clients rely on them).
std::string SerializeFile(const google::protobuf::FileDescriptor& file);

// Answers the requests of one reflection stream. Files come from `pool`;
// `services` are the services the server lists. A file's dependencies are sent
// only once per stream, the requested file itself every time.
class ReflectionSession {
 public:
  ReflectionSession(const google::protobuf::DescriptorPool* pool, std::vector<std::string> services);

  // An error (INVALID_ARGUMENT) only for a request without any question; it
  // ends the stream. Lookups that fail are answered with an error response.
  core::Result<v1::ServerReflectionResponse> Handle(const v1::ServerReflectionRequest& request);

 private:
  void AddFileWithDependencies(const google::protobuf::FileDescriptor& file, v1::FileDescriptorResponse& out);

  const google::protobuf::DescriptorPool* pool_;
  std::vector<std::string> services_;
  std::set<std::string> sent_;
};

}  // namespace reflection
