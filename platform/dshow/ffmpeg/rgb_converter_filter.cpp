/*
 * Turns raw pictures into bottom-up 24-bit RGB. The input accepts any raw picture type that
 * swscale can read, and the output offers one RGB24 type of the same size. Transform converts each
 * sample through Rgb24Converter. When the upstream source lends the decoded frame behind a sample,
 * that frame's planes are read in place; otherwise the sample's packed bytes are split into
 * planes. The input format, size and colour are captured in SetMediaType, and the lender in
 * CompleteConnect, before any sample arrives.
 */
#include "platform/dshow/ffmpeg/rgb_converter_filter.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include "platform/dshow/ffmpeg/raw_picture_writer.h"
#include "platform/dshow/ffmpeg/stream_media_types.h"

namespace ffmedia {

CRgbConverterFilter::CRgbConverterFilter()
    : CTransformFilter("colour converter", nullptr, CLSID_RgbConverterFilter) {}

HRESULT CRgbConverterFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_ILentPictureReader) return GetInterface(static_cast<IBaseFilter*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CRgbConverterFilter::CompleteConnect(PIN_DIRECTION direction, IPin* pin) {
  // The lender is looked up on the upstream pin at each input connection and cleared in
  // BreakConnect, so Transform never asks a source from an earlier connection.
  if (direction == PINDIR_INPUT) lender_ = LentPictureSourceOf(pin);
  return CTransformFilter::CompleteConnect(direction, pin);
}

HRESULT CRgbConverterFilter::BreakConnect(PIN_DIRECTION direction) {
  if (direction == PINDIR_INPUT) lender_ = nullptr;
  return CTransformFilter::BreakConnect(direction);
}

HRESULT CRgbConverterFilter::CheckInputType(const CMediaType* in) {
  AVPixelFormat format;
  int width, height;
  if (!in || !ReadRawPictureType(*in, &format, &width, &height)) return VFW_E_TYPE_NOT_ACCEPTED;
  return sws_isSupportedInput(format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRgbConverterFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  AVPixelFormat format;
  int width, height;
  if (!ReadRawPictureType(*in, &format, &width, &height)) return VFW_E_TYPE_NOT_ACCEPTED;
  const VIDEOINFOHEADER* info = out->VideoInfo();
  if (!info || !(out->majortype == MEDIATYPE_Video) || !(out->subtype == MEDIASUBTYPE_RGB24))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // Bottom-up only: a positive height.
  return info->bmiHeader.biWidth == width && info->bmiHeader.biHeight == height &&
                 info->bmiHeader.biBitCount == 24
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRgbConverterFilter::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  // The single offered type copies the connected input's width, height and frame duration.
  const CMediaType& in = Input()->CurrentMediaType();
  AVPixelFormat format;
  int width, height;
  if (!ReadRawPictureType(in, &format, &width, &height)) return E_UNEXPECTED;
  *mt = MakeRgbVideoType(width, height, 24, in.VideoInfo()->AvgTimePerFrame);
  return S_OK;
}

HRESULT CRgbConverterFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  // The output type needs no stored state: CheckTransform has already tied its width and height to
  // the input's.
  if (direction == PINDIR_OUTPUT) return S_OK;
  if (!ReadRawPictureType(*mt, &format_, &width_, &height_)) return VFW_E_TYPE_NOT_ACCEPTED;
  colour_ = ReadRawPictureColour(*mt);
  return S_OK;
}

HRESULT CRgbConverterFilter::DecideBufferSize(IMemAllocator* allocator,
                                              ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES wanted = *request;
  // Width 641 and height 480 give a pitch of (1923 + 3) & ~3 = 1924 bytes, so the buffer holds
  // 1924 x 480 = 923520 bytes.
  wanted.cbBuffer = static_cast<LONG>(Rgb24ImageSize(width_, height_));
  // One picture in flight, as for the decoder: the renderer returns it before the next.
  wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 1);
  // Aligned for libswscale to write the picture into the sample itself.
  wanted.cbAlign = std::max<LONG>(wanted.cbAlign, static_cast<LONG>(Rgb24Converter::kDirectAlignment));
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CRgbConverterFilter::Transform(IMediaSample* in, IMediaSample* out) {
  const std::size_t size = Rgb24ImageSize(width_, height_);
  // The length is set even for a pre-roll sample, whose bytes are left unwritten.
  out->SetActualDataLength(static_cast<LONG>(size));
  // A pre-roll picture is dropped by the renderer unseen.
  if (in->IsPreroll() == S_OK) return S_OK;
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  in->GetPointer(&source);
  out->GetPointer(&target);
  // The lent frame's own planes and strides are used, so the sample's bytes are not read at all.
  if (const AVFrame* lent = lender_ ? lender_->LentPicture(in) : nullptr)
    return converter_.Convert(lent->data, lent->linesize, width_, height_, format_, target,
                              static_cast<std::size_t>(out->GetSize()), colour_)
               ? S_OK
               : S_FALSE;
  // Otherwise the sample must hold a picture packed with one-byte rows, and av_image_fill_arrays
  // recovers the plane pointers and strides from that layout. Every failure returns S_FALSE rather
  // than an error.
  if (static_cast<std::size_t>(in->GetActualDataLength()) < RawPictureSize(format_, width_, height_))
    return S_FALSE;  // a short sample is dropped
  std::uint8_t* planes[4];
  int strides[4];
  if (av_image_fill_arrays(planes, strides, source, format_, width_, height_, 1) < 0) return S_FALSE;
  return converter_.Convert(planes, strides, width_, height_, format_, target,
                            static_cast<std::size_t>(out->GetSize()), colour_)
             ? S_OK
             : S_FALSE;
}

}  // namespace ffmedia
