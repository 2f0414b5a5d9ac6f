#include "tunnel/frame_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/thread_group.h"
#include "rpc/errors.h"
#include "tunnel/memory_transport.h"

namespace {

using namespace std::chrono_literals;
using core::Context;
using grpctunnel::v1::ServerToClient;

ServerToClient Data(std::int64_t id, std::size_t n) {
  ServerToClient f;
  f.set_stream_id(id);
  f.set_more_response_data(std::string(n, 'd'));
  return f;
}

struct Fixture {
  std::shared_ptr<grpctunnel::MemoryTunnel> peer =
      std::make_shared<grpctunnel::MemoryTunnel>(rpc::Metadata{});
  core::ThreadGroup threads;
  std::shared_ptr<grpctunnel::FrameWriter> writer;

  explicit Fixture(std::size_t limit = grpctunnel::FrameWriter::kDefaultDataLimit)
      : writer(std::make_shared<grpctunnel::FrameWriter>(peer->RobotEnd(Context::Background()), limit)) {}
  ~Fixture() {
    writer->Close();
    threads.Wait();
  }
};

TEST(FrameWriter, WritesInPushOrderAndHalfClosesAfterWhatIsQueued) {
  Fixture fx;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(fx.writer->Push(Data(i, 1)).ok());
  fx.writer->CloseSend();
  EXPECT_TRUE(fx.writer->Push(Data(100, 1)).error().Is(rpc::EndOfStream()));
  ASSERT_TRUE(fx.writer->Start(fx.threads).ok());
  for (int i = 0; i < 100; ++i) {
    auto f = fx.peer->Recv(5s);
    ASSERT_TRUE(f.ok()) << i;
    EXPECT_EQ(f->stream_id(), i);
  }
  EXPECT_TRUE(fx.peer->Recv(5s).error().Is(rpc::EndOfStream()));  // half-closed, nothing after
  EXPECT_TRUE(fx.peer->send_closed());
}

TEST(FrameWriter, AFailedWriteRefusesEveryLaterFrame) {
  Fixture fx;
  fx.peer->Fail(core::Error::Status(core::Code::kUnavailable, "gone"));
  ASSERT_TRUE(fx.writer->Start(fx.threads).ok());
  ASSERT_TRUE(fx.writer->Push(Data(1, 1)).ok());  // accepted, then the write fails
  core::Status later;
  for (int i = 0; i < 500 && later.ok(); ++i) {
    later = fx.writer->Push(Data(2, 1));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(later.error().Is(rpc::EndOfStream()));  // the memory transport reports a dead call as EOF
  EXPECT_FALSE(fx.writer->WaitForRoom(Context::Background()).ok());
}

TEST(FrameWriter, DataWaitsForRoomControlFramesDoNot) {
  Fixture fx(/*limit=*/100);
  ASSERT_TRUE(fx.writer->Push(Data(1, 150)).ok());  // not started: nothing drains
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 30ms);
  EXPECT_EQ(fx.writer->WaitForRoom(ctx).message(), "context deadline exceeded");
  ServerToClient window;
  window.set_window_update(5);
  EXPECT_TRUE(fx.writer->Push(window).ok());
  ASSERT_TRUE(fx.writer->Start(fx.threads).ok());
  EXPECT_TRUE(fx.writer->WaitForRoom(Context::Background()).ok());
  fx.writer->Close();
  EXPECT_TRUE(fx.writer->Push(window).error().Is(rpc::EndOfStream()));
}

}  // namespace
