#pragma once

// Table checks shared by the schema tests, against the process's generated descriptor pool: the
// file a symbol lives in, how a method is declared, the JSON name of a field. A failing row names
// itself.

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <span>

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
