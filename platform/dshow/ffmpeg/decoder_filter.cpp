/*
 * Turns each upstream sample into a packet for the FFmpeg decoder and hands every frame that comes
 * out to DeliverFrame, draining the decoder at the end of the stream and resetting it on a flush
 * or stop. StartStreaming opens the decoder from parameters_, and StopStreaming replaces it with
 * an unopened one, after which Receive answers E_UNEXPECTED. packet_ and frame_ are allocated once
 * and reused for every sample.
 */
#include "platform/dshow/ffmpeg/decoder_filter.h"

namespace ffmedia {

CDecoderFilter::CDecoderFilter(const char* name, REFCLSID clsid, int threads)
    : CTransformFilter(name, nullptr, clsid), threads_(threads), frame_(MakeFrame()), packet_(MakePacket()) {}

HRESULT CDecoderFilter::StartStreaming() {
  if (!parameters_) return E_UNEXPECTED;
  // Stream times in 100 ns units are the packets' timestamps.
  if (decoder_.Open(parameters_.get(), kReferenceTimeBase, threads_) < 0) return E_FAIL;
  nextTime_ = kUnknownTime;
  discontinuity_ = true;
  return S_OK;
}

HRESULT CDecoderFilter::StopStreaming() {
  DiscardHeld();
  skipping_ = false;
  // Assigning an unopened Decoder frees the codec context, so IsOpen is false until the next
  // StartStreaming.
  decoder_ = Decoder();
  return S_OK;
}

HRESULT CDecoderFilter::Receive(IMediaSample* sample) {
  if (!decoder_.IsOpen()) return E_UNEXPECTED;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  packet_->data = data;
  packet_->size = sample->GetActualDataLength();
  REFERENCE_TIME start, end;
  if (SUCCEEDED(sample->GetTime(&start, &end))) {
    packet_->pts = start;
    // The splitter stamps a packet without a duration as lasting one unit.
    packet_->duration = end - start > 1 ? end - start : 0;
  } else {
    packet_->pts = AV_NOPTS_VALUE;
    packet_->duration = 0;
  }
  packet_->dts = AV_NOPTS_VALUE;
  packet_->flags = IsKeyPacket(sample) ? AV_PKT_FLAG_KEY : 0;
  HRESULT hr = S_OK;
  // When the decoder refuses the packet with EAGAIN, the frames it holds are delivered first and
  // the send is retried; a failed delivery ends the loop and is returned.
  for (;;) {
    // The decoder copies the bytes: the packet owns no buffer.
    const int sent = decoder_.Send(packet_.get());
    if (sent != AVERROR(EAGAIN)) break;  // accepted, or a damaged packet that is skipped
    hr = DeliverDecoded();
    if (hr != S_OK) break;
  }
  // The packet only borrowed the sample's bytes, so the pointer is cleared before the sample can
  // be released.
  packet_->data = nullptr;
  packet_->size = 0;
  return hr == S_OK ? DeliverDecoded() : hr;
}

HRESULT CDecoderFilter::DeliverDecoded() {
  while (decoder_.Receive(frame_.get()) == 0) {
    const HRESULT hr = DeliverFrame(*frame_);
    // The frame's buffers are released before hr is checked, so an early return keeps none.
    av_frame_unref(frame_.get());
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT CDecoderFilter::EndOfStream() {
  if (decoder_.IsOpen()) {
    // A null packet starts draining, so DeliverDecoded runs until the decoder reports AVERROR_EOF.
    decoder_.Send(nullptr);
    HRESULT hr = DeliverDecoded();
    decoder_.Flush();  // ready for a restart after the end
    if (hr == S_OK) hr = DeliverHeld();
    if (hr != S_OK) return hr;
  }
  return CTransformFilter::EndOfStream();
}

HRESULT CDecoderFilter::AlterQuality(const Quality& q) {
  // kBehind is 100'000 units of 100 ns (10 ms); for example, Late of 150'000 starts skipping, and
  // Late of 50'000 ends it.
  const bool behind = q.Late > kBehind;
  if (behind != skipping_) decoder_.SkipNonReference(behind);
  skipping_ = behind;
  return S_OK;
}

HRESULT CDecoderFilter::EndFlush() {
  decoder_.Flush();
  if (skipping_) decoder_.SkipNonReference(false);
  skipping_ = false;
  DiscardHeld();
  nextTime_ = kUnknownTime;
  discontinuity_ = true;
  return CTransformFilter::EndFlush();
}

HRESULT CDecoderFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // A rate of zero or below is kept as 1.0.
  rate_ = rate > 0 ? rate : 1.0;
  return CTransformFilter::NewSegment(start, stop, rate);
}

}  // namespace ffmedia
