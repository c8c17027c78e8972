#pragma once
// Renderers: a filter with one input pin named "In" that presents each sample at its stream
// time on the graph clock.
//
// Receive (upstream streaming thread): a pre-roll sample is dropped. While paused, the first
// sample is handed to OnReceiveFirstSample and held, which completes the pause; the thread
// then waits there. While running, the thread waits until the sample's start time on the
// clock (start time + the Run start), at once when the filter has no clock, then calls
// DoRenderSample, unless ShouldDrawSample refuses it (a video renderer drops a picture that
// came too late). Flushing, stopping or pausing release the wait. End of stream is reported
// to the graph as EC_COMPLETE once running and past the last sample's end time.

#include <condition_variable>
#include <cstdint>

#include "platform/dshow/base/base_filter.h"
#include "platform/dshow/graph_segments.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, LPCWSTR name);

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CBaseRenderer* renderer_;
};

class CBaseRenderer : public CBaseFilter {
 public:
  CBaseRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* result);
  ~CBaseRenderer() override;

  // The media type the pin may connect with: S_OK to accept.
  virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
  // Presents one sample, on the upstream streaming thread.
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  // The connection's type, while connecting (application thread); a failure refuses it.
  virtual HRESULT SetMediaType(const CMediaType* mt);
  // The first sample while paused, before the pause completes (streaming thread).
  virtual void OnReceiveFirstSample(IMediaSample* sample);
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
  // A sample stamped [start, end) whose time came late (100 ns) on the run's clock, after
  // waiting for it; false drops it instead of presenting it. Only samples timed against a
  // clock while running get here. Streaming thread, no engine lock held.
  virtual bool ShouldDrawSample(IMediaSample*, REFERENCE_TIME /*start*/, REFERENCE_TIME /*end*/,
                                REFERENCE_TIME /*late*/) {
    return true;
  }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  // Paused without a sample and not at the end: waits up to msTimeout for one, then
  // VFW_S_STATE_INTERMEDIATE.
  HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

  // Counts for tests and benchmarks.
  long FramesRendered() const { return rendered_.load(std::memory_order_relaxed); }
  long FramesDropped() const { return dropped_.load(std::memory_order_relaxed); }
  // The graph's number (graph_segments.h) of the segment the latest NewSegment began; 0
  // before any, or in a graph that does not number them. A sample belongs to the segment
  // current when it arrives, since a seek's new segment comes before its first sample.
  std::uint64_t Segment() const { return segment_.load(std::memory_order_acquire); }
  // The graph's segment numbering, not referenced (taking a reference on the graph's own
  // thread could make it the one to destroy the graph); null outside a graph that numbers
  // segments. Valid while the filter is in the graph.
  IGraphSegments* GraphSegments() const { return graphSegments_.load(std::memory_order_acquire); }

 protected:
  friend class CRendererInputPin;
  HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  HRESULT EndFlush();
  // How long before its time a sample is handed to DoRenderSample (a sound renderer queues
  // ahead of the device); end of stream still waits for the last end time.
  virtual REFERENCE_TIME PresentEarlyBy() const { return 0; }
  // A renderer that keeps its last presented sample until a consumer takes it (a texture the
  // host copies once a frame) says here whether that one is still untaken. A sample whose
  // time has come then waits a little for the take (looking again every millisecond) or a
  // state change: a consumer running at the stream's own rate would otherwise lose every
  // sample that falls due just before it takes the previous one. Any thread. The consumer
  // wakes nobody: a thread woken from its frame would run on its processor, in that frame.
  virtual bool PresentationHeld() const { return false; }
  // The longest a sample stamped [start, end) waits for the take (100 ns): half its
  // duration, at most 10 ms, none without a duration; within it the picture is still the one
  // of the moment. Then it is presented as it would have been without waiting.
  virtual REFERENCE_TIME TakeWait(REFERENCE_TIME start, REFERENCE_TIME end) const;
  // Waits until the stream time is reached on the clock, or the state changes; true when
  // the sample may be presented now, with *late how far past its time the clock then was
  // (-1 without a clock). renderLock_ held.
  bool WaitForTime(std::unique_lock<std::mutex>& lock, REFERENCE_TIME streamTime, unsigned epoch,
                   REFERENCE_TIME* late = nullptr);
  void SendEndOfStream();  // renderLock_ held

  CRendererInputPin* pin_ = nullptr;

  // Guards the streaming state below. Taken by the streaming thread and by state changes
  // (after the filter lock); the event lock of the graph is the only lock taken under it.
  std::mutex renderLock_;
  std::condition_variable stateChanged_;
  unsigned epoch_ = 0;  // bumped by every state change and flush
  bool flushing_ = false;
  bool haveFirst_ = false;  // the pause holds (or held) its sample
  bool endOfStream_ = false;
  bool completeSent_ = false;
  IReferenceClock* runClock_ = nullptr;  // the clock of the current run, one reference
  REFERENCE_TIME runStart_ = 0;
  REFERENCE_TIME lastEnd_ = 0;
  bool haveLastEnd_ = false;
  FILTER_STATE renderState_ = State_Stopped;

  std::atomic<long> rendered_{0};
  std::atomic<long> dropped_{0};
  std::atomic<std::uint64_t> segment_{0};
  std::atomic<IGraphSegments*> graphSegments_{nullptr};
};

// Quality control: a picture that comes later than it may is dropped instead of shown, and
// each picture's lateness goes upstream (IQualityControl of the peer output pin), so that a
// decoder can skip pictures to catch up. Counts go to the process totals too
// (video_statistics.h).
class CBaseVideoRenderer : public CBaseRenderer {
 public:
  CBaseVideoRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* result);

  // A picture is dropped when later than the larger of this and its own duration: within
  // that it is still the picture of the moment.
  static constexpr REFERENCE_TIME kMinAllowedLateness = 20 * 10'000;
  // However late the pictures come, one is shown at least this often in stream time, so
  // that a stream that cannot keep up still moves.
  static constexpr REFERENCE_TIME kLongestWithoutPicture = 250 * 10'000;

  // The lateness allowed a picture stamped [start, end); an unknown or empty duration counts
  // as none.
  static REFERENCE_TIME AllowedLateness(REFERENCE_TIME start, REFERENCE_TIME end);

  long FramesDroppedLate() const { return droppedLate_.load(std::memory_order_relaxed); }
  // The largest lateness of a picture shown, 100 ns.
  REFERENCE_TIME LargestLatenessShown() const { return largestLate_.load(std::memory_order_relaxed); }

 protected:
  bool ShouldDrawSample(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME end,
                        REFERENCE_TIME late) override;

 private:
  void SendQuality(REFERENCE_TIME start, REFERENCE_TIME late, bool drawn);

  // Streaming thread only.
  bool haveDrawn_ = false;
  REFERENCE_TIME lastDrawnStart_ = 0;
  REFERENCE_TIME delay_ = 0;  // the lateness of the first picture since haveDrawn_ was cleared
  long recentDrawn_ = 0, recentDropped_ = 0;  // since the stream was last on time
  std::atomic<long> droppedLate_{0};
  std::atomic<REFERENCE_TIME> largestLate_{0};
};
