#include "reflection/reflection.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <deque>

namespace reflection {

namespace {

using google::protobuf::FileDescriptor;

constexpr int kNotFound = 5;  // gRPC NOT_FOUND

void SetError(v1::ServerReflectionResponse& resp, std::string message) {
  auto* err = resp.mutable_error_response();
  err->set_error_code(kNotFound);
  err->set_error_message(std::move(message));
}

}  // namespace

std::string SerializeFile(const FileDescriptor& file) {
  google::protobuf::FileDescriptorProto proto;
  file.CopyTo(&proto);
  file.CopyJsonNameTo(&proto);
  return proto.SerializeAsString();
}

ReflectionSession::ReflectionSession(const google::protobuf::DescriptorPool* pool, std::vector<std::string> services)
    : pool_(pool), services_(std::move(services)) {
  std::sort(services_.begin(), services_.end());
}

void ReflectionSession::AddFileWithDependencies(const FileDescriptor& file, v1::FileDescriptorResponse& out) {
  std::deque<const FileDescriptor*> queue{&file};
  bool first = true;
  while (!queue.empty()) {
    const FileDescriptor* current = queue.front();
    queue.pop_front();
    const bool fresh = sent_.insert(current->name()).second;
    if (!first && !fresh) continue;
    first = false;
    out.add_file_descriptor_proto(SerializeFile(*current));
    for (int i = 0; i < current->dependency_count(); ++i) queue.push_back(current->dependency(i));
  }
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
        AddFileWithDependencies(*file, *resp.mutable_file_descriptor_response());
      }
      break;
    }
    case v1::ServerReflectionRequest::kFileContainingSymbol: {
      const FileDescriptor* file = pool_->FindFileContainingSymbol(request.file_containing_symbol());
      if (file == nullptr) {
        SetError(resp, "symbol not found: " + request.file_containing_symbol());
      } else {
        AddFileWithDependencies(*file, *resp.mutable_file_descriptor_response());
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
        AddFileWithDependencies(*field->file(), *resp.mutable_file_descriptor_response());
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
      return core::Error::Status(core::Code::kInvalidArgument, "invalid MessageRequest: <nil>");
  }
  return resp;
}

}  // namespace reflection
