/*
 * Implements the video decoder's media types and output path. Negotiation reads the splitter's
 * compressed type, offers one raw picture type in the decoder's format, and remembers the
 * connected output format and size. DeliverFrame sends the previously held frame, using the new
 * frame's start as its end, and holds the new one; DeliverHeld flushes the last frame and
 * DiscardHeld drops it. Send fills an output sample by writing the picture into it, or, when the
 * downstream filter reads lent pictures and the frame matches the connected format, by lending the
 * frame pointer while Deliver runs. LentPicture hands out that pointer only for that sample.
 */
#include "platform/dshow/ffmpeg/video_decoder_filter.h"

#include <cmath>

namespace ffmedia {

namespace {

// In 100 ns units, rounded: 25/1 gives 400000, and 30000/1001 gives 333667. An unknown rate gives
// 0.
REFERENCE_TIME FrameTime(AVRational frameRate) {
  if (frameRate.num <= 0 || frameRate.den <= 0) return 0;
  return av_rescale(10'000'000, frameRate.den, frameRate.num);
}

}  // namespace

CVideoDecoderFilter::CVideoDecoderFilter() : CDecoderFilter("video decoder", CLSID_VideoDecoderFilter, 0) {}

HRESULT CVideoDecoderFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_ILentPictureSource) return GetInterface(static_cast<ILentPictureSource*>(this), object);
  return CDecoderFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CVideoDecoderFilter::CompleteConnect(PIN_DIRECTION direction, IPin* pin) {
  // Decided once per output connection, so the lending choice holds until the output is broken.
  if (direction == PINDIR_OUTPUT) downstreamReadsLent_ = ReadsLentPictures(pin);
  return CDecoderFilter::CompleteConnect(direction, pin);
}

HRESULT CVideoDecoderFilter::BreakConnect(PIN_DIRECTION direction) {
  if (direction == PINDIR_OUTPUT) downstreamReadsLent_ = false;
  return CDecoderFilter::BreakConnect(direction);
}

const AVFrame* CVideoDecoderFilter::LentPicture(IMediaSample* sample) {
  // Any other sample, or null, gets null, and the reader then takes the bytes from the sample.
  return sample && sample == lentSample_ ? lent_ : nullptr;
}

HRESULT CVideoDecoderFilter::CheckInputType(const CMediaType* in) {
  if (!in || !(in->majortype == MEDIATYPE_Video)) return VFW_E_TYPE_NOT_ACCEPTED;
  const CodecParametersPtr parameters = ReadCompressedType(*in);
  if (!parameters || parameters->width <= 0 || parameters->height <= 0 ||
      !avcodec_find_decoder(parameters->codec_id))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CVideoDecoderFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  const CodecParametersPtr parameters = ReadCompressedType(*in);
  AVPixelFormat format;
  int width, height;
  if (!parameters || !ReadRawPictureType(*out, &format, &width, &height))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // Only the size must match the stream; the output pixel format is not checked here.
  return width == parameters->width && height == parameters->height ? S_OK
                                                                    : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoDecoderFilter::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  AVRational frameRate{0, 0};
  const CodecParametersPtr parameters =
      ReadCompressedType(Input()->CurrentMediaType(), nullptr, &frameRate);
  if (!parameters) return E_UNEXPECTED;
  *mt = MakeRawPictureType(DecodedPictureFormat(*parameters), parameters->width,
                           parameters->height, FrameTime(frameRate), StreamColour(*parameters));
  return S_OK;
}

HRESULT CVideoDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  if (direction == PINDIR_INPUT) {
    AVRational frameRate{0, 0};
    parameters_ = ReadCompressedType(*mt, &timeBase_, &frameRate);
    timePerFrame_ = FrameTime(frameRate);
    return parameters_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  return ReadRawPictureType(*mt, &outputFormat_, &outputWidth_, &outputHeight_)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoDecoderFilter::DecideBufferSize(IMemAllocator* allocator,
                                              ALLOCATOR_PROPERTIES* request) {
  // A size of 0 means no usable output type has been set.
  const std::size_t size = RawPictureSize(outputFormat_, outputWidth_, outputHeight_);
  if (size == 0) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES wanted = *request;
  wanted.cbBuffer = static_cast<LONG>(size);
  // Each picture goes down to the renderer on this thread and comes back before the next is
  // asked for; a downstream filter that keeps pictures asks for more. Fewer pictures in
  // rotation keep the decoder's reference frames in cache.
  wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 1);
  wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // An allocator that gives smaller buffers than a full picture is refused.
  return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

bool CVideoDecoderFilter::IsKeyPacket(IMediaSample* sample) const { return sample->IsSyncPoint() == S_OK; }

HRESULT CVideoDecoderFilter::DeliverFrame(const AVFrame& frame) {
  REFERENCE_TIME start = frame.best_effort_timestamp;
  // Without a timestamp, the frame starts where the held frame's guessed end lies, or where the
  // last sent sample ended, and at 0 when even that is unknown.
  if (start == AV_NOPTS_VALUE) start = holding_ ? heldGuess_ : nextTime_;
  if (start == kUnknownTime) start = 0;
  HRESULT hr = S_OK;
  if (holding_) {
    // The held picture lasts until this one starts, when the times say so.
    hr = Send(*held_, heldStart_, start > heldStart_ ? start : heldGuess_);
    av_frame_unref(held_.get());
    holding_ = false;
    // A stop or failure from Send ends here, and the new frame is not held.
    if (hr != S_OK) return hr;
  }
  const REFERENCE_TIME duration = frame.pkt_duration > 0
                                      ? frame.pkt_duration
                                      : std::llround(static_cast<double>(timePerFrame_) / rate_);
  if (av_frame_ref(held_.get(), &frame) < 0) return S_OK;  // out of memory: the picture is lost
  holding_ = true;
  heldStart_ = start;
  // At least 1, so the guessed end always lies after the start.
  heldGuess_ = start + std::max<REFERENCE_TIME>(duration, 1);
  return S_OK;
}

HRESULT CVideoDecoderFilter::DeliverHeld() {
  if (!holding_) return S_OK;
  const HRESULT hr = Send(*held_, heldStart_, heldGuess_);
  DiscardHeld();
  return hr;
}

void CVideoDecoderFilter::DiscardHeld() {
  av_frame_unref(held_.get());
  holding_ = false;
}

HRESULT CVideoDecoderFilter::Send(const AVFrame& frame, REFERENCE_TIME start, REFERENCE_TIME end) {
  // Recorded before the buffer is fetched, so the next untimed frame starts here even when this
  // one is skipped.
  nextTime_ = end;
  IMediaSample* out = nullptr;
  // A failed buffer request is reported as S_FALSE, which callers treat as stopping.
  if (FAILED(Output()->GetDeliveryBuffer(&out, nullptr, nullptr, 0))) return S_FALSE;  // stopping
  BYTE* buffer = nullptr;
  out->GetPointer(&buffer);
  // Times are relative to the segment, so a picture ending at or before 0 lies before the segment
  // start.
  const bool preroll = end <= 0;
  // A converter that reads lent pictures takes this one as decoded, when it has the
  // connected format and size (a stream may change them midway: then it is converted).
  const bool lend = downstreamReadsLent_ && frame.format == outputFormat_ && frame.width == outputWidth_ &&
                    frame.height == outputHeight_;
  // A pre-roll picture is never shown: its bytes need not be written.
  if (!preroll && !lend &&
      !writer_.Write(frame, outputFormat_, outputWidth_, outputHeight_, buffer,
                     static_cast<std::size_t>(out->GetSize()))) {
    out->Release();
    return S_OK;  // an unconvertible picture is skipped
  }
  // The full picture size is set even when the bytes were not written, so the sample length always
  // matches the connected type.
  out->SetActualDataLength(
      static_cast<LONG>(RawPictureSize(outputFormat_, outputWidth_, outputHeight_)));
  out->SetTime(&start, &end);
  out->SetSyncPoint(TRUE);
  out->SetPreroll(preroll ? TRUE : FALSE);
  out->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
  discontinuity_ = false;
  if (lend) {
    lent_ = &frame;
    lentSample_ = out;
  }
  const HRESULT hr = Output()->Deliver(out);
  // Cleared right after Deliver, because the lent frame belongs to held_, which is unreferenced or
  // reused once delivery returns.
  lent_ = nullptr;
  lentSample_ = nullptr;
  out->Release();
  return hr;
}

}  // namespace ffmedia
