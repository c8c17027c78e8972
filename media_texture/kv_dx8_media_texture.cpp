/*
 * Implements the DX8 MediaTexture channel on top of a MediaGraphPlayer it owns, which builds the
 * decoding graph and holds the playback settings. LoadTextureFromFile tears down the old graph,
 * builds one for the media type, and creates a managed A8R8G8B8 texture the size of the video;
 * only after that does it record the name. SetTexture opens the source lazily, lets the player
 * advance and copies each ready frame into that texture. The controls forward to the player and
 * return defaults without one. Wherever the graph and the channel texture both go, the player is
 * torn down before the texture is released.
 */
#include "media_texture/kv_dx8_media_texture.h"

#include <cstring>
#include <string>

#include "frame/type_guids.h"
#include "host/hx_engine.h"
#include "host/siblings/value/value_channel.h"
#include "media_texture/media_graph_player.h"
#include "media_texture/text_buffers.h"
#include "media_texture/texture_renderer.h"
#include "platform/d3dx/d3dx8_texture.h"

CORVANE_PLUGIN_ENTRY(Kv_DX8_MediaTexture, "DX8 MediaTexture", type_guids::kMediaTexture, type_guids::kTexture, 1)

namespace {

using media_text::LastPathComponent;
using media_text::PutText;

// This placeholder sits in mediaUrl until a URL opens. LoadTextureFromFile refuses it, so an
// untouched URL channel never tries to open.
constexpr char kDefaultUrl[] = "http://";
// The capture source has no name; this one only has to pass LoadTextureFromFile's checks.
char kCaptureSource[] = "__cap__";

}  // namespace

Kv_DX8_MediaTexture::Kv_DX8_MediaTexture()
    : fileName{}, mediaUrl{}, includeMediaFile(true), truncatedFileName{}, player(nullptr), mediaType(eMediaFile),
      playbackRate(0.0f) {
  SetChannelName("DX8 MediaTexture");
  PutText(mediaUrl, kDefaultUrl);
  SetChildCreationCount(0);
  // Initialises COM on this thread and lists the capture devices.
  player = new MediaGraphPlayer();
  player->SetOwner(this);  // the graph builder's messages go to this channel's engine
  // The kept rate becomes 1.0 only once the player exists, matching the rate the player reports
  // with no graph open.
  playbackRate = 1.0f;
}

Kv_DX8_MediaTexture::~Kv_DX8_MediaTexture() {
  // The graph goes first: its renderer writes into a texture on the device the base still knows.
  delete player;
  player = nullptr;
}

Kv_DX8_MediaTexture::Kv_DX8_MediaTexture(const Kv_DX8_MediaTexture& other)
    : Kv_DX8_Texture(other), fileName{}, mediaUrl{}, includeMediaFile(true), truncatedFileName{},
      player(new MediaGraphPlayer()), mediaType(eMediaFile), playbackRate(1.0f) {
  player->SetOwner(this);
  Kv_DX8_Texture::Release();  // the copy's texture would be fed by no graph
  // Runs after the new player exists, so the copied flags, positions and rate land on this
  // channel's own player.
  CopySettings(other);
}

Kv_DX8_MediaTexture& Kv_DX8_MediaTexture::operator=(const Kv_DX8_MediaTexture& other) {
  if (this == &other) return *this;
  Kv_DX8_Texture::operator=(other);
  // The graph is dropped before the texture, as in InvalidateDeviceObjects. This channel reopens
  // its copied source at its next SetTexture.
  player->Teardown();
  Kv_DX8_Texture::Release();
  CopySettings(other);
  return *this;
}

void Kv_DX8_MediaTexture::CopySettings(const Kv_DX8_MediaTexture& other) {
  // Whole buffers are copied, bytes past the terminator included, so both channels end up with
  // identical arrays.
  std::memcpy(fileName, other.fileName, sizeof fileName);
  std::memcpy(mediaUrl, other.mediaUrl, sizeof mediaUrl);
  includeMediaFile = other.includeMediaFile;
  std::memcpy(truncatedFileName, other.truncatedFileName, sizeof truncatedFileName);
  mediaType = other.mediaType;
  playbackRate = other.playbackRate;
  // Without a source player, this channel's player keeps its own defaults.
  if (!other.player) return;
  player->SetNoSound(other.player->GetNoSound());
  player->SetPlayLoad(other.player->GetPlayLoad());
  player->SetLooping(other.player->GetLooping());
  // Positions are copied unclamped because the new player has no graph yet. With clamp true,
  // SetEndPosition would compare against a duration of 0 and store 0.
  player->SetEndPosition(other.player->GetEndPosition(), false);
  player->SetStartPosition(other.player->GetStartPosition(), false);
  player->SelectCaptureDevice(other.player->GetSelectedCaptureDevice());
  player->SetRate(other.player->GetRate());
}

// ---- Opening and feeding the device

void Kv_DX8_MediaTexture::FailOpen() {
  if (engine) engine->errorMessage("Error loading texture");
  fileName[0] = 0;
  PutText(mediaUrl, kDefaultUrl);
}

bool Kv_DX8_MediaTexture::LoadTextureFromFile(char* source) {
  // These refusals return before anything is released, so an open graph and texture stay as they
  // were.
  if (!source || !*source || std::strcmp(source, kDefaultUrl) == 0 || !player) return false;
  if (mediaType == eMediaCapture && player->GetSelectedCaptureDevice() == -1) return false;
  // source may be one of our own buffers (SetTexture passes fileName), which step 7 rewrites.
  const std::string text(source);

  // From here on the channel is closed: any later failure leaves it with no texture and no graph.
  Kv_DX8_Texture::Release();
  player->Teardown();

  IDirect3DDevice8* device = GetDevice();
  // Without a device it fails without FailOpen, so the names are kept and a later SetTexture tries
  // again.
  if (!device) return false;

  // For a name that is too long, built stays E_FAIL and the open takes the FailOpen path. For
  // example, a 260-character file path is refused, because its length must be below sizeof
  // fileName to leave room for the terminator.
  HRESULT built = E_FAIL;
  switch (mediaType) {
    case eMediaFile:
    case eMediaURL:
      // A name that the buffer it is remembered in cannot hold is refused, never cut short.
      if (text.size() < (mediaType == eMediaFile ? sizeof fileName : sizeof mediaUrl))
        built = player->BuildFileGraph(text.c_str(), device);
      break;
    case eMediaCapture:
      built = player->BuildCaptureGraph(device);
      break;
  }
  TextureRenderer* renderer = player->GetRenderer();
  if (FAILED(built) || !renderer) {
    FailOpen();
    return false;
  }

  // One level, sized like the decoded video, so that SetTexture can copy the whole frame surface
  // onto level 0.
  if (FAILED(D3DXCreateTexture(device, static_cast<UINT>(renderer->videoWidth),
                               static_cast<UINT>(renderer->videoHeight), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                               &texture))) {
    // Cleared so that GetIsRenderReady and SetTexture see the channel as closed.
    texture = nullptr;
    FailOpen();
    player->Teardown();
    return false;
  }

  // Names are recorded only after a successful open. A capture channel records none.
  if (mediaType == eMediaFile) {
    PutText(fileName, text.c_str());
    PutText(truncatedFileName, LastPathComponent(text.c_str()));
  } else if (mediaType == eMediaURL) {
    PutText(mediaUrl, text.c_str());
  }

  // With play-on-load set, playback starts at the player's start position.
  if (player->GetPlayLoad()) player->Play();
  return true;
}

bool Kv_DX8_MediaTexture::LoadTextureFromMemory(char*, int) { return true; }

char* Kv_DX8_MediaTexture::CurrentSource() {
  // The buffers are writable through their getters; a text there always ends inside them.
  fileName[sizeof fileName - 1] = 0;
  mediaUrl[sizeof mediaUrl - 1] = 0;
  return mediaType == eMediaFile ? fileName : mediaType == eMediaURL ? mediaUrl : kCaptureSource;
}

void Kv_DX8_MediaTexture::SetTexture(int stage) {
  // While closed, every call tries to open the current source again. Sources that FailOpen reset
  // are refused at once.
  if (!texture) {
    LoadTextureFromFile(CurrentSource());
    if (!texture) return;
  }
  IDirect3DDevice8* device = GetDevice();
  if (!device) return;

  // Update runs before the frame check: it is where the end position, looping and graph events are
  // handled.
  player->Update();

  TextureRenderer* renderer = player->GetRenderer();
  // With no new frame, the texture is bound as it is and shows the last frame copied into it.
  if (!renderer || !renderer->IsFrameReady()) {
    device->SetTexture(static_cast<DWORD>(stage), texture);
    return;
  }

  IDirect3DTexture8* video = renderer->GetVideoTexture();
  IDirect3DSurface8* from = nullptr;
  IDirect3DSurface8* to = nullptr;
  // The chain stops at the first failure. Whichever surfaces were obtained are released below.
  const bool copied = video && SUCCEEDED(video->GetSurfaceLevel(0, &from)) &&
                      SUCCEEDED(texture->GetSurfaceLevel(0, &to)) &&
                      SUCCEEDED(device->CopyRects(from, nullptr, 0, to, nullptr));
  if (from) from->Release();
  if (to) to->Release();
  if (!copied) return;  // the frame stays pending and is copied at the next call
  device->SetTexture(static_cast<DWORD>(stage), texture);
  // The frame is marked consumed only after the copy succeeds and the texture is bound.
  renderer->SetFrameReady(false);
}

void Kv_DX8_MediaTexture::InvalidateDeviceObjects() {
  if (!texture) return;
  player->Teardown();
  Kv_DX8_Texture::Release();
}

void Kv_DX8_MediaTexture::SetTexturePointer(IDirect3DTexture8* t) {
  texture = t;
  if (!t && engine) engine->secondMessage("Invalid media texture set");
}

bool Kv_DX8_MediaTexture::GetIsRenderReady() const { return texture != nullptr; }

// ---- Controls, forwarded to the player

void Kv_DX8_MediaTexture::SetPlaybackRate(float rate) {
  // Without a player the rate is neither applied nor kept.
  if (!player) return;
  ApplyPlaybackRate(rate);
}

void Kv_DX8_MediaTexture::ApplyPlaybackRate(float rate) {
  // What is kept (and saved) is a rate the graph can represent: a huge one is clamped, NaN
  // refused.
  playbackRate = MediaGraphPlayer::RepresentableRate(rate, playbackRate);
  // The player passes the kept rate through the same clamp again. Without a graph it only stores
  // it for Play and Update to apply.
  player->SetRate(playbackRate);
}

// This reads the graph's rate, not playbackRate. With no graph open it reports 1.0 even after
// SetPlaybackRate.
float Kv_DX8_MediaTexture::GetPlaybackRate() const { return player ? player->GetRate() : 1.0f; }
float Kv_DX8_MediaTexture::GetDuration() const { return player ? player->GetDuration() : 1.0f; }
char* Kv_DX8_MediaTexture::GetFileName() { return fileName; }
char* Kv_DX8_MediaTexture::GetTruncatedFileName() { return truncatedFileName; }
char* Kv_DX8_MediaTexture::GetMediaURL() { return mediaUrl; }

void Kv_DX8_MediaTexture::SetStartPosition(float ms) {
  if (player) player->SetStartPosition(ms, true);
}

void Kv_DX8_MediaTexture::SetEndPosition(float ms) {
  if (player) player->SetEndPosition(ms, true);
}

float Kv_DX8_MediaTexture::GetStartPosition() const { return player ? player->GetStartPosition() : 0.0f; }
float Kv_DX8_MediaTexture::GetEndPosition() const { return player ? player->GetEndPosition() : 0.0f; }

void Kv_DX8_MediaTexture::SeekToPosition(unsigned long ms) {
  if (player) player->SeekTo(ms);
}

void Kv_DX8_MediaTexture::StartPlayback() {
  if (player) player->Play();
}

void Kv_DX8_MediaTexture::StopPlayback() {
  if (player) player->Stop();
}

void Kv_DX8_MediaTexture::PausePlayback() {
  if (player) player->Pause();
}

void Kv_DX8_MediaTexture::RewindPlayback() {
  // This seeks to 0 ms, not to the start position that Play seeks to.
  if (player) player->SeekTo(0);
}

float Kv_DX8_MediaTexture::GetCurrentPosition() const { return player ? player->GetCurrentPosition() : 0.0f; }

// The status is the one the player recorded at its last successful Play, Pause or Stop; the graph
// is not asked.
Kv_DX8_MediaTexture::ePlayBackStatus Kv_DX8_MediaTexture::GetPlaybackStatus() const {
  if (!player) return eStopped;
  if (player->IsPlaying()) return ePlaying;
  if (player->IsPaused()) return ePaused;
  return eStopped;
}

void Kv_DX8_MediaTexture::SetMediaType(eMediaType type) { mediaType = type; }
Kv_DX8_MediaTexture::eMediaType Kv_DX8_MediaTexture::GetMediaType() const { return mediaType; }

void Kv_DX8_MediaTexture::SetLoopingEnabled(bool looping) {
  if (player) player->SetLooping(looping);
}

bool Kv_DX8_MediaTexture::GetIsLoopingEnabled() const { return player && player->GetLooping(); }

void Kv_DX8_MediaTexture::SetPlayLoad(bool playLoad) {
  if (player) player->SetPlayLoad(playLoad);
}

bool Kv_DX8_MediaTexture::GetPlayLoad() const { return player && player->GetPlayLoad(); }

int Kv_DX8_MediaTexture::GetCaptureDevicesCount() { return player ? player->GetCaptureDeviceCount() : 0; }

char* Kv_DX8_MediaTexture::GetCaptureDeviceName(unsigned long i) {
  if (!player) return nullptr;
  const int count = player->GetCaptureDeviceCount();
  // The index is compared as unsigned after the count check. For example, with 2 devices, i = 2
  // gives null.
  if (count <= 0 || i >= static_cast<unsigned long>(count)) return nullptr;
  return player->GetCaptureDeviceName(static_cast<int>(i));
}

void Kv_DX8_MediaTexture::SelectCaptureDeviceByIndex(unsigned long i) {
  if (player) player->SelectCaptureDevice(static_cast<int>(i));
}

unsigned long Kv_DX8_MediaTexture::GetSelectedCaptureDeviceIndex() const {
  // The signed index passes through long before becoming unsigned, so -1 (no selection) comes back
  // with all bits set.
  return player ? static_cast<unsigned long>(static_cast<long>(player->GetSelectedCaptureDevice())) : 0;
}

void Kv_DX8_MediaTexture::CacheCaptureDeviceList() {
  if (player) player->EnumerateCaptureDevices();
}

void Kv_DX8_MediaTexture::SetIncludeMediaFile(bool include) { includeMediaFile = include; }
bool Kv_DX8_MediaTexture::GetIsIncludeMediaFile() const { return includeMediaFile; }

void Kv_DX8_MediaTexture::SetNoSound(bool noSound) {
  if (!player) return;
  // The flag must be set before the reopen below, because BuildFileGraph reads it when deciding
  // whether to remove the audio renderer.
  player->SetNoSound(noSound);
  // The source shown now is opened again, as SetTexture would open it: a URL channel keeps
  // its URL rather than going back to a file it showed earlier.
  LoadTextureFromFile(CurrentSource());
}

bool Kv_DX8_MediaTexture::GetIsNoSound() const { return player && player->GetNoSound(); }

float Kv_DX8_MediaTexture::GetChannelValue(int i) {
  Hx_Channel* child = GetChild(i);
  // A missing child or one whose base type GUID is not the Value type yields 0.0, which makes the
  // cast below valid.
  if (!child) return 0.0f;
  const ChannelType type = child->GetChannelType();
  if (type.baseTypeGuid != MakeGuid(type_guids::kValue)) return 0.0f;
  // A "Value" child is called by position, without linking its library.
  return static_cast<Kv_ValueChannel*>(child)->GetValue();
}
