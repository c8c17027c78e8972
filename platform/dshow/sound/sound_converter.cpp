/*
 * Turns a WAVEFORMATEX into a libswresample sample format, checks whether the renderer takes it,
 * and builds a resampler that converts to interleaved float stereo at the input's own rate. Create
 * must succeed before Convert is used. Convert sizes the output from the library's bound,
 * converts, then trims to the frames actually made.
 */
#include "platform/dshow/sound/sound_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/dshow/dshow_types.h"

namespace {

// Only 32 or 64 bit float and 8, 16 or 32 bit PCM map to a format; any other tag or width gives
// AV_SAMPLE_FMT_NONE.
AVSampleFormat FormatOf(const WAVEFORMATEX& wave) {
  if (wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    if (wave.wBitsPerSample == 32) return AV_SAMPLE_FMT_FLT;
    if (wave.wBitsPerSample == 64) return AV_SAMPLE_FMT_DBL;
    return AV_SAMPLE_FMT_NONE;
  }
  if (wave.wFormatTag != WAVE_FORMAT_PCM) return AV_SAMPLE_FMT_NONE;
  if (wave.wBitsPerSample == 8) return AV_SAMPLE_FMT_U8;
  if (wave.wBitsPerSample == 16) return AV_SAMPLE_FMT_S16;
  if (wave.wBitsPerSample == 32) return AV_SAMPLE_FMT_S32;
  return AV_SAMPLE_FMT_NONE;
}

}  // namespace

bool IsPlayableWave(const WAVEFORMATEX& wave, bool isFloat) {
  // The subtype's float flag must agree with the wave's tag, so a float subtype carrying a PCM tag
  // is refused.
  if (isFloat != (wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)) return false;
  // The block alignment must be exactly one frame: 6 channels of 16 bits need 12 bytes, since
  // Convert divides the byte count by it.
  return FormatOf(wave) != AV_SAMPLE_FMT_NONE && wave.nChannels >= 1 && wave.nChannels <= 8 &&
         wave.nSamplesPerSec > 0 && wave.nSamplesPerSec <= 768000 &&
         wave.nBlockAlign == wave.nChannels * wave.wBitsPerSample / 8;
}

std::unique_ptr<SoundConverter> SoundConverter::Create(const WAVEFORMATEX& wave) {
  const AVSampleFormat format = FormatOf(wave);
  if (format == AV_SAMPLE_FMT_NONE || wave.nChannels < 1 || wave.nChannels > 8) return nullptr;
  std::unique_ptr<SoundConverter> converter(new SoundConverter());
  converter->rate_ = static_cast<int>(wave.nSamplesPerSec);
  converter->frameBytes_ = wave.nBlockAlign;
  AVChannelLayout in{}, out{};
  // Layouts come from the channel count alone, so 6 channels get the default 5.1 layout and are
  // mixed down to stereo.
  av_channel_layout_default(&in, wave.nChannels);
  av_channel_layout_default(&out, kOutputChannels);
  const int made = swr_alloc_set_opts2(&converter->swr_, &out, AV_SAMPLE_FMT_FLT, converter->rate_,
                                       &in, format, converter->rate_, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (made < 0) return nullptr;
  // Mono goes to each side at full level, as it would from a mono device, rather than the
  // library's 3 dB down.
  const double spread[kOutputChannels] = {1.0, 1.0};
  // The matrix must be set before swr_init. With stride 1 and one input channel, spread[0] and
  // spread[1] are its weights in the two outputs.
  if (wave.nChannels == 1 && swr_set_matrix(converter->swr_, spread, 1) < 0) return nullptr;
  if (swr_init(converter->swr_) < 0) return nullptr;
  return converter;
}

SoundConverter::~SoundConverter() { swr_free(&swr_); }

bool SoundConverter::Convert(const std::uint8_t* data, std::size_t bytes, std::vector<float>& out) {
  // A partial last frame is dropped: 4,001 bytes at a block of 4 give 1,000 frames.
  const int frames = static_cast<int>(bytes / frameBytes_);
  // swr_get_out_samples bounds what the call can produce, including anything the resampler holds
  // back.
  out.resize(static_cast<std::size_t>(swr_get_out_samples(swr_, frames)) * kOutputChannels);
  auto* target = reinterpret_cast<std::uint8_t*>(out.data());
  const int made = swr_convert(swr_, &target, static_cast<int>(out.size() / kOutputChannels),
                               &data, frames);
  if (made < 0) {
    out.clear();
    return false;
  }
  // Trims to the frames actually produced.
  out.resize(static_cast<std::size_t>(made) * kOutputChannels);
  return true;
}
