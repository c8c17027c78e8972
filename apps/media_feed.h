#pragma once
// The media half of the demo: the "DX8 MediaTexture" channel made by the host, opened on the
// chosen source (the generated clip, a file, a URL or a capture device), looping and playing
// from the start; and the consumer side: binding its texture on the software device each
// frame, counting the frames it copies and copying some of them out for snapshots.

#include <string>
#include <vector>

#include "apps/demo_options.h"
#include "apps/playback_tally.h"
#include "host/hx_engine.h"
#include "media_texture/kv_dx8_media_texture.h"
#include "platform/d3d8/software_device.h"
#include "platform/d3d8/texture_readback.h"

// Whether the media texture plug-in's library is in the engine's plug-in folder.
bool MediaPluginAvailable(const HxEngine& engine);

// A new media texture channel; null with a reason in error.
Kv_DX8_MediaTexture* CreateMediaTexture(HxEngine& engine, std::string* error);

// Opens the source the options name (file is the path for the generated clip and --media
// FILE). Looping and play-on-load are on and the file is embedded when saved. False with a
// one-line reason when the source cannot be opened.
bool OpenMediaSource(Kv_DX8_MediaTexture* media, const DemoOptions& options, const std::string& file,
                     std::string* error);

// Whether the media file holds a video stream, as FFmpeg probes it; true when the probe itself
// fails (opening the source will then say why).
bool MediaFileHasVideo(const std::string& file);
// The nominal frame rate of the file's first video stream as FFmpeg probes it; 0 when unknown.
double MediaFileFrameRate(const std::string& file);

// Where the sound goes and how far it is ahead of the clock the pictures follow, one line
// ("sound to ..., sound ahead of the picture clock ... ms[, N underruns]"), or "no sound
// output" when no audio renderer plays.
std::string SoundLine();

// "N: name" lines for the capture devices the channel sees.
std::vector<std::string> CaptureDeviceLines(Kv_DX8_MediaTexture* media);

// Binds the channel's texture on stage 0 as a drawing consumer does and watches the device
// for the frame copies this causes.
class TextureConsumer {
 public:
  // device: the engine's, software or OpenGL.
  TextureConsumer(Kv_DX8_MediaTexture* media, IDirect3DDevice8* device) : media_(media), device_(device) {}

  // One SetTexture; true when it copied a new frame into the channel texture. Also tallies
  // the media time that passed.
  bool Bind();
  // The media's nominal frame rate, for the pictures it held; before the first Bind.
  void CountPicturesAt(double framesPerSecond) { tally_ = PlaybackTally(framesPerSecond); }
  const PlaybackTally& Tally() const { return tally_; }
  // Copies the texture bound on stage 0 as stored (a copy, no conversion: cheap enough for
  // the frame thread); false when none is bound or it cannot be read.
  bool CopyBoundTexture(TextureBits* bits);
  int FramesShown() const { return framesShown_; }
  // Why no frame has come, as far as the channel tells: closed, stopped, paused, or playing
  // without a frame reaching the texture.
  std::string NoFrameCause() const;

 private:
  Kv_DX8_MediaTexture* media_;
  IDirect3DDevice8* device_;
  int framesShown_ = 0;
  PlaybackTally tally_;
};
