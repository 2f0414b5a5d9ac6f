#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "grpc/reflection/v1/reflection.pb.h"

namespace google::protobuf {
class DescriptorPool;
class FileDescriptor;
}  // namespace google::protobuf

namespace reflection {

namespace v1 = ::grpc::reflection::v1;

// The compiled descriptor of a file by its path (see schemas::CompiledFile).
using CompiledFileSource = std::optional<std::string_view> (*)(std::string_view path);

// The serialized FileDescriptorProto of `file`, JSON names included (a plain
// copy of a descriptor leaves them out, and clients rely on them). A file may
// import a path under which nothing is registered; the pool then holds no
// descriptor for that import and cannot copy the file, so it is taken from
// `compiled` instead, its import list as written. Nothing when `compiled` does
// not know such a file.
std::optional<std::string> SerializeFile(const google::protobuf::FileDescriptor& file,
                                         CompiledFileSource compiled);

// Answers the requests of one reflection stream. Files come from `pool`;
// `services` are the services the server lists. A file's dependencies are sent
// only once per stream, the requested file itself every time; an import that
// names no registered file is left out (a lookup of it finds nothing).
class ReflectionSession {
 public:
  ReflectionSession(const google::protobuf::DescriptorPool* pool, std::vector<std::string> services,
                    CompiledFileSource compiled);

  // An error (INVALID_ARGUMENT) only for a request without any question; it
  // ends the stream. Lookups that fail are answered with an error response.
  core::Result<v1::ServerReflectionResponse> Handle(const v1::ServerReflectionRequest& request);

 private:
  // Fills `resp` with the file and its unsent dependencies, or with an error when the file itself
  // cannot be described.
  void AnswerWithFile(const google::protobuf::FileDescriptor& file, v1::ServerReflectionResponse& resp);

  const google::protobuf::DescriptorPool* pool_;
  std::vector<std::string> services_;
  CompiledFileSource compiled_;
  std::set<std::string> sent_;
};

}  // namespace reflection
