/*
 * Finds an interface on the filter that owns a pin, to learn whether that filter reads lent
 * pictures or lends them. The reference added by QueryInterface is released before returning, so
 * callers get a pointer they must not release.
 */
#include "platform/dshow/ffmpeg/lent_pictures.h"

namespace ffmedia {

namespace {

IUnknown* PinFilterInterface(IPin* pin, REFIID iid) {
  if (!pin) return nullptr;
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return nullptr;
  IUnknown* object = nullptr;
  if (FAILED(info.pFilter->QueryInterface(iid, reinterpret_cast<void**>(&object)))) object = nullptr;
  info.pFilter->Release();
  if (object) object->Release();  // the filter outlives the connection; see the header
  return object;
}

}  // namespace

bool ReadsLentPictures(IPin* pin) { return PinFilterInterface(pin, IID_ILentPictureReader) != nullptr; }

ILentPictureSource* LentPictureSourceOf(IPin* pin) {
  return static_cast<ILentPictureSource*>(PinFilterInterface(pin, IID_ILentPictureSource));
}

}  // namespace ffmedia
