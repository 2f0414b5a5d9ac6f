/*
 * Derives the HTTP routes of a proto file's service methods from their google.api.http options.
 * FileRoutes reads each method's rule and compiles its template through CompileTemplate.
 * QueryFieldFilter then decides which request fields the query string may not set.
 */
#include "routes/routes.h"

#include <google/protobuf/descriptor.h>

#include "google/api/annotations.pb.h"

namespace routes {
namespace {

// The verb and template of a rule; an empty verb for a rule without a pattern.
std::pair<std::string, std::string> VerbAndTemplate(const google::api::HttpRule& rule) {
  // A custom rule supplies its verb in its kind. A rule with no pattern yields an empty verb,
  // which FileRoutes skips.
  switch (rule.pattern_case()) {
    case google::api::HttpRule::kGet:
      return {"GET", rule.get()};
    case google::api::HttpRule::kPut:
      return {"PUT", rule.put()};
    case google::api::HttpRule::kPost:
      return {"POST", rule.post()};
    case google::api::HttpRule::kDelete:
      return {"DELETE", rule.delete_()};
    case google::api::HttpRule::kPatch:
      return {"PATCH", rule.patch()};
    case google::api::HttpRule::kCustom:
      return {rule.custom().kind(), rule.custom().path()};
    case google::api::HttpRule::PATTERN_NOT_SET:
      break;
  }
  return {};
}

}  // namespace

std::optional<std::set<std::string>> QueryFieldFilter(const google::protobuf::MethodDescriptor& method,
                                                      const std::string& body) {
  // A body of "*" binds the whole request, and a client-streaming method has no single request to
  // read from a query.
  if (body == "*" || method.client_streaming()) return std::nullopt;
  // Literal templates bind no field; a body that names a field binds that one.
  std::set<std::string> bound;
  if (!body.empty()) bound.insert(body);
  const google::protobuf::Descriptor* request = method.input_type();
  for (int i = 0; i < request->field_count(); ++i) {
    // One unbound field is enough for the query string to matter. A request with no fields, or
    // whose only field is the body field, gives no filter.
    if (bound.count(request->field(i)->name()) == 0) return bound;
  }
  return std::nullopt;
}

core::Result<std::vector<Route>> FileRoutes(const google::protobuf::FileDescriptor& file) {
  std::vector<Route> out;
  for (int s = 0; s < file.service_count(); ++s) {
    const google::protobuf::ServiceDescriptor* service = file.service(s);
    for (int m = 0; m < service->method_count(); ++m) {
      const google::protobuf::MethodDescriptor* method = service->method(m);
      if (!method->options().HasExtension(google::api::http)) continue;
      const google::api::HttpRule& rule = method->options().GetExtension(google::api::http);
      auto [verb, path_template] = VerbAndTemplate(rule);
      if (verb.empty()) continue;
      core::Result<Pattern> pattern = CompileTemplate(path_template);
      // Routes gathered so far are dropped, and later methods are not examined.
      if (!pattern.ok()) return pattern.error();
      Route route;
      route.http_method = std::move(verb);
      route.path_template = std::move(path_template);
      route.body = rule.body();
      route.full_method = "/" + service->full_name() + "/" + method->name();
      route.pattern = std::move(*pattern);
      route.query_filter = QueryFieldFilter(*method, route.body);
      out.push_back(std::move(route));
    }
  }
  return out;
}

}  // namespace routes
