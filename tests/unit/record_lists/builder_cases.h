#pragma once

// Table tests of the list builders: a list request in its text form, and the query the builder makes
// of it (rendered, with its bound values) or its error.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace records {

// Readable values in failure messages.
inline void PrintTo(const Value& v, std::ostream* os) {
  struct Printer {
    std::ostream* os;
    void operator()(const Null&) const { *os << "NULL"; }
    void operator()(std::int64_t n) const { *os << n; }
    void operator()(double d) const { *os << d; }
    void operator()(bool b) const { *os << (b ? "true" : "false"); }
    void operator()(const Bytes& b) const { *os << "bytes(" << ::testing::PrintToString(b.data) << ")"; }
    void operator()(const std::string& s) const { *os << ::testing::PrintToString(s); }
    void operator()(const DateTime& t) const { *os << "datetime(" << t.seconds << "s " << t.nanos << "ns)"; }
  };
  std::visit(Printer{os}, v);
}

}  // namespace records

namespace record_lists_test {

struct BuilderCase {
  std::string name;
  std::string request;  // text form of the list request
  std::string sql;      // the rendered conditions
  std::vector<records::Value> args = {};
  std::string error = {};  // when set, the builder must refuse with this text
};

template <typename Req, typename Builder>
void CheckBuilder(Builder builder, const std::vector<BuilderCase>& cases) {
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Req req;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.request, &req)) << c.request;
    core::Result<records::Query> got = builder(req, core::Context::Background(), records::Query());
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().message();
    core::Result<records::Expr> expr = got->Render();
    ASSERT_TRUE(expr.ok()) << expr.error().message();
    EXPECT_EQ(expr->sql, c.sql);
    EXPECT_EQ(expr->args, c.args);

    // A handle that already holds conditions keeps them first; the builder only adds its own.
    const records::Query seeded = records::Query().Where("tenant = ?", {std::int64_t{9}});
    core::Result<records::Query> more = builder(req, core::Context::Background(), seeded);
    ASSERT_TRUE(more.ok());
    ASSERT_EQ(more->conditions().size(), got->conditions().size() + 1);
    EXPECT_EQ(more->conditions()[0].sql, "tenant = ?");
    for (std::size_t i = 0; i < got->conditions().size(); ++i) {
      EXPECT_EQ(more->conditions()[i + 1].sql, got->conditions()[i].sql);
    }
  }
}

}  // namespace record_lists_test
