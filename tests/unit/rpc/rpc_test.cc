/*
 * Exercises the RPC layer's pieces without a running server: metadata merging and its attachment
 * to contexts, and conversion of core errors to and from status protos and gRPC statuses. It also
 * covers a unary handler built from a member function, with and without an interceptor, and the
 * header and trailer helpers outside a served call. The remaining tests cover implementation type
 * records, log routing and the panic exit. Each test starts from Context::Background(). The log
 * test installs a sink and then clears it again, so later records fall back to stderr.
 */
#include <google/protobuf/wrappers.pb.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/errors.h"
#include "rpc/grpc_client.h"
#include "rpc/log.h"
#include "rpc/metadata.h"
#include "rpc/server_stream.h"
#include "rpc/service.h"
#include "rpc/status_proto.h"

namespace {

using core::Context;
using google::protobuf::StringValue;

TEST(Metadata, IncomingAndOutgoing) {
  rpc::Metadata md{{"k", {"1"}}};
  // Merge appends values after those already under a key and treats keys case-sensitively, so "k"
  // gains "2" while "K" becomes a separate key.
  rpc::Merge(md, {{"k", {"2"}}, {"K", {"3"}}});
  EXPECT_EQ(md, (rpc::Metadata{{"K", {"3"}}, {"k", {"1", "2"}}}));

  const auto bg = Context::Background();
  EXPECT_EQ(rpc::IncomingMetadata(bg), nullptr);
  const auto with_empty = rpc::WithIncomingMetadata(bg, {});
  ASSERT_NE(rpc::IncomingMetadata(with_empty), nullptr);  // present, though empty
  EXPECT_TRUE(rpc::IncomingMetadata(with_empty)->empty());

  // Appending to an outgoing context leaves the parent's metadata as it was. The child sees the
  // parent's values followed by its own under the same key.
  const auto parent = rpc::AppendToOutgoingContext(bg, {{"hostname", {"a"}}});
  const auto child = rpc::AppendToOutgoingContext(parent, {{"hostname", {"b"}}, {"services", {"{}"}}});
  EXPECT_EQ(rpc::OutgoingMetadata(parent), (rpc::Metadata{{"hostname", {"a"}}}));
  EXPECT_EQ(rpc::OutgoingMetadata(child), (rpc::Metadata{{"hostname", {"a", "b"}}, {"services", {"{}"}}}));
  EXPECT_TRUE(rpc::OutgoingMetadata(bg).empty());
}

// Only a status error keeps its code. A plain error, a wrapped status and end of stream all come
// out as 2, the gRPC unknown code, and a wrap reports its outer message rather than the inner
// status. Each case is checked through the status proto and through a gRPC status, in both
// directions.
TEST(Statuses, ConversionsOfErrors) {
  struct Case {
    core::Error err;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {core::Error::Plain("plain"), 2, "plain"},
      {core::Error::Status(core::Code::kNotFound, "missing"), 5, "missing"},
      {core::Error::Wrap("outer", core::Error::Status(core::Code::kNotFound, "inner")), 2, "outer"},
      {rpc::EndOfStream(), 2, "EOF"},
  };
  for (const auto& c : cases) {
    const auto proto = rpc::ToStatusProto(c.err);
    EXPECT_EQ(proto.code(), c.code) << c.message;
    EXPECT_EQ(proto.message(), c.message);
    const auto back = rpc::FromStatusProto(proto);
    EXPECT_EQ(static_cast<int>(back.code()), c.code);
    EXPECT_EQ(back.message(), c.message);
    const auto grpc_back = rpc::FromGrpcStatus(rpc::ToGrpcStatus(core::Status(c.err)));
    EXPECT_EQ(static_cast<int>(grpc_back.code()), c.code);
    EXPECT_EQ(grpc_back.message(), c.message);
  }
  // A default proto, code 0, converts to success. A code outside the known range, 99, becomes
  // kUnknown.
  google::rpc::Status ok;
  EXPECT_TRUE(rpc::FromStatusProto(ok).ok());
  google::rpc::Status odd;
  odd.set_code(99);
  odd.set_message("odd");
  EXPECT_EQ(rpc::FromStatusProto(odd).code(), core::Code::kUnknown);
  EXPECT_TRUE(rpc::FromGrpcStatus(grpc::Status::OK).ok());
}

struct Greeter {
  int calls = 0;
  core::Result<StringValue> Greet(const core::ContextPtr&, const StringValue& req) {
    ++calls;
    StringValue out;
    out.set_value("hello " + req.value());
    return out;
  }
};

TEST(UnaryHandler, DecodesThenCallsDirectlyOrThroughTheInterceptor) {
  Greeter g;
  // The handler takes the server object, a context, a decoder that fills the request in place, and
  // an optional interceptor. A null interceptor calls the method directly.
  rpc::MethodHandler handler = rpc::MakeUnaryHandler(&Greeter::Greet, "/test.Greeter/Greet");
  rpc::Decoder decode = [](google::protobuf::MessageLite* m) {
    static_cast<StringValue*>(m)->set_value("bob");
    return core::Status();
  };
  auto direct = handler(&g, Context::Background(), decode, nullptr);
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(static_cast<StringValue&>(**direct).value(), "hello bob");

  std::vector<std::string> seen;
  // The interceptor sees the decoded request and the server pointer. It may pass a different
  // request on to invoke, and that is what the method then answers.
  rpc::UnaryServerInterceptor interceptor = [&](const core::ContextPtr& ctx, const google::protobuf::MessageLite& req,
                                                const rpc::UnaryServerInfo& info, const rpc::UnaryInvoker& invoke) {
    seen.push_back(info.full_method + " " + static_cast<const StringValue&>(req).value());
    EXPECT_EQ(info.server, &g);
    StringValue changed;
    changed.set_value("alice");
    return invoke(ctx, changed);
  };
  auto intercepted = handler(&g, Context::Background(), decode, &interceptor);
  ASSERT_TRUE(intercepted.ok());
  EXPECT_EQ(static_cast<StringValue&>(**intercepted).value(), "hello alice");
  EXPECT_EQ(seen, std::vector<std::string>{"/test.Greeter/Greet bob"});

  // A decoder failure is returned as is, before the interceptor or the method runs. So the call
  // count stays at two, from the earlier direct and intercepted calls.
  rpc::Decoder failing = [](google::protobuf::MessageLite*) { return core::Status(core::Error::Plain("bad bytes")); };
  auto refused = handler(&g, Context::Background(), failing, &interceptor);
  EXPECT_EQ(refused.error().message(), "bad bytes");
  EXPECT_EQ(g.calls, 2);  // not reached by the undecodable request
  EXPECT_EQ(seen.size(), 1u);
}

// Without a served call in the context, the method name is absent and each header or trailer
// helper reports kInternal with the same message.
TEST(ServerTransportStream, ContextHelpersOutsideAServedCall) {
  const auto bg = Context::Background();
  EXPECT_EQ(rpc::Method(bg), std::nullopt);
  for (const core::Status& st : {rpc::SetHeader(bg, {}), rpc::SendHeader(bg, {}), rpc::SetTrailer(bg, {})}) {
    EXPECT_EQ(st.code(), core::Code::kInternal);
    EXPECT_EQ(st.message(), "failed to fetch the stream from the context");
  }
}

struct Iface {
  virtual ~Iface() = default;
};
struct Impl : Iface {};

TEST(Implementation, RemembersTheInterfaceAndTheImplementationType) {
  // The interface type comes from the shared pointer's static type. The type name comes from the
  // object's dynamic type, here the Impl in the anonymous namespace.
  auto impl = rpc::Implementation::Of(std::shared_ptr<Iface>(std::make_shared<Impl>()));
  EXPECT_EQ(impl.provides(), typeid(Iface));
  EXPECT_EQ(impl.type_name(), "(anonymous namespace)::Impl");
  EXPECT_NE(impl.get(), nullptr);
}

TEST(LogSink, RecordsGoToTheInstalledSink) {
  std::vector<std::string> records;
  // Records carry the level as its integer value, so kError is recorded as 3.
  rpc::SetLogSink([&](rpc::LogLevel level, std::string_view msg) {
    records.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(msg));
  });
  rpc::Log(rpc::LogLevel::kError, "trouble");
  rpc::SetLogSink(nullptr);
  testing::internal::CaptureStderr();
  rpc::Log(rpc::LogLevel::kWarning, "to stderr");
  // Without a sink the process logger writes the record (no call site).
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::EndsWith(" [WARN] to stderr\n"));
  EXPECT_EQ(records, std::vector<std::string>{"3 trouble"});
}

// The threadsafe style re-runs the test binary for the death test. Panic must exit with status 2
// and print its message to stderr.
TEST(PanicDeathTest, EndsTheProcessWithStatusTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(rpc::Panic("broken registration"), testing::ExitedWithCode(2), "broken registration");
}

}  // namespace
