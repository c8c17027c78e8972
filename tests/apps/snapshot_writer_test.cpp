// The demo's snapshots leave the frame thread: a writer that takes its time never holds up
// the one offering pictures, the queue stays bounded, and what was taken is all written.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "apps/snapshot_writer.h"

namespace {

// A write function that blocks until the test opens its gate, as a slow disk would.
class GatedWrite {
 public:
  SnapshotWriter::WriteFunction Function() {
    return [this](const std::string&, const TextureBits&) {
      std::unique_lock lock(lock_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      return true;
    };
  }
  void WaitUntilStarted(int count) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return started_ >= count; });
  }
  void Open() {
    std::lock_guard lock(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int started_ = 0;
  bool open_ = false;
};

TextureBits Picture() {
  TextureBits bits;
  bits.format = D3DFMT_A8R8G8B8;
  bits.width = bits.height = 2;
  bits.bytes.assign(16, 0x7F);
  return bits;
}

TEST(SnapshotWriter, ASlowWriterDropsPicturesInsteadOfHoldingUpTheFrames) {
  GatedWrite gate;
  SnapshotWriter writer(1, gate.Function());
  ASSERT_TRUE(writer.Offer("a", Picture()));
  gate.WaitUntilStarted(1);  // the writer is stuck on "a"
  ASSERT_TRUE(writer.HasRoom());
  EXPECT_TRUE(writer.Offer("b", Picture()));  // queued behind it
  // Were Offer to wait for the writer, this thread would never get past the loop: the gate
  // opens only after it.
  for (int frame = 0; frame < 600; ++frame) {
    EXPECT_FALSE(writer.HasRoom());
    EXPECT_FALSE(writer.Offer("frame", Picture()));
  }
  EXPECT_EQ(writer.Dropped(), 600);
  gate.Open();
  EXPECT_EQ(writer.Finish(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(writer.HasRoom());
}

TEST(SnapshotWriter, WritesWhatIsStillQueuedBeforeItGoes) {
  std::vector<std::string> written;
  {
    SnapshotWriter writer(2, [&](const std::string& file, const TextureBits& bits) {
      written.push_back(file + ":" + std::to_string(bits.bytes.size()));
      return true;
    });
    EXPECT_TRUE(writer.Offer("x", Picture()));
  }
  EXPECT_EQ(written, (std::vector<std::string>{"x:16"}));
}

// Copying a 4K texture into fresh memory costs the kernel's zeroing of 8,000 pages on the
// frame thread: the next snapshot is copied into the bytes of one already written.
TEST(SnapshotWriter, HandsBackAWrittenSnapshotsBytesForTheNextCopy) {
  SnapshotWriter writer(1, [](const std::string&, const TextureBits&) { return true; });
  EXPECT_EQ(writer.TakeBuffer().bytes.capacity(), 0u) << "nothing written yet";
  TextureBits bits = Picture();
  const BYTE* bytes = bits.bytes.data();
  ASSERT_TRUE(writer.Offer("a", std::move(bits)));
  EXPECT_EQ(writer.Finish(), std::vector<std::string>{"a"});
  EXPECT_EQ(writer.TakeBuffer().bytes.data(), bytes);
  EXPECT_EQ(writer.TakeBuffer().bytes.capacity(), 0u) << "handed out once";
}

// Encoding a picture costs as much CPU as decoding several: while the frames run, the writer
// yields the CPU to the frame and media threads.
TEST(SnapshotWriter, WritesAtALowerPriorityThanTheFrames) {
  const int frames = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  std::mutex lock;
  std::condition_variable written;
  int writing = -100;  // the writer's nice value while it wrote
  SnapshotWriter writer(1, [&](const std::string&, const TextureBits&) {
    std::lock_guard hold(lock);
    writing = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    written.notify_all();
    return true;
  });
  ASSERT_TRUE(writer.Offer("a", Picture()));
  {
    // Finish gives the writer its priority back, so the write is awaited before it.
    std::unique_lock hold(lock);
    written.wait(hold, [&] { return writing != -100; });
  }
  EXPECT_EQ(writer.Finish(), std::vector<std::string>{"a"});
  EXPECT_GT(writing, frames);
}

TEST(TextureBits, ConvertsAsTheReadBackDoes) {
  TextureBits bits;
  bits.format = D3DFMT_X8R8G8B8;
  bits.width = 2;
  bits.height = 1;
  bits.bytes = {0x01, 0x02, 0x03, 0x00, 0x10, 0x20, 0x30, 0x40};
  std::vector<std::uint32_t> argb;
  ASSERT_TRUE(bits.ToArgb(&argb));
  EXPECT_EQ(argb, (std::vector<std::uint32_t>{0xFF030201, 0xFF302010}));
  bits.format = D3DFMT_UNKNOWN;
  EXPECT_FALSE(bits.ToArgb(&argb));
}

}  // namespace
