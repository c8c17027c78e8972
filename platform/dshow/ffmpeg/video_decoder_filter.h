#pragma once
// The video decoder: compressed packets from the splitter in, raw pictures out (the
// decoder's own pixel format, see stream_media_types.h). Pictures that end before the start
// of the current segment, decoded only to reach a seek target from its key frame, are
// delivered flagged as pre-roll. A picture ends where the next one starts: each is held
// back until the next is decoded (or the stream ends), since variable-rate and sparse
// streams make the nominal frame time a poor guess, and a seek between two pictures must
// show the earlier one. A colour converter downstream is lent the decoded frames instead of
// getting them packed into the samples (lent_pictures.h).

#include "platform/dshow/ffmpeg/decoder_filter.h"
#include "platform/dshow/ffmpeg/lent_pictures.h"
#include "platform/dshow/ffmpeg/raw_picture_writer.h"
#include "platform/dshow/ffmpeg/stream_media_types.h"

namespace ffmedia {

inline constexpr CLSID CLSID_VideoDecoderFilter{
    0x2C7B0E94, 0x61F3, 0x4A8D, {0xB2, 0x45, 0x9E, 0x13, 0x70, 0xC6, 0x8A, 0x5D}};

class CVideoDecoderFilter : public CDecoderFilter, public ILentPictureSource {
 public:
  CVideoDecoderFilter();
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pin) override;
  HRESULT BreakConnect(PIN_DIRECTION direction) override;
  const AVFrame* LentPicture(IMediaSample* sample) override;

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;


 protected:
  HRESULT DeliverFrame(const AVFrame& frame) override;
  bool IsKeyPacket(IMediaSample* sample) const override;
  HRESULT DeliverHeld() override;
  void DiscardHeld() override;

 private:
  // Set while connecting (application thread), read while streaming.
  AVRational timeBase_{0, 1};
  AVPixelFormat outputFormat_ = AV_PIX_FMT_NONE;  // of the connected output type
  int outputWidth_ = 0, outputHeight_ = 0;
  REFERENCE_TIME timePerFrame_ = 0;
  bool downstreamReadsLent_ = false;  // set while connecting the output

  // Streaming state, under the receive lock.
  HRESULT Send(const AVFrame& frame, REFERENCE_TIME start, REFERENCE_TIME end);
  RawPictureWriter writer_;
  FramePtr held_ = MakeFrame();  // the last decoded picture, not yet delivered
  bool holding_ = false;
  REFERENCE_TIME heldStart_ = 0;
  REFERENCE_TIME heldGuess_ = 0;  // its end by its packet duration or the nominal rate
  // The frame lent with the sample being delivered, during its Deliver only.
  const AVFrame* lent_ = nullptr;
  IMediaSample* lentSample_ = nullptr;
};

}  // namespace ffmedia
