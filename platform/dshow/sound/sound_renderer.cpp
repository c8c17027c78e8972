#include "platform/dshow/sound/sound_renderer.h"

#include <algorithm>

namespace {

// Written sound that ends this long before the output would play what is written now means
// the output ran dry: the next frame is placed anew.
constexpr REFERENCE_TIME kUnderrunSlack = 200'000;
// How far the stamps of sound through the tempo filter may be from where it follows on.
constexpr REFERENCE_TIME kFollowSlack = 2'000'000;

std::size_t FramesIn(REFERENCE_TIME duration, int rate) {
  return static_cast<std::size_t>(duration * rate / 10'000'000);
}

REFERENCE_TIME DurationOf(std::size_t frames, int rate) {
  return static_cast<REFERENCE_TIME>(frames) * 10'000'000 / rate;
}

// The renderers of the process, for Reports. Taken before a renderer's sound lock.
std::mutex registryLock;
std::vector<CSoundRenderer*>& Registry() {
  static std::vector<CSoundRenderer*> renderers;
  return renderers;
}

}  // namespace

CSoundRenderer::CSoundRenderer(IUnknown* outer, HRESULT* result)
    : CBaseRenderer(CLSID_DSoundRender, "audio renderer", outer, result) {
  clock_ = new CSoundClock();
  clock_->AddRef();
  std::lock_guard lock(registryLock);
  Registry().push_back(this);
}

CSoundRenderer::~CSoundRenderer() {
  {
    std::lock_guard lock(registryLock);
    auto& all = Registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
  clock_->Forget();
  clock_->Release();
}

std::vector<SoundReport> CSoundRenderer::Reports() {
  std::lock_guard lock(registryLock);
  std::vector<SoundReport> reports;
  for (CSoundRenderer* r : Registry()) {
    std::string where = r->Where();
    if (!where.empty()) reports.push_back({std::move(where), r->SoundAhead(), r->Underruns()});
  }
  return reports;
}

HRESULT CSoundRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(clock_), object);
  return CBaseRenderer::NonDelegatingQueryInterface(iid, object);
}

HRESULT CSoundRenderer::CheckMediaType(const CMediaType* mt) {
  if (!(mt->majortype == MEDIATYPE_Audio)) return E_FAIL;
  const bool isFloat = mt->subtype == MEDIASUBTYPE_IEEE_FLOAT;
  if (!(mt->subtype == MEDIASUBTYPE_PCM) && !isFloat) return E_FAIL;
  const WAVEFORMATEX* wave = mt->WaveFormat();
  return wave && IsPlayableWave(*wave, isFloat) ? S_OK : E_FAIL;
}

HRESULT CSoundRenderer::SetMediaType(const CMediaType* mt) {
  const WAVEFORMATEX* wave = mt->WaveFormat();
  if (!wave) return E_FAIL;
  auto converter = SoundConverter::Create(*wave);
  if (!converter) return VFW_E_TYPE_NOT_ACCEPTED;
  std::string why;
  auto output = OpenAudioOutput({converter->SampleRate(), kOutputChannels}, &why);
  if (!output) return VFW_E_NO_AUDIO_HARDWARE;
  std::lock_guard lock(soundLock_);
  converter_ = std::move(converter);
  output_ = std::move(output);
  underrunOffset_ = 0;
  ended_ = false;
  aligned_ = false;
  return S_OK;
}

HRESULT CSoundRenderer::BreakConnect() {
  std::lock_guard lock(soundLock_);
  underrunOffset_ = UnderrunsLocked();
  ended_ = false;
  output_.reset();
  converter_.reset();
  aligned_ = false;
  clock_->Forget();
  return S_OK;
}

std::string CSoundRenderer::Where() const {
  std::lock_guard lock(soundLock_);
  return output_ ? output_->Where() : std::string();
}

int CSoundRenderer::Underruns() const {
  std::lock_guard lock(soundLock_);
  return UnderrunsLocked();
}

int CSoundRenderer::UnderrunsLocked() const {
  int now = 0;
  if (output_) now = ended_ ? underrunsAtEnd_ : output_->Underruns();
  return underrunOffset_ + now;
}

void CSoundRenderer::LeaveEndLocked() {
  if (!ended_) return;
  ended_ = false;
  if (output_) underrunOffset_ -= output_->Underruns() - underrunsAtEnd_;
}

HRESULT CSoundRenderer::EndOfStream() {
  {
    std::lock_guard lock(soundLock_);
    if (!ended_ && output_) {
      ended_ = true;
      underrunsAtEnd_ = output_->Underruns();
    }
  }
  return CBaseRenderer::EndOfStream();
}

void CSoundRenderer::FlushLocked() {
  LeaveEndLocked();
  if (output_) output_->Flush();
  tempo_.reset();
  aligned_ = false;
  writtenEnd_ = 0;
  clock_->Forget();
}

HRESULT CSoundRenderer::Stop() {
  const HRESULT hr = CBaseRenderer::Stop();
  std::lock_guard lock(soundLock_);
  running_ = false;
  if (output_) output_->SetPaused(true);
  FlushLocked();
  return hr;
}

HRESULT CSoundRenderer::Pause() {
  const HRESULT hr = CBaseRenderer::Pause();
  if (FAILED(hr)) return hr;
  std::lock_guard lock(soundLock_);
  running_ = false;
  // What the output holds stays there and is heard first when the graph runs again.
  if (output_) output_->SetPaused(true);
  clock_->Forget();
  return hr;
}

HRESULT CSoundRenderer::Run(REFERENCE_TIME start) {
  // Ready before the base lets the streaming thread go: the samples due at once are rendered
  // the moment it runs, and would be dropped as not running while this thread caught up.
  {
    std::lock_guard lock(soundLock_);
    running_ = true;
    if (output_) output_->SetPaused(false);
  }
  const HRESULT hr = CBaseRenderer::Run(start);
  if (FAILED(hr)) {
    std::lock_guard lock(soundLock_);
    running_ = false;
    if (output_) output_->SetPaused(true);
  }
  return hr;
}

HRESULT CSoundRenderer::BeginFlush() {
  const HRESULT hr = CBaseRenderer::BeginFlush();
  std::lock_guard lock(soundLock_);
  FlushLocked();
  return hr;
}

HRESULT CSoundRenderer::DoRenderSample(IMediaSample* sample) {
  REFERENCE_TIME start = 0, end = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
  REFERENCE_TIME runStart = 0;
  ComPtr<IReferenceClock> clock;
  double rate = 1.0;
  {
    std::lock_guard lock(renderLock_);
    runStart = runStart_;
    clock = ComPtr<IReferenceClock>(runClock_);
    rate = pin_->SegmentRate();
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  const LONG length = sample->GetActualDataLength();

  std::lock_guard lock(soundLock_);
  if (!output_ || !converter_ || !running_) return S_OK;
  LeaveEndLocked();
  if (!clock) {
    // Un-throttled running: the sound cannot be heard as fast as the data comes.
    aligned_ = false;
    return S_OK;
  }
  if (length <= 0 || !converter_->Convert(data, static_cast<std::size_t>(length), converted_))
    return S_OK;
  const int outRate = converter_->SampleRate();
  const float* sound = converted_.data();
  std::size_t frames = converted_.size() / kOutputChannels;
  bool followsOn = false;  // the sound follows on from what was written, whatever its stamp
  if (rate != 1.0) {
    if (!tempo_ || tempo_->Tempo() != rate) tempo_ = SoundTempo::Create(outRate, rate);
    if (!tempo_ || !tempo_->Process(sound, frames, tempoOut_)) {
      // Muted (outside the rates the pitch is kept at): nothing is heard, and the clock runs
      // on by itself.
      tempo_.reset();
      aligned_ = false;
      clock_->Forget();
      return S_OK;
    }
    sound = tempoOut_.data();
    frames = tempoOut_.size() / kOutputChannels;
    // The filter holds some sound back, so its output lags the stamps it came with.
    followsOn = aligned_;
  } else {
    tempo_.reset();
  }

  // Where the next frame written is heard, in stream time.
  REFERENCE_TIME cursor = writtenEnd_;
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  const REFERENCE_TIME heardIfWrittenNow = now + output_->Latency().value_or(0) - runStart;
  if (!aligned_ || heardIfWrittenNow > writtenEnd_ + kUnderrunSlack) cursor = heardIfWrittenNow;
  if (!timed || (followsOn && start > cursor - kFollowSlack && start < cursor + kFollowSlack))
    start = cursor;

  std::size_t pad = 0, skip = 0;
  if (start > cursor)
    pad = FramesIn(start - cursor, outRate);
  else
    skip = std::min(frames, FramesIn(cursor - start, outRate));

  bool written = true;
  if (pad > 0) {
    const std::vector<float> silence(pad * kOutputChannels, 0.0f);
    written = output_->Write(silence.data(), pad);
  }
  if (written && frames > skip)
    written = output_->Write(sound + skip * kOutputChannels, frames - skip);
  if (!written) {
    // The output went away: the sound goes nowhere from here on, in real time, so the
    // clock and the pictures go on as they were.
    underrunOffset_ += output_->Underruns();
    output_ = OpenSilentAudioOutput({outRate, kOutputChannels}, nullptr);
    output_->SetPaused(false);
    lost_.fetch_add(1, std::memory_order_relaxed);
    aligned_ = false;
    clock_->Forget();
    return S_OK;
  }
  writtenEnd_ = cursor + DurationOf(pad + frames - skip, outRate);
  aligned_ = true;

  const std::optional<REFERENCE_TIME> latency = output_->Latency();
  if (latency) clock_->Observe(SteadyNow(), runStart + writtenEnd_ - *latency, *latency);
  return S_OK;
}
