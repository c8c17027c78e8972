#pragma once
// Texture snapshots written as PNG on a thread of their own, so that the frame loop never
// waits for the encoder or the disk (a 4K picture takes seconds to compress). The queue is
// bounded: a snapshot offered while it is full is dropped and counted, never waited for.
//
// Threads: Offer, Finish and the destructor on the frame thread; the write function on the
// writer thread only. A snapshot's bits move into the queue and belong to the writer from then.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d8/texture_readback.h"

class SnapshotWriter {
 public:
  // Writes one snapshot to file; true when written. Runs on the writer thread.
  using WriteFunction = std::function<bool(const std::string& file, const TextureBits& bits)>;

  // capacity: snapshots queued besides the one being written (at least 1). The default write
  // function converts to ARGB and writes a PNG file.
  explicit SnapshotWriter(std::size_t capacity = 1, WriteFunction write = {});
  // Writes what is still queued, then joins.
  ~SnapshotWriter();
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // Whether an Offer now would be taken: lets the caller skip reading the texture at all.
  bool HasRoom() const;
  // Queues bits for file; false (dropped, counted) when the queue is full. Never waits for
  // the writer.
  bool Offer(std::string file, TextureBits bits);
  // Waits until everything queued is written; the files written so far, in order. The writer
  // runs at a lower priority than the frames until then (or until destruction).
  std::vector<std::string> Finish();
  // The bytes of a snapshot already written, to copy the next one into: a copy into memory
  // touched before is far cheaper than one into fresh pages (the kernel zeroes each on first
  // touch). Empty when there is none.
  TextureBits TakeBuffer();
  int Dropped() const;

 private:
  void Work();
  void RaisePriority();  // lock_ held

  const std::size_t capacity_;
  const WriteFunction write_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<std::string, TextureBits>> queue_;
  bool writing_ = false;  // the writer holds a snapshot out of the queue
  bool stopping_ = false;
  bool finishing_ = false;  // the writer keeps (or is given back) the caller's priority
  pid_t threadId_ = 0;      // the writer's kernel thread id, once it runs
  int dropped_ = 0;
  TextureBits spare_;
  std::vector<std::string> written_;
  std::thread thread_;  // last: starts after everything it uses
};
