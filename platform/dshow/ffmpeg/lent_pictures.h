#pragma once
// Between our video decoder and our colour converter a decoded picture need not be packed
// into the sample: the decoder lends the converter the frame behind the sample it delivers,
// and leaves the sample's bytes unwritten when the filter downstream said that it reads lent
// pictures. Any other filter gets the picture in the sample's bytes, as the raw picture type
// describes it.
//
// Threads: the converter works inside the decoder's Deliver, on the same streaming thread; a
// lent frame is valid until that Receive returns and is never kept.

#include "platform/dshow/dshow_interfaces.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace ffmedia {

// {6B227240-F688-4793-94B4-E8B8CA280424}: on the decoder filter.
inline constexpr GUID IID_ILentPictureSource{
    0x6B227240, 0xF688, 0x4793, {0x94, 0xB4, 0xE8, 0xB8, 0xCA, 0x28, 0x04, 0x24}};
// {892A9BAA-C846-49CC-9A9C-D379B82C365C}: on a filter that reads lent pictures; no methods.
inline constexpr GUID IID_ILentPictureReader{
    0x892A9BAA, 0xC846, 0x49CC, {0x9A, 0x9C, 0xD3, 0x79, 0xB8, 0x2C, 0x36, 0x5C}};

struct ILentPictureSource : IUnknown {
  // The decoded picture behind sample, of the connected type's format and size; null when
  // the sample's bytes hold the picture instead.
  virtual const AVFrame* LentPicture(IMediaSample* sample) = 0;
};

// Whether the filter owning pin reads lent pictures.
bool ReadsLentPictures(IPin* pin);
// The filter owning pin as a lender; null when it is none. Not referenced: the graph holds
// the filter while the pins are connected, and a connection is broken only while stopped.
ILentPictureSource* LentPictureSourceOf(IPin* pin);

}  // namespace ffmedia
