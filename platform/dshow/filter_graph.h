#pragma once
// The filter graph manager (CLSID_FilterGraph). Building takes the graph lock. State changes,
// seeks and rate changes return at once: they record what the application asked for and the
// graph's own thread carries them out on the filters (S_FALSE while a transition is under
// way; GetState waits for it). Positions, state and rate are answered from what was asked, so
// no control call waits on decoding or the network. IMediaEventSink::Notify, called by
// filters from any thread, takes only the event lock. Lock order and threads are described
// in docs/media_engine.md.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/base/com_object.h"
#include "platform/dshow/graph_segments.h"

struct RegisteredFilter;

class CFilterGraph final : public CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaFilter,
                           public IMediaSeeking,
                           public IMediaPosition,
                           public IMediaEvent,
                           public IMediaEventSink,
                           public IGraphSegments {
 public:
  // How long the graph's thread waits for every renderer to hold its first sample before it
  // runs them anyway (after a pause from stopped or a seek).
  static constexpr LONG kPauseWaitMs = 5000;
  // The largest rate the graph takes: stream times times the rate stay far inside 64 bits.
  static constexpr double kMaxRate = 1024.0;

  CFilterGraph();
  ~CFilterGraph() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IFilterGraph / IGraphBuilder
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** filters) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
  HRESULT Reconnect(IPin* pin) override;
  HRESULT Disconnect(IPin* pin) override;
  HRESULT SetDefaultSyncSource() override;
  HRESULT Connect(IPin* out, IPin* in) override;
  HRESULT Render(IPin* out) override;
  HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
  HRESULT SetLogFile(LONG_PTR) override { return S_OK; }
  HRESULT Abort() override { return S_OK; }
  HRESULT ShouldOperationContinue() override { return S_OK; }

  // IMediaControl (and IMediaFilter: the graph's clock is set through SetSyncSource; null
  // runs every renderer as fast as data comes)
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG msTimeout, OAFilterState* state) override;
  HRESULT StopWhenReady() override;
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Run(REFERENCE_TIME) override { return Run(); }
  HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IMediaSeeking: forwarded to the filters that seek (the sources). The current position
  // follows the graph clock from the last seek; without a clock it stays at the last seek.
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                       DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  // IMediaPosition
  HRESULT get_Duration(REFTIME* length) override;
  HRESULT put_CurrentPosition(REFTIME time) override;
  HRESULT get_CurrentPosition(REFTIME* time) override;
  HRESULT get_StopTime(REFTIME* time) override;
  HRESULT put_StopTime(REFTIME time) override;
  HRESULT put_Rate(double rate) override { return SetRate(rate); }
  HRESULT get_Rate(double* rate) override { return GetRate(rate); }

  // IMediaEvent
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override;
  HRESULT WaitForCompletion(LONG msTimeout, LONG* code) override;
  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // IMediaEventSink: EC_COMPLETE from a renderer is counted; the graph posts one
  // EC_COMPLETE when every renderer of the run has sent its own.
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  std::uint64_t AskedSegment() override;
  std::uint64_t CarriedSegment() override;

 private:
  struct Entry {
    IBaseFilter* filter;  // one reference
    std::u16string name;
  };
  struct Event {
    LONG code;
    LONG_PTR param1, param2;
  };
  // One round of the graph's thread: what was asked when it began.
  struct Work {
    FILTER_STATE state;
    bool cueBeforeStop;
    bool seek;
    REFERENCE_TIME seekTarget;
    bool changeStop;
    REFERENCE_TIME stop;
    double rate;
    std::uint64_t segment;
  };

  // Waits until the graph's thread has carried out everything asked; then building may take
  // the graph lock without racing a state change. Application thread, no lock held.
  void Settle();
  // Settle, then the graph lock.
  std::unique_lock<std::recursive_mutex> BuildLock();
  bool StoppedNow();

  // The graph's thread and its steps (graphLock_ held for each round).
  void WorkerLoop();
  void Carry(const Work& work, std::uint64_t request);
  // True while no newer request than `request` has been made.
  bool Current(std::uint64_t request);
  // Waits, bounded and given up for a newer request, for the renderers to cue. S_FALSE when
  // they did not, VFW_S_CANT_CUE for a live source.
  HRESULT Cue(std::uint64_t request);
  // Asks the graph's thread to act; controlLock_ held.
  void PostLocked();
  // A new segment was asked for (seek, stop, rate): completions and EC_COMPLETE of the old
  // one no longer count. controlLock_ held.
  void NewSegmentLocked();
  void RefreshCache();  // graphLock_ held
  void RefreshIfIdle();  // no lock held
  // Records a stop (cued first when cue is set) at the position reached. controlLock_ held.
  void StopLocked(bool cue);

  // All with graphLock_ held.
  std::vector<IBaseFilter*> DownstreamFirst();
  std::vector<IMediaSeeking*> SeekingFilters();  // each referenced; release with ReleaseAll
  // The largest value read from the seekable filters (the longest stream decides); E_NOTIMPL,
  // with 0, when none answers.
  HRESULT LargestOfSeekingFilters(HRESULT (IMediaSeeking::*read)(LONGLONG*), LONGLONG* value);
  HRESULT PauseFilters();
  HRESULT WaitForPause(LONG msTimeout);
  HRESULT RunFilters(REFERENCE_TIME start);
  HRESULT StopFilters();
  void RepositionSources(REFERENCE_TIME position);
  void ResetCompletion(std::uint64_t segment);
  HRESULT ConnectVia(IPin* out, IPin* in, int depth);
  HRESULT RenderVia(IPin* out, int depth);
  // Intelligent connect's one step: tries the registered transforms after out in merit order.
  // A transform is kept when out connects to one of its input pins and onward, given the
  // transform, carries on from its outputs; otherwise it is taken out again. False when none
  // is kept.
  bool ThroughTransform(IPin* out, const std::function<bool(IBaseFilter*)>& onward);
  // A new filter of a registered class, added to the graph under its registered name; null
  // when it cannot be made or added.
  ComPtr<IBaseFilter> AddRegistered(const RegisteredFilter& candidate);
  HRESULT AddLocked(IBaseFilter* filter, LPCWSTR name);
  HRESULT RemoveLocked(IBaseFilter* filter);
  HRESULT LoadSource(LPCWSTR file, LPCWSTR name, IBaseFilter** filter);
  bool Contains(IBaseFilter* filter) const;
  std::u16string UniqueName(LPCWSTR name) const;

  // Follows the filters with the default clock: the first that provides a clock (an audio
  // renderer), else the system clock. graphLock_ held, while stopped.
  void PickDefaultClockLocked();
  // Makes clock the graph's and every filter's. graphLock_ held, while stopped.
  void UseClockLocked(IReferenceClock* clock);

  // controlLock_ held.
  REFERENCE_TIME StreamTimeLocked();
  REFERENCE_TIME CurrentPositionLocked();

  std::recursive_mutex graphLock_;
  std::vector<Entry> filters_;
  IReferenceClock* clock_ = nullptr;  // one reference; null for un-throttled running
  IReferenceClock* systemClock_ = nullptr;  // one reference; the clock of a graph without sound
  // The graph picks its clock itself (until SetSyncSource): an audio renderer's while it has
  // one, the system clock otherwise.
  bool defaultClock_ = true;

  // What the application asked for and where playback stands, for every control call; the
  // graph's thread reads its work from here and reports back. Taken after graphLock_.
  std::mutex controlLock_;
  std::condition_variable workPosted_;  // to the graph's thread
  std::condition_variable workDone_;    // from it
  FILTER_STATE state_ = State_Stopped;  // as asked, and as reported
  FILTER_STATE applied_ = State_Stopped;  // the filters' state
  bool cueBeforeStop_ = false;
  bool stopCued_ = false;  // a cued stop was asked and no seek since
  bool seekPending_ = false;
  REFERENCE_TIME seekTarget_ = 0;
  bool stopPending_ = false;
  REFERENCE_TIME stopTarget_ = 0;
  double rate_ = 1.0;
  double appliedRate_ = 1.0;
  bool clockRunning_ = false;            // the filters run and stream time advances
  REFERENCE_TIME runStart_ = 0;          // clock time of stream time 0 while the clock runs
  REFERENCE_TIME pausedStreamTime_ = 0;  // stream time reached otherwise
  REFERENCE_TIME positionBase_ = 0;      // media position at stream time 0
  std::uint64_t requests_ = 0;           // bumped by every request
  std::uint64_t carried_ = 0;            // requests_ as of the last finished round
  std::uint64_t segment_ = 0;            // bumped by every seek, stop and rate change
  std::atomic<std::uint64_t> carriedSegment_{0};  // segment_ as of the current round
  bool busy_ = false;
  bool quit_ = false;
  // Read from the filters while the graph's thread is idle; answered from here otherwise.
  LONGLONG cachedDuration_ = 0;
  LONGLONG cachedStop_ = 0;
  HRESULT cachedDurationResult_ = E_NOTIMPL;
  HRESULT cachedStopResult_ = E_NOTIMPL;
  std::size_t seekable_ = 0;  // filters with IMediaSeeking; changed by building only

  // The event queue and completion counting: leaf lock, any thread.
  std::mutex eventLock_;
  std::condition_variable eventPosted_;
  std::deque<Event> events_;
  std::set<LONG_PTR> completed_;
  std::size_t renderersExpected_ = 0;
  bool countingCompletion_ = false;

  std::thread worker_;  // last: started once everything above exists
};
