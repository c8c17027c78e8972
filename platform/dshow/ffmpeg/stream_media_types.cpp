/*
 * Builds and parses the DirectShow media types that the FFmpeg filters exchange. A compressed type
 * copies an AVStream's codec parameters, time base and frame rate into a CodecBlock followed by
 * the extradata, and ReadCompressedType rebuilds an AVCodecParameters from that block after
 * checking its size field and length. A raw picture type maps a pixel format to a FOURCC or
 * private subtype and appends a tagged ColourBlock after the VIDEOINFOHEADER, which
 * ReadRawPictureType and ReadRawPictureColour read back. Enumeration fields leave through
 * StoredValue and come back through KnownOr, so a number outside an enumeration arrives as its
 * unspecified value.
 */
#include "platform/dshow/ffmpeg/stream_media_types.h"

#include "platform/dshow/ffmpeg/stored_enum.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace ffmedia {

namespace {

// The format block of a compressed type: fixed fields, then extradataSize bytes.
struct CodecBlock {
  std::uint32_t size;  // of this record, so a block from another layout is refused
  std::int32_t codecType;
  std::int32_t codecId;
  std::uint32_t codecTag;
  std::int32_t format;
  std::int64_t bitRate;
  std::int32_t bitsPerCodedSample, bitsPerRawSample, profile, level;
  std::int32_t width, height, sarNum, sarDen, fieldOrder;
  std::int32_t colorRange, colorPrimaries, colorTrc, colorSpace, chromaLocation, videoDelay;
  std::int32_t sampleRate, channels, channelOrder;
  std::uint64_t channelMask;
  std::int32_t blockAlign, frameSize, initialPadding, trailingPadding, seekPreroll;
  std::int32_t timeBaseNum, timeBaseDen;
  std::int32_t frameRateNum, frameRateDen;
  // The extradata bytes follow the fixed fields directly, and the reader checks this count against
  // cbFormat before copying them.
  std::uint32_t extradataSize;
};

// {xxxxxxxx-7C3E-4A51-8F60-2D9B14E0A6C5}: the codec identifier in the first field.
constexpr GUID kCompressedBase{0, 0x7C3E, 0x4A51, {0x8F, 0x60, 0x2D, 0x9B, 0x14, 0xE0, 0xA6, 0xC5}};
// {xxxxxxxx-91D2-4B07-A3E8-5F16C07B2D94}: the pixel format in the first field.
constexpr GUID kRawPictureBase{0, 0x91D2, 0x4B07, {0xA3, 0xE8, 0x5F, 0x16, 0xC0, 0x7B, 0x2D, 0x94}};

// Pixel formats that take a customary FOURCC subtype instead of the private base.
// RawPictureSubtype and RawPictureFormat search this table in opposite directions, so each format
// and each FOURCC should appear in it only once.
struct FourCCFormat {
  AVPixelFormat format;
  std::uint32_t fourcc;
};
constexpr FourCCFormat kFourCCFormats[] = {
    {AV_PIX_FMT_YUV420P, MakeFourCC('I', '4', '2', '0')},
    {AV_PIX_FMT_NV12, MakeFourCC('N', 'V', '1', '2')},
    {AV_PIX_FMT_YUYV422, MakeFourCC('Y', 'U', 'Y', '2')},
    {AV_PIX_FMT_UYVY422, MakeFourCC('U', 'Y', 'V', 'Y')},
};

// Follows the VIDEOINFOHEADER of a raw picture type.
struct ColourBlock {
  std::uint32_t tag;  // kColourTag
  std::int32_t matrix, range;
};
// ReadRawPictureColour ignores the tail unless it starts with this tag, so other bytes after a
// VIDEOINFOHEADER are read as carrying no colour.
constexpr std::uint32_t kColourTag = MakeFourCC('C', 'O', 'L', 'R');

// Compares every part but Data1, which carries the codec or pixel format number, so any subtype
// built on a base GUID matches that base.
bool SameTail(const GUID& a, const GUID& b) {
  return a.Data2 == b.Data2 && a.Data3 == b.Data3 && std::memcmp(a.Data4, b.Data4, 8) == 0;
}

}  // namespace

GUID CompressedSubtype(AVCodecID codec) {
  GUID subtype = kCompressedBase;
  subtype.Data1 = static_cast<std::uint32_t>(codec);
  return subtype;
}

CMediaType MakeCompressedType(const AVStream& stream) {
  const AVCodecParameters& p = *stream.codecpar;
  // Any codec type other than audio, subtitles and data included, is typed as video.
  CMediaType type(p.codec_type == AVMEDIA_TYPE_AUDIO ? MEDIATYPE_Audio : MEDIATYPE_Video);
  type.subtype = CompressedSubtype(p.codec_id);
  type.formattype = FORMAT_CodecParameters;
  type.SetVariableSize();
  type.SetTemporalCompression(TRUE);

  // Fields not assigned below, such as channelMask for non-native orders, stay zero.
  CodecBlock block{};
  block.size = sizeof(CodecBlock);
  block.codecType = p.codec_type;
  block.codecId = p.codec_id;
  block.codecTag = p.codec_tag;
  block.format = p.format;
  block.bitRate = p.bit_rate;
  block.bitsPerCodedSample = p.bits_per_coded_sample;
  block.bitsPerRawSample = p.bits_per_raw_sample;
  block.profile = p.profile;
  block.level = p.level;
  block.width = p.width;
  block.height = p.height;
  block.sarNum = p.sample_aspect_ratio.num;
  block.sarDen = p.sample_aspect_ratio.den;
  // The raw stored int is copied, so a number the file put in these fields crosses the block
  // without being read through the enumeration type.
  block.fieldOrder = StoredValue(p.field_order);
  block.colorRange = StoredValue(p.color_range);
  block.colorPrimaries = StoredValue(p.color_primaries);
  block.colorTrc = StoredValue(p.color_trc);
  block.colorSpace = StoredValue(p.color_space);
  block.chromaLocation = StoredValue(p.chroma_location);
  block.videoDelay = p.video_delay;
  block.sampleRate = p.sample_rate;
  block.channels = p.ch_layout.nb_channels;
  block.channelOrder = p.ch_layout.order;
  // A mask means something only for native order; other orders store 0, and the reader then builds
  // a default layout from the channel count.
  block.channelMask = p.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? p.ch_layout.u.mask : 0;
  block.blockAlign = p.block_align;
  block.frameSize = p.frame_size;
  block.initialPadding = p.initial_padding;
  block.trailingPadding = p.trailing_padding;
  block.seekPreroll = p.seek_preroll;
  block.timeBaseNum = stream.time_base.num;
  block.timeBaseDen = stream.time_base.den;
  block.frameRateNum = stream.avg_frame_rate.num;
  block.frameRateDen = stream.avg_frame_rate.den;
  // A zero or negative extradata_size stores no extradata.
  block.extradataSize = p.extradata_size > 0 ? static_cast<std::uint32_t>(p.extradata_size) : 0;

  // With 40 bytes of extradata the format block is sizeof(CodecBlock) + 40 bytes.
  std::vector<BYTE> bytes(sizeof block + block.extradataSize);
  std::memcpy(bytes.data(), &block, sizeof block);
  if (block.extradataSize) std::memcpy(bytes.data() + sizeof block, p.extradata, block.extradataSize);
  type.SetFormat(bytes.data(), static_cast<ULONG>(bytes.size()));
  return type;
}

CodecParametersPtr ReadCompressedType(const CMediaType& type, AVRational* timeBase,
                                      AVRational* frameRate) {
  if (!(type.formattype == FORMAT_CodecParameters) || !type.pbFormat ||
      type.cbFormat < sizeof(CodecBlock))
    return nullptr;
  CodecBlock block;
  std::memcpy(&block, type.pbFormat, sizeof block);
  // The size field refuses blocks of another layout. The earlier check makes cbFormat at least
  // sizeof block, so the subtraction cannot wrap. For example, 10 bytes after the fixed fields
  // with extradataSize 16 is refused.
  if (block.size != sizeof(CodecBlock) || type.cbFormat - sizeof block < block.extradataSize)
    return nullptr;
  CodecParametersPtr p(avcodec_parameters_alloc());
  // Allocation failure gives null like a malformed type.
  if (!p) return nullptr;
  p->codec_type = static_cast<AVMediaType>(block.codecType);
  p->codec_id = static_cast<AVCodecID>(block.codecId);
  p->codec_tag = block.codecTag;
  p->format = block.format;
  p->bit_rate = block.bitRate;
  p->bits_per_coded_sample = block.bitsPerCodedSample;
  p->bits_per_raw_sample = block.bitsPerRawSample;
  p->profile = block.profile;
  p->level = block.level;
  p->width = block.width;
  p->height = block.height;
  p->sample_aspect_ratio = AVRational{block.sarNum, block.sarDen};
  // AV_FIELD_BT is the last named field order, so one past it is the count KnownOr needs.
  p->field_order = KnownOr(block.fieldOrder, AV_FIELD_BT + 1, AV_FIELD_UNKNOWN);
  p->color_range = KnownOr(block.colorRange, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
  p->color_primaries = KnownOr(block.colorPrimaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
  p->color_trc = KnownOr(block.colorTrc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
  p->color_space = KnownOr(block.colorSpace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
  p->chroma_location = KnownOr(block.chromaLocation, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED);
  p->video_delay = block.videoDelay;
  p->sample_rate = block.sampleRate;
  // A native mask rebuilds the exact layout, otherwise a positive count gives the default layout
  // for that many channels. With neither, the layout stays as avcodec_parameters_alloc left it.
  if (block.channelOrder == AV_CHANNEL_ORDER_NATIVE && block.channelMask)
    av_channel_layout_from_mask(&p->ch_layout, block.channelMask);
  else if (block.channels > 0)
    av_channel_layout_default(&p->ch_layout, block.channels);
  p->block_align = block.blockAlign;
  p->frame_size = block.frameSize;
  p->initial_padding = block.initialPadding;
  p->trailing_padding = block.trailingPadding;
  p->seek_preroll = block.seekPreroll;
  if (block.extradataSize) {
    // The extradata is followed by AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes, which libavcodec
    // expects after extradata.
    p->extradata = static_cast<std::uint8_t*>(
        av_mallocz(block.extradataSize + AV_INPUT_BUFFER_PADDING_SIZE));
    // Returning here frees p and whatever it holds through CodecParametersDeleter.
    if (!p->extradata) return nullptr;
    std::memcpy(p->extradata, type.pbFormat + sizeof block, block.extradataSize);
    p->extradata_size = static_cast<int>(block.extradataSize);
  }
  // The time base and frame rate have no field in AVCodecParameters, so they go to the optional
  // out parameters.
  if (timeBase) *timeBase = AVRational{block.timeBaseNum, block.timeBaseDen};
  if (frameRate) *frameRate = AVRational{block.frameRateNum, block.frameRateDen};
  return p;
}

// A table format gets its standard FOURCC subtype. Any other format gets the private base with its
// pixel format number in Data1.
GUID RawPictureSubtype(AVPixelFormat format) {
  for (const FourCCFormat& entry : kFourCCFormats)
    if (entry.format == format) return MediaSubtypeFromFourCC(entry.fourcc);
  GUID subtype = kRawPictureBase;
  subtype.Data1 = static_cast<std::uint32_t>(format);
  return subtype;
}

// av_pix_fmt_desc_get gives null for numbers FFmpeg does not name, AV_PIX_FMT_NONE included, so
// parameters with no format set also yield planar 4:2:0.
AVPixelFormat DecodedPictureFormat(const AVCodecParameters& parameters) {
  const auto format = static_cast<AVPixelFormat>(parameters.format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (!descriptor || (descriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
    return AV_PIX_FMT_YUV420P;
  return format;
}

AVPixelFormat RawPictureFormat(const GUID& subtype) {
  // For a private subtype, Data1 is the pixel format number, and the descriptor lookup refuses
  // numbers FFmpeg does not name.
  if (SameTail(subtype, kRawPictureBase)) {
    const auto format = static_cast<AVPixelFormat>(subtype.Data1);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // Hardware surfaces and bitstreams have no bytes to convert.
    if (!descriptor || (descriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
      return AV_PIX_FMT_NONE;
    return format;
  }
  for (const FourCCFormat& entry : kFourCCFormats)
    if (subtype == MediaSubtypeFromFourCC(entry.fourcc)) return entry.format;
  return AV_PIX_FMT_NONE;
}

CMediaType MakeRawPictureType(AVPixelFormat format, int width, int height,
                              REFERENCE_TIME timePerFrame, PictureColour colour) {
  CMediaType type(MEDIATYPE_Video);
  type.subtype = RawPictureSubtype(format);
  type.formattype = FORMAT_VideoInfo;
  // Zero-initialised, so bit rate, error rate and any unset fields stay 0.
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = timePerFrame;
  info.rcSource = RECT{0, 0, width, height};
  info.rcTarget = info.rcSource;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // biHeight stays positive here; ReadRawPictureType accepts either sign and takes the magnitude.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  // This is bits per pixel averaged over the planes, for example 12 for YUV420P.
  info.bmiHeader.biBitCount = static_cast<WORD>(av_get_bits_per_pixel(av_pix_fmt_desc_get(format)));
  // For a FOURCC subtype this is the FOURCC itself; for a private subtype it is the pixel format
  // number.
  info.bmiHeader.biCompression = type.subtype.Data1;
  // Alignment 1 matches the unpadded sample layout: YUV420P at 640x480 gives 640*480*1.5 = 460800
  // bytes. A negative error becomes a size of 0.
  const int size = av_image_get_buffer_size(format, width, height, 1);
  info.bmiHeader.biSizeImage = size > 0 ? static_cast<DWORD>(size) : 0;
  // Header and colour tail in one block, so a filter that knows the tail finds it right after the
  // VIDEOINFOHEADER.
  BYTE block[sizeof info + sizeof(ColourBlock)];
  std::memcpy(block, &info, sizeof info);
  const ColourBlock tail{kColourTag, colour.matrix, colour.range};
  std::memcpy(block + sizeof info, &tail, sizeof tail);
  type.SetFormat(block, sizeof block);
  type.SetSampleSize(info.bmiHeader.biSizeImage);
  type.SetTemporalCompression(FALSE);
  return type;
}

bool ReadRawPictureType(const CMediaType& type, AVPixelFormat* format, int* width, int* height) {
  if (!(type.majortype == MEDIATYPE_Video)) return false;
  const VIDEOINFOHEADER* info = type.VideoInfo();
  if (!info) return false;
  const AVPixelFormat pixelFormat = RawPictureFormat(type.subtype);
  const LONG w = info->bmiHeader.biWidth;
  // A negative (top-down) height is taken by its magnitude.
  const LONG h = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  // av_image_check_size also refuses sizes whose image byte count would overflow an int.
  if (pixelFormat == AV_PIX_FMT_NONE || w <= 0 || h <= 0 ||
      av_image_check_size(static_cast<unsigned>(w), static_cast<unsigned>(h), 0, nullptr) < 0)
    return false;
  *format = pixelFormat;
  *width = w;
  *height = h;
  return true;
}

PictureColour ReadRawPictureColour(const CMediaType& type) {
  PictureColour colour;
  // A type too short to hold the tail carries no colour and keeps the defaults.
  if (!type.VideoInfo() || type.cbFormat < sizeof(VIDEOINFOHEADER) + sizeof(ColourBlock))
    return colour;
  ColourBlock tail;
  std::memcpy(&tail, type.pbFormat + sizeof(VIDEOINFOHEADER), sizeof tail);
  if (tail.tag != kColourTag) return colour;
  // An out-of-range matrix or range keeps the default value colour already holds.
  colour.matrix = KnownOr(tail.matrix, AVCOL_SPC_NB, colour.matrix);
  colour.range = KnownOr(tail.range, AVCOL_RANGE_NB, colour.range);
  return colour;
}

PictureColour StreamColour(const AVCodecParameters& parameters) {
  return PictureColour{
      KnownOr(StoredValue(parameters.color_space), AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED),
      KnownOr(StoredValue(parameters.color_range), AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED)};
}

// 16-bit interleaved PCM: stereo at 48000 Hz gives nBlockAlign 4 and 192000 bytes per second, and
// each sample size is one block.
CMediaType MakePcm16Type(int channels, int sampleRate) {
  CMediaType type(MEDIATYPE_Audio);
  type.subtype = MEDIASUBTYPE_PCM;
  type.formattype = FORMAT_WaveFormatEx;
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(channels);
  wave.nSamplesPerSec = static_cast<DWORD>(sampleRate);
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = static_cast<WORD>(channels * 2);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  wave.cbSize = 0;
  type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
  type.SetSampleSize(wave.nBlockAlign);
  type.SetTemporalCompression(FALSE);
  return type;
}

}  // namespace ffmedia
