/*
 * Answers gRPC server reflection requests from a descriptor pool. Handle dispatches on the request
 * kind, and each file lookup ends in AnswerWithFile. AnswerWithFile walks the file and its imports
 * breadth first and records each name it sends in sent_, which all requests of the session share.
 * SerializeFile copies a descriptor from the pool when all its imports resolve, and otherwise
 * parses the compiled bytes from the CompiledFileSource. A failed lookup becomes an error inside
 * the response.
 */
#include "reflection/reflection.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <deque>

namespace reflection {

namespace {

using google::protobuf::FileDescriptor;

// Puts an error into the response in place of any answer; the code travels as the integer of the
// core::Code, NOT_FOUND unless one is given.
void SetError(v1::ServerReflectionResponse& resp, std::string message,
              core::Code code = core::Code::kNotFound) {
  auto* err = resp.mutable_error_response();
  err->set_error_code(static_cast<int>(code));
  err->set_error_message(std::move(message));
}

// Whether the pool holds a descriptor for every import of `file`. In the generated pool an import
// registered under no name stays without one.
bool ImportsResolve(const FileDescriptor& file) {
  // A null dependency is an import the pool could not resolve; one is enough to need the compiled
  // form.
  for (int i = 0; i < file.dependency_count(); ++i) {
    if (file.dependency(i) == nullptr) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> SerializeFile(const FileDescriptor& file, CompiledFileSource compiled) {
  google::protobuf::FileDescriptorProto proto;
  if (ImportsResolve(file)) {
    file.CopyTo(&proto);
  } else {
    // Copying would follow the missing import; the compiled form names it without it.
    const std::optional<std::string_view> bytes = compiled == nullptr ? std::nullopt : compiled(file.name());
    // The compiled bytes must parse and must name this very file; otherwise no descriptor is
    // given, as also happens when no source is set.
    if (!bytes.has_value() || !proto.ParseFromArray(bytes->data(), static_cast<int>(bytes->size())) ||
        proto.name() != file.name()) {
      return std::nullopt;
    }
  }
  // Runs on both paths, so a proto parsed from compiled bytes also gains JSON names.
  file.CopyJsonNameTo(&proto);
  return proto.SerializeAsString();
}

ReflectionSession::ReflectionSession(const google::protobuf::DescriptorPool* pool, std::vector<std::string> services,
                                     CompiledFileSource compiled)
    : pool_(pool), services_(std::move(services)), compiled_(compiled) {
  // Sorted once here, so list-services answers come in name order.
  std::sort(services_.begin(), services_.end());
}

void ReflectionSession::AnswerWithFile(const FileDescriptor& file, v1::ServerReflectionResponse& resp) {
  v1::FileDescriptorResponse out;
  // Breadth first over imports: for a.proto importing b.proto, which imports c.proto, a first call
  // sends a, b and c, and a second call sends only a, since b and c are already in sent_.
  std::deque<const FileDescriptor*> queue{&file};
  bool first = true;
  while (!queue.empty()) {
    const FileDescriptor* current = queue.front();
    queue.pop_front();
    // The requested file is sent even if it is already in sent_; a file queued twice through two
    // importers is skipped the second time.
    if (!first && sent_.count(current->name()) != 0) continue;
    std::optional<std::string> bytes = SerializeFile(*current, compiled_);
    if (!bytes.has_value()) {
      // Only a failure of the requested file becomes an error response, and nothing collected so
      // far is sent.
      if (first) {
        SetError(resp, "file descriptor unavailable: " + current->name(), core::Code::kInternal);
        return;
      }
      // A dependency that cannot be serialized is left out, and so are the imports reached only
      // through it.
      continue;
    }
    first = false;
    sent_.insert(current->name());
    out.add_file_descriptor_proto(std::move(*bytes));
    for (int i = 0; i < current->dependency_count(); ++i) {
      // Unresolved imports are null and never queued.
      if (const FileDescriptor* dependency = current->dependency(i)) queue.push_back(dependency);
    }
  }
  *resp.mutable_file_descriptor_response() = std::move(out);
}

core::Result<v1::ServerReflectionResponse> ReflectionSession::Handle(const v1::ServerReflectionRequest& request) {
  v1::ServerReflectionResponse resp;
  resp.set_valid_host(request.host());
  *resp.mutable_original_request() = request;

  switch (request.message_request_case()) {
    case v1::ServerReflectionRequest::kFileByFilename: {
      const FileDescriptor* file = pool_->FindFileByName(request.file_by_filename());
      if (file == nullptr) {
        SetError(resp, "file not found: " + request.file_by_filename());
      } else {
        AnswerWithFile(*file, resp);
      }
      break;
    }
    case v1::ServerReflectionRequest::kFileContainingSymbol: {
      const FileDescriptor* file = pool_->FindFileContainingSymbol(request.file_containing_symbol());
      if (file == nullptr) {
        SetError(resp, "symbol not found: " + request.file_containing_symbol());
      } else {
        AnswerWithFile(*file, resp);
      }
      break;
    }
    case v1::ServerReflectionRequest::kFileContainingExtension: {
      const auto& ext = request.file_containing_extension();
      const auto* type = pool_->FindMessageTypeByName(ext.containing_type());
      const auto* field = type == nullptr ? nullptr : pool_->FindExtensionByNumber(type, ext.extension_number());
      if (field == nullptr) {
        SetError(resp, "extension not found: " + ext.containing_type() + " " +
                           std::to_string(ext.extension_number()));
      } else {
        // The answer is the file that declares the extension, which may differ from the file of
        // the extended type.
        AnswerWithFile(*field->file(), resp);
      }
      break;
    }
    case v1::ServerReflectionRequest::kAllExtensionNumbersOfType: {
      const auto* type = pool_->FindMessageTypeByName(request.all_extension_numbers_of_type());
      if (type == nullptr) {
        SetError(resp, "type not found: " + request.all_extension_numbers_of_type());
      } else {
        std::vector<const google::protobuf::FieldDescriptor*> extensions;
        pool_->FindAllExtensions(type, &extensions);
        auto* out = resp.mutable_all_extension_numbers_response();
        out->set_base_type_name(type->full_name());
        std::vector<int> numbers;
        for (const auto* f : extensions) numbers.push_back(f->number());
        // Sorted so the answer does not depend on the order in which the pool lists extensions.
        std::sort(numbers.begin(), numbers.end());
        for (int n : numbers) out->add_extension_number(n);
      }
      break;
    }
    case v1::ServerReflectionRequest::kListServices: {
      auto* out = resp.mutable_list_services_response();
      for (const auto& name : services_) out->add_service()->set_name(name);
      break;
    }
    case v1::ServerReflectionRequest::MESSAGE_REQUEST_NOT_SET:
      // No response is built here; the Result carries only the error.
      return core::Error::Status(core::Code::kInvalidArgument, "invalid MessageRequest: <nil>");
  }
  return resp;
}

}  // namespace reflection
