// The collection-operator toolkit, the option schemas the record files use, and the resource and
// error-detail schemas: paths, packages, message order, numbers, options and wire forms as peers see
// them through the descriptor pool.

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "descriptor_cases.h"
#include "options/gorm.pb.h"
#include "protoc-gen-openapiv2/options/annotations.pb.h"
#include "query/collection_operators.pb.h"
#include "rpc/errfields/error_fields.pb.h"
#include "schemas/schemas.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using testing::ElementsAre;
using testing::ElementsAreArray;

using schematest::Pool;

// Fixture for the operator, option, resource and error-detail schemas. Its helpers render pool
// descriptors as plain strings so that cases compare as lists.
class ToolkitSchemas : public schematest::RegisteredCatalogue {
 protected:
  // Records the failure and returns null when the file is missing, so callers assert before
  // dereferencing.
  static const FileDescriptor* File(const std::string& path) {
    const FileDescriptor* fd = Pool()->FindFileByName(path);
    EXPECT_NE(fd, nullptr) << path;
    return fd;
  }
  // Gives top-level message names in declaration order. Nested messages and map entries are not
  // included.
  static std::vector<std::string> MessageNames(const FileDescriptor* fd) {
    std::vector<std::string> names;
    for (int i = 0; i < fd->message_type_count(); ++i) names.push_back(fd->message_type(i)->name());
    return names;
  }
  // Gives the names of imported files in the order the file writes them.
  static std::vector<std::string> Dependencies(const FileDescriptor* fd) {
    std::vector<std::string> names;
    for (int i = 0; i < fd->dependency_count(); ++i) names.push_back(fd->dependency(i)->name());
    return names;
  }
  // "name number type[ oneof]" of every field in declaration order.
  static std::vector<std::string> Fields(const std::string& message) {
    const Descriptor* d = Pool()->FindMessageTypeByName(message);
    EXPECT_NE(d, nullptr) << message;
    std::vector<std::string> out;
    // A missing message yields an empty list, so the comparison fails rather than dereferencing
    // null.
    if (d == nullptr) return out;
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      // Message and enum fields are named by the type's full name, and scalars by the library's
      // type name, such as string or int32.
      std::string type = f->message_type() != nullptr ? f->message_type()->full_name()
                         : f->enum_type() != nullptr  ? f->enum_type()->full_name()
                                                      : f->type_name();
      // Map fields are repeated in the descriptor but are shown as their entry type without the
      // prefix, e.g. "subs 2 infoblox.api.Field.SubsEntry".
      if (f->is_repeated() && !f->is_map()) type = "repeated " + type;
      std::string line = f->name() + " " + std::to_string(f->number()) + " " + type;
      if (f->containing_oneof() != nullptr) line += " " + f->containing_oneof()->name();
      out.push_back(line);
    }
    return out;
  }
};

// Checks the file-level shape: the package, proto3 syntax, the single import, the 16 top-level
// messages in order, no top-level enums or services, and a non-empty go_package option.
TEST_F(ToolkitSchemas, CollectionOperatorFileLayout) {
  const FileDescriptor* fd = File("query/collection_operators.proto");
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->package(), "infoblox.api");
  EXPECT_EQ(fd->syntax(), FileDescriptor::SYNTAX_PROTO3);
  EXPECT_THAT(Dependencies(fd), ElementsAre("protoc-gen-openapiv2/options/annotations.proto"));
  EXPECT_THAT(MessageNames(fd),
              ElementsAre("SortCriteria", "Sorting", "FieldSelection", "Field", "Filtering", "LogicalOperator",
                          "NormalCondition", "StringCondition", "NumberCondition", "NullCondition",
                          "NormalArrayCondition", "StringArrayCondition", "NumberArrayCondition", "Pagination",
                          "PageInfo", "Searching"));
  EXPECT_EQ(fd->enum_type_count(), 0);
  EXPECT_EQ(fd->service_count(), 0);
  EXPECT_FALSE(fd->options().go_package().empty());
}

// Filtering puts all eight conditions in the oneof root. In LogicalOperator the declaration order
// is left, then right, then type and is_negative. The numbers run 1-4, 11, 12, 15, 17 on the left
// and 5-8, 13, 14, 16, 18 on the right, so declaration order and number order differ.
TEST_F(ToolkitSchemas, CollectionOperatorFields) {
  struct Case {
    const char* message;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"infoblox.api.SortCriteria", {"tag 1 string", "order 2 infoblox.api.SortCriteria.Order"}},
      {"infoblox.api.Sorting", {"criterias 1 repeated infoblox.api.SortCriteria"}},
      {"infoblox.api.FieldSelection", {"fields 1 infoblox.api.FieldSelection.FieldsEntry"}},
      {"infoblox.api.Field", {"name 1 string", "subs 2 infoblox.api.Field.SubsEntry"}},
      {"infoblox.api.Field.SubsEntry", {"key 1 string", "value 2 infoblox.api.Field"}},
      {"infoblox.api.Filtering",
       {"operator 1 infoblox.api.LogicalOperator root", "string_condition 2 infoblox.api.StringCondition root",
        "number_condition 3 infoblox.api.NumberCondition root", "null_condition 4 infoblox.api.NullCondition root",
        "string_array_condition 5 infoblox.api.StringArrayCondition root",
        "number_array_condition 6 infoblox.api.NumberArrayCondition root",
        "normal_condition 7 infoblox.api.NormalCondition root",
        "normal_array_condition 8 infoblox.api.NormalArrayCondition root"}},
      {"infoblox.api.LogicalOperator",
       {"left_operator 1 infoblox.api.LogicalOperator left",
        "left_string_condition 2 infoblox.api.StringCondition left",
        "left_number_condition 3 infoblox.api.NumberCondition left",
        "left_null_condition 4 infoblox.api.NullCondition left",
        "left_string_array_condition 11 infoblox.api.StringArrayCondition left",
        "left_number_array_condition 12 infoblox.api.NumberArrayCondition left",
        "left_normal_condition 15 infoblox.api.NormalCondition left",
        "left_normal_array_condition 17 infoblox.api.NormalArrayCondition left",
        "right_operator 5 infoblox.api.LogicalOperator right",
        "right_string_condition 6 infoblox.api.StringCondition right",
        "right_number_condition 7 infoblox.api.NumberCondition right",
        "right_null_condition 8 infoblox.api.NullCondition right",
        "right_string_array_condition 13 infoblox.api.StringArrayCondition right",
        "right_number_array_condition 14 infoblox.api.NumberArrayCondition right",
        "right_normal_condition 16 infoblox.api.NormalCondition right",
        "right_normal_array_condition 18 infoblox.api.NormalArrayCondition right",
        "type 9 infoblox.api.LogicalOperator.Type", "is_negative 10 bool"}},
      {"infoblox.api.NormalCondition",
       {"field_path 1 repeated string", "value 2 string", "type 3 infoblox.api.NormalCondition.Type",
        "is_negative 4 bool"}},
      {"infoblox.api.NumberCondition",
       {"field_path 1 repeated string", "value 2 double", "type 3 infoblox.api.NumberCondition.Type",
        "is_negative 4 bool"}},
      {"infoblox.api.NullCondition", {"field_path 1 repeated string", "is_negative 2 bool"}},
      {"infoblox.api.NumberArrayCondition",
       {"field_path 1 repeated string", "values 2 repeated double", "type 3 infoblox.api.NumberArrayCondition.Type",
        "is_negative 4 bool"}},
      {"infoblox.api.Pagination", {"page_token 1 string", "offset 2 int32", "limit 3 int32"}},
      {"infoblox.api.PageInfo", {"page_token 1 string", "size 2 int32", "offset 3 int32"}},
      {"infoblox.api.Searching", {"query 1 string"}},
      {"atlas.rpc.Identifier", {"application_name 1 string", "resource_type 2 string", "resource_id 3 string"}},
      {"atlas.rpc.TargetInfo", {"code 1 int32", "message 2 string", "target 3 string"}},
      {"atlas.rpc.FieldInfo", {"fields 1 atlas.rpc.FieldInfo.FieldsEntry"}},
      {"atlas.rpc.FieldInfo.FieldsEntry", {"key 1 string", "value 2 atlas.rpc.StringListValue"}},
      {"atlas.rpc.StringListValue", {"values 1 repeated string"}},
  };
  for (const auto& c : cases) EXPECT_THAT(Fields(c.message), ElementsAreArray(c.fields)) << c.message;

  // SubsEntry is a map entry message. The default JSON names drop underscores and upper-case the
  // following letter.
  EXPECT_TRUE(Pool()->FindMessageTypeByName("infoblox.api.Field.SubsEntry")->options().map_entry());
  EXPECT_EQ(Pool()->FindFieldByName("infoblox.api.LogicalOperator.left_string_array_condition")->json_name(),
            "leftStringArrayCondition");
  EXPECT_EQ(Pool()->FindFieldByName("atlas.rpc.Identifier.application_name")->json_name(), "applicationName");
}

// Each case lists value names in declaration order, and each expected number is that name's index.
TEST_F(ToolkitSchemas, OperatorEnumsKeepTheirOwnNumbers) {
  struct Case {
    const char* enum_name;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"infoblox.api.SortCriteria.Order", {"ASC", "DESC"}},
      {"infoblox.api.LogicalOperator.Type", {"AND", "OR"}},
      {"infoblox.api.NormalCondition.Type", {"EQ", "MATCH", "GT", "GE", "LT", "LE", "IEQ"}},
      {"infoblox.api.StringCondition.Type", {"EQ", "MATCH", "GT", "GE", "LT", "LE", "IEQ"}},
      {"infoblox.api.NumberCondition.Type", {"EQ", "GT", "GE", "LT", "LE"}},
      {"infoblox.api.NormalArrayCondition.Type", {"IN"}},
      {"infoblox.api.StringArrayCondition.Type", {"IN"}},
      {"infoblox.api.NumberArrayCondition.Type", {"IN"}},
  };
  for (const auto& c : cases) {
    // Each value numbered by its place in the declaration.
    std::vector<std::pair<std::string, int>> numbered;
    // numbered.size() is read before the element is added, so it equals the index: EQ is 0, MATCH
    // is 1, and so on. NumberCondition's GT is therefore 1.
    for (const auto& name : c.values) numbered.emplace_back(name, static_cast<int>(numbered.size()));
    EXPECT_THAT(schematest::EnumValues(c.enum_name), ElementsAreArray(numbered)) << c.enum_name;
  }
}

// openapiv2_schema is extension 1042 on MessageOptions, and JSONSchema keeps description at 6 and
// type at 35. Five messages carry a schema with their own description and a type list of just
// STRING.
TEST_F(ToolkitSchemas, FiveMessagesPresentThemselvesAsOneStringParameter) {
  namespace oa = grpc::gateway::protoc_gen_openapiv2::options;
  const auto* ext = Pool()->FindExtensionByName("grpc.gateway.protoc_gen_openapiv2.options.openapiv2_schema");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->number(), 1042);
  EXPECT_EQ(ext->containing_type()->full_name(), "google.protobuf.MessageOptions");
  EXPECT_EQ(Pool()->FindFieldByName("grpc.gateway.protoc_gen_openapiv2.options.JSONSchema.description")->number(), 6);
  EXPECT_EQ(Pool()->FindFieldByName("grpc.gateway.protoc_gen_openapiv2.options.JSONSchema.type")->number(), 35);

  struct Case {
    const char* message;
    const char* description;  // empty: the message carries no option
  };
  const Case cases[] = {
      {"infoblox.api.Sorting", "atlas.api.sorting"},       {"infoblox.api.FieldSelection", "atlas.api.field_selection"},
      {"infoblox.api.Filtering", "atlas.api.filtering"},   {"infoblox.api.Pagination", "atlas.api.paging"},
      {"infoblox.api.Searching", "atlas.api.search_by"},   {"infoblox.api.PageInfo", ""},
      {"infoblox.api.SortCriteria", ""},                   {"infoblox.api.LogicalOperator", ""},
  };
  for (const auto& c : cases) {
    const auto& options = Pool()->FindMessageTypeByName(c.message)->options();
    // An empty description marks a message that must carry no such option at all.
    if (*c.description == '\0') {
      EXPECT_FALSE(options.HasExtension(oa::openapiv2_schema)) << c.message;
      continue;
    }
    ASSERT_TRUE(options.HasExtension(oa::openapiv2_schema)) << c.message;
    const oa::JSONSchema& schema = options.GetExtension(oa::openapiv2_schema).json_schema();
    EXPECT_EQ(schema.description(), c.description);
    EXPECT_THAT(schema.type(), ElementsAre(oa::JSONSchema::STRING)) << c.message;
    EXPECT_EQ(oa::JSONSchema::STRING, 7);
  }
  // The option's bytes as a peer decodes them: Schema{1: JSONSchema{6: text, 35: packed [7]}}.
  const std::string bytes = Pool()->FindMessageTypeByName("infoblox.api.Searching")->options().SerializeAsString();
  // The literal is split after \x13 so that the hex escape does not absorb the following letter a,
  // which is a hex digit. The explicit length 30 pins the total byte count.
  EXPECT_EQ(bytes, std::string("\x92\x41\x1b\x0a\x19\x32\x13" "atlas.api.search_by" "\x9a\x02\x01\x07", 30));
}

// Four relational-mapping extensions share number 52119 but extend four different option messages,
// so the number never collides. Each extension carries its own option message type.
TEST_F(ToolkitSchemas, RelationalMappingOptionsAreExtension52119OnFourKinds) {
  struct Case {
    const char* extension;
    const char* extended;
    const char* type;
  };
  const Case cases[] = {
      {"gorm.opts", "google.protobuf.MessageOptions", "gorm.GormMessageOptions"},
      {"gorm.field", "google.protobuf.FieldOptions", "gorm.GormFieldOptions"},
      {"gorm.server", "google.protobuf.ServiceOptions", "gorm.AutoServerOptions"},
      {"gorm.method", "google.protobuf.MethodOptions", "gorm.MethodOptions"},
  };
  for (const auto& c : cases) {
    const auto* ext = Pool()->FindExtensionByName(c.extension);
    ASSERT_NE(ext, nullptr) << c.extension;
    EXPECT_EQ(ext->number(), 52119);
    EXPECT_EQ(ext->containing_type()->full_name(), c.extended);
    EXPECT_EQ(ext->message_type()->full_name(), c.type);
  }
  EXPECT_THAT(Fields("gorm.GormTag"), ElementsAre("type 1 string", "primary_key 2 bool", "auto_increment 3 bool"));
  EXPECT_THAT(Fields("gorm.GormFieldOptions"), ElementsAre("tag 1 gorm.GormTag"));
  EXPECT_THAT(Fields("gorm.GormMessageOptions"), ElementsAre("ormable 1 bool"));
  EXPECT_THAT(Fields("gorm.AutoServerOptions"), ElementsAre("autogen 1 bool"));
  EXPECT_THAT(Fields("gorm.MethodOptions"), ElementsAre("object_type 1 string"));
}

// Each of the three files is in package atlas.rpc, imports nothing, and declares only the listed
// messages.
TEST_F(ToolkitSchemas, ResourceAndErrorDetailFiles) {
  struct Case {
    const char* path;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"resource.proto", {"Identifier"}},
      {"rpc/errdetails/error_details.proto", {"TargetInfo"}},
      {"rpc/errfields/error_fields.proto", {"FieldInfo", "StringListValue"}},
  };
  for (const auto& c : cases) {
    const FileDescriptor* fd = File(c.path);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->package(), "atlas.rpc");
    EXPECT_EQ(fd->dependency_count(), 0) << c.path;
    EXPECT_EQ(fd->enum_type_count(), 0) << c.path;
    EXPECT_EQ(fd->service_count(), 0) << c.path;
    EXPECT_THAT(MessageNames(fd), ElementsAreArray(c.messages)) << c.path;
  }
  EXPECT_EQ(Pool()->FindFileContainingSymbol("atlas.rpc.Identifier")->name(), "resource.proto");
  // A map whose values are messages must round-trip: key "name" maps to a one-element list.
  atlas::rpc::FieldInfo info;
  (*info.mutable_fields())["name"].add_values("a");
  atlas::rpc::FieldInfo back;
  ASSERT_TRUE(back.ParseFromString(info.SerializeAsString()));
  EXPECT_THAT(back.fields().at("name").values(), ElementsAre("a"));
}

// An empty Filtering serializes to nothing, and parsing an empty string leaves the root oneof
// unset.
TEST(CollectionOperatorWire, EdgeForms) {
  infoblox::api::Filtering empty;
  EXPECT_EQ(empty.SerializeAsString(), "");
  infoblox::api::Filtering decoded;
  ASSERT_TRUE(decoded.ParseFromString(""));
  EXPECT_EQ(decoded.root_case(), infoblox::api::Filtering::ROOT_NOT_SET);

  // Normal-condition operands travel under their own numbers (15 left, 6 right).
  infoblox::api::LogicalOperator op;
  op.mutable_left_normal_condition()->add_field_path("name");
  op.mutable_right_string_condition()->set_value("x");
  infoblox::api::LogicalOperator op_back;
  ASSERT_TRUE(op_back.ParseFromString(op.SerializeAsString()));
  EXPECT_EQ(op_back.left_case(), infoblox::api::LogicalOperator::kLeftNormalCondition);
  EXPECT_EQ(op_back.right_case(), infoblox::api::LogicalOperator::kRightStringCondition);
  // Fields are written in number order, so the right operand (6) precedes the left (15) in the
  // bytes, even though left is set first. The expected literal is 13 bytes long.
  EXPECT_EQ(op.SerializeAsString(), std::string("\x32\x03\x12\x01x" "\x7a\x06\x0a\x04name", 13));

  // Packed doubles: one field of 16 bytes.
  infoblox::api::NumberArrayCondition numbers;
  numbers.add_values(1.5);
  numbers.add_values(2);
  const std::string wire = numbers.SerializeAsString();
  // Two doubles of 8 bytes make a 16-byte payload; one tag byte and one length byte bring the
  // total to 18.
  ASSERT_EQ(wire.size(), 18u);
  EXPECT_EQ(wire.substr(0, 2), std::string("\x12\x10", 2));

  // An operator number the enumeration does not name survives a round trip and prints as its digits.
  infoblox::api::StringCondition cond;
  // 9 names no operator value. The field keeps it, re-serializes it unchanged, and EnumName prints
  // it as its digits.
  ASSERT_TRUE(cond.ParseFromString(std::string("\x18\x09", 2)));
  EXPECT_EQ(cond.type(), 9);
  EXPECT_EQ(cond.SerializeAsString(), std::string("\x18\x09", 2));
  EXPECT_EQ(schemas::EnumName(cond.type()), "9");
  EXPECT_EQ(schemas::EnumName(infoblox::api::StringCondition::MATCH), "MATCH");
}

}  // namespace
