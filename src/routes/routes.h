#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/status.h"
#include "routes/pattern.h"

namespace google::protobuf {
class FileDescriptor;
class MethodDescriptor;
}  // namespace google::protobuf

namespace routes {

// One HTTP route of a service method, from its google.api.http rule.
struct Route {
  std::string http_method;  // "GET", "POST", ... as the rule names it
  std::string path_template;
  std::string body;
  // The gRPC method path, "/package.Service/Method".
  std::string full_method;
  Pattern pattern;
  // The request fields bound from the path or the body, which query parameters do not set. Present
  // only where the request is read from the query string (see QueryFieldFilter).
  std::optional<std::set<std::string>> query_filter;
};

// The query field filter of a method's rule: present when the rule has no body or a body other
// than "*", the method does not stream from the client, and the request has a field that neither
// the path nor the body binds. It then holds the bound field paths.
std::optional<std::set<std::string>> QueryFieldFilter(const google::protobuf::MethodDescriptor& method,
                                                      const std::string& body);

// The routes of every method with an HTTP rule in `file`, service by service and method by method in
// declaration order. Fails with the pattern compiler's error at the first template it refuses.
core::Result<std::vector<Route>> FileRoutes(const google::protobuf::FileDescriptor& file);

}  // namespace routes
