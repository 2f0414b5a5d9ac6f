#pragma once

// Table checks shared by the schema tests, against the process's generated descriptor pool: the
// file a symbol lives in, how a method is declared, the JSON name of a field. A failing row names
// itself. Beside them the few helpers the tests share to reach the pool and the wire.

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "schemas/schemas.h"

namespace schematest {

// A suite whose cases need the whole catalogue registered first.
class RegisteredCatalogue : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_THAT(schemas::RegisterAll(), testing::IsEmpty()); }
};

inline const google::protobuf::DescriptorPool* Pool() {
  return google::protobuf::DescriptorPool::generated_pool();
}

// A generated message of the named type, found through the pool only.
inline std::unique_ptr<google::protobuf::Message> New(const std::string& type) {
  const auto* desc = Pool()->FindMessageTypeByName(type);
  EXPECT_NE(desc, nullptr) << type;
  if (desc == nullptr) return nullptr;
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(desc);
  EXPECT_NE(prototype, nullptr) << type;
  return prototype == nullptr ? nullptr : std::unique_ptr<google::protobuf::Message>(prototype->New());
}

// The file as compiled: its import list by name, which the pool cannot give for an import that
// names no registered file.
inline google::protobuf::FileDescriptorProto Compiled(const std::string& path) {
  google::protobuf::FileDescriptorProto proto;
  const auto bytes = schemas::CompiledFile(path);
  EXPECT_TRUE(bytes.has_value()) << path;
  if (bytes) {
    EXPECT_TRUE(proto.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()))) << path;
  }
  return proto;
}

// The values of an enumeration in declaration order, as (name, number).
inline std::vector<std::pair<std::string, int>> EnumValues(const std::string& enum_name) {
  std::vector<std::pair<std::string, int>> values;
  const auto* e = Pool()->FindEnumTypeByName(enum_name);
  EXPECT_NE(e, nullptr) << enum_name;
  for (int i = 0; e != nullptr && i < e->value_count(); ++i) {
    values.emplace_back(e->value(i)->name(), e->value(i)->number());
  }
  return values;
}

// Wire bytes written out one by one.
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct SymbolInFile {
  const char* symbol;
  const char* file;
};

inline void ExpectSymbolsInFiles(std::span<const SymbolInFile> cases) {
  for (const auto& c : cases) {
    const auto* fd = Pool()->FindFileContainingSymbol(c.symbol);
    EXPECT_EQ(fd == nullptr ? "(none)" : fd->name(), c.file) << c.symbol;
  }
}

struct MethodShape {
  const char* method;
  const char* input;
  const char* output;
  bool client_streaming;
  bool server_streaming;
};

inline void ExpectMethodShapes(std::span<const MethodShape> cases) {
  for (const auto& c : cases) {
    const auto* m = Pool()->FindMethodByName(c.method);
    EXPECT_NE(m, nullptr) << c.method;
    if (m == nullptr) continue;
    EXPECT_EQ(m->input_type()->full_name(), c.input) << c.method;
    EXPECT_EQ(m->output_type()->full_name(), c.output) << c.method;
    EXPECT_EQ(m->client_streaming(), c.client_streaming) << c.method;
    EXPECT_EQ(m->server_streaming(), c.server_streaming) << c.method;
  }
}

struct JsonName {
  const char* field;
  const char* json;
};

inline void ExpectJsonNames(std::span<const JsonName> cases) {
  for (const auto& c : cases) {
    const auto* f = Pool()->FindFieldByName(c.field);
    EXPECT_EQ(f == nullptr ? "(no such field)" : f->json_name(), c.json) << c.field;
  }
}

}  // namespace schematest
