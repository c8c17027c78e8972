#include "apps/snapshot_writer.h"

#include <sys/resource.h>
#include <unistd.h>

#include "platform/d3d8/png_writer.h"

namespace {

bool WritePng(const std::string& file, const TextureBits& bits) {
  // Stored A8R8G8B8 is what the file takes: no converted copy of a picture that may be 33 MB.
  if (bits.format == D3DFMT_A8R8G8B8 && bits.bytes.size() == std::size_t{bits.width} * bits.height * 4)
    return WriteBgraPng(file.c_str(), bits.width, bits.height, bits.bytes.data());
  std::vector<std::uint32_t> pixels;
  return bits.ToArgb(&pixels) && WriteArgbPng(file.c_str(), bits.width, bits.height, pixels.data());
}

// The writer's nice value while the frames run (a per-thread value on Linux). Encoding a
// picture costs as much CPU as decoding several; at the frame thread's priority it took the
// decoder's share of a two-core machine and the media dropped pictures.
constexpr int kRunningNice = 19;

// Unprivileged threads may lower their priority but not raise it again (RLIMIT_NICE, 0 by
// default); then the rest is written at the lower priority, which only takes longer.
void SetNice(pid_t thread, int nice) { (void)setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice); }

}  // namespace

SnapshotWriter::SnapshotWriter(std::size_t capacity, WriteFunction write)
    : capacity_(capacity ? capacity : 1), write_(write ? std::move(write) : WriteFunction(WritePng)),
      thread_([this] { Work(); }) {}

SnapshotWriter::~SnapshotWriter() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
    RaisePriority();
  }
  changed_.notify_all();
  thread_.join();
}

bool SnapshotWriter::HasRoom() const {
  std::lock_guard lock(lock_);
  return queue_.size() < capacity_;
}

bool SnapshotWriter::Offer(std::string file, TextureBits bits) {
  {
    std::lock_guard lock(lock_);
    if (queue_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    queue_.emplace_back(std::move(file), std::move(bits));
  }
  changed_.notify_all();
  return true;
}

TextureBits SnapshotWriter::TakeBuffer() {
  std::lock_guard lock(lock_);
  return std::move(spare_);
}

std::vector<std::string> SnapshotWriter::Finish() {
  std::unique_lock lock(lock_);
  RaisePriority();
  changed_.wait(lock, [&] { return queue_.empty() && !writing_; });
  return written_;
}

int SnapshotWriter::Dropped() const {
  std::lock_guard lock(lock_);
  return dropped_;
}

void SnapshotWriter::RaisePriority() {
  finishing_ = true;
  if (threadId_) SetNice(threadId_, 0);
}

void SnapshotWriter::Work() {
  std::unique_lock lock(lock_);
  threadId_ = gettid();
  if (!finishing_) SetNice(threadId_, kRunningNice);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything queued is written
    auto [file, bits] = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    const bool written = write_(file, bits);
    lock.lock();
    writing_ = false;
    if (spare_.bytes.capacity() < bits.bytes.capacity()) spare_ = std::move(bits);
    if (written) written_.push_back(file);
    changed_.notify_all();
  }
}
