// The media splitter on arbitrary bytes as a media file: opening, the media types its pins
// offer, and up to 500 packets of every stream, read with the splitter's own queueing.
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/dshow/ffmpeg/media_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = fuzz::WriteScratchFile("input.media", data, size);
  const std::string path = file.string();
  HRESULT result = S_OK;
  ffmedia::CMediaSplitter* splitter = ffmedia::CMediaSplitter::Open(std::u16string(path.begin(), path.end()), &result);
  if (!splitter) return 0;
  for (int pin = 0; pin < splitter->GetPinCount(); ++pin) {
    CMediaType type;
    for (int position = 0; splitter->GetPin(pin)->GetMediaType(position, &type) == S_OK && position < 8; ++position)
      type.ResetFormatBuffer();
  }
  const int streams = splitter->Media().StreamCount();
  AVPacket* packet = av_packet_alloc();
  for (int stream = 0; stream < streams; ++stream)
    for (int read = 0; read < 500 && splitter->NextPacket(stream, packet) == 0; ++read) av_packet_unref(packet);
  av_packet_free(&packet);
  splitter->NonDelegatingRelease();
  return 0;
}
