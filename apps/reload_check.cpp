/*
 * Loads a saved application into a second host drawing on its own software device, then runs it
 * beside the original and compares the ellipsoid positions frame by frame. Restart first puts the
 * original into the teleported state the loaded copy starts in; each side then has its own
 * FrameLoop and its own copy of the route. Afterwards a loaded media texture is checked for shown
 * frames and, for a file source, for a file extracted inside cache/movies. The reloaded host's
 * sink messages go into the report, and the device is detached before the holder releases it.
 */
#include "apps/reload_check.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <unistd.h>

#include "apps/frame_loop.h"
#include "apps/media_feed.h"
#include "platform/d3d8/software_device.h"

namespace {

// Teleports the original's ellipsoid onto its own position: one frame away from it and one
// back, each taken as a teleport, which drops the carried velocity.
void Restart(HxEngine& engine, DemoScene& scene) {
  const D3DXVECTOR3 here = scene.Position()->GetVector();
  scene.Position()->SetVector(here + D3DXVECTOR3{0, 1, 0});
  engine.BeginFrame();
  scene.response->GetVector();
  scene.Position()->SetVector(here);
  engine.BeginFrame();
  scene.response->GetVector();
}

// True when every component of the folder's path begins the file's path, after both are made
// canonical as far as they exist: /x/cache/movies holds /x/cache/movies/a.mp4 but not
// /x/cache/movies2/a.mp4, because whole components are compared.
bool InsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ignored;
  const auto f = std::filesystem::weakly_canonical(file, ignored), d = std::filesystem::weakly_canonical(folder, ignored);
  return std::mismatch(d.begin(), d.end(), f.begin(), f.end()).first == d.end();
}

// Holds a device for as long as the host that uses it.
struct DeviceHolder {
  DeviceHolder() : device(CreateSoftwareDevice()) {}
  ~DeviceHolder() { device->Release(); }
  SoftwareDevice* device;
};

// Whether folder can be written, or made by writing its nearest existing parent.
bool CanWriteFolder(std::filesystem::path folder) {
  std::error_code ignored;
  folder = std::filesystem::absolute(folder, ignored);
  // Climbs to the nearest ancestor that exists, stopping at the root, whose parent is itself; a
  // folder still to be made is judged by that ancestor.
  while (!std::filesystem::exists(folder, ignored) && folder.has_parent_path() && folder.parent_path() != folder)
    folder = folder.parent_path();
  return std::filesystem::is_directory(folder, ignored) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

// A report with nothing compared never matches, even when loading worked; a media texture that was
// checked must also have played.
bool ReloadReport::Matches() const {
  return loaded && framesCompared > 0 && framesMatching == framesCompared && (!mediaChecked || mediaPlaying);
}

ReloadReport CheckReload(const std::string& file, const std::string& applicationDirectory, DemoScene& original,
                         HxEngine& originalEngine, const RouteScript& route, int frames, bool paced) {
  ReloadReport report;
  const std::filesystem::path cache = std::filesystem::path(applicationDirectory) / "cache" / "movies";
  // Only an included media file of file type goes through the cache, so only then is an unwritable
  // cache recorded; the check still runs, but the problem later skips the media wait and keeps a
  // file source from counting as playing.
  if (original.media && original.media->GetIsIncludeMediaFile() &&
      original.media->GetMediaType() == Kv_DX8_MediaTexture::eMediaFile && !CanWriteFolder(cache))
    report.cacheProblem = "the cache folder " + cache.string() + " cannot be written";
  DeviceHolder holder;
  HxEngine engine({}, applicationDirectory);
  engine.errorMessage.SetEcho(false);
  engine.secondMessage.SetEcho(false);
  engine.GetDirectGraphics().SetDevice(holder.device);
  DemoScene loaded;
  if (!engine.LoadApplication(file.c_str())) {
    report.problem = "the host could not load " + file;
  } else if (FindScene(engine, &loaded, &report.problem)) {
    report.loaded = true;
  }
  if (report.loaded) {
    Restart(originalEngine, original);
    RouteScript originalRoute = route, loadedRoute = route;
    TextureConsumer consumer(loaded.media, holder.device);
    FrameLoop reference(originalEngine, original, originalRoute, nullptr, false);
    FrameLoop replay(engine, loaded, loadedRoute, loaded.media ? &consumer : nullptr, paced);
    // The loaded response's first evaluation takes its position as it is.
    engine.BeginFrame();
    loaded.response->GetVector();
    for (int i = 0; i < frames; ++i) {
      const D3DXVECTOR3 want = reference.Frame(), got = replay.Frame();
      const D3DXVECTOR3 gap = got - want;
      const float difference = D3DXVec3Length(&gap);
      // std::max keeps its first argument when compared with NaN, so a NaN gap is turned into
      // infinity to show in the largest difference; it also fails the matching test below.
      report.largestDifference = std::max(report.largestDifference, std::isnan(difference) ? INFINITY : difference);
      ++report.framesCompared;
      // A gap of up to 1e-5 still counts as matching, e.g. (0, 0.00001, 0).
      report.framesMatching += difference <= 1e-5f ? 1 : 0;
    }
    if (loaded.media) {
      report.mediaChecked = true;
      // Without its extracted file the media cannot play: no point waiting for it.
      if (consumer.FramesShown() == 0 && report.cacheProblem.empty())
        replay.WaitForVideoFrame(10.0, "the reloaded media texture");
      report.mediaFramesShown = consumer.FramesShown();
      report.mediaPlaying =
          report.mediaFramesShown > 0 && loaded.media->GetPlaybackStatus() == Kv_DX8_MediaTexture::ePlaying;
      if (loaded.media->GetMediaType() == Kv_DX8_MediaTexture::eMediaFile) {
        report.extractedMedia = loaded.media->GetFileName();
        std::error_code ignored;
        report.extractedIntoCache =
            std::filesystem::is_regular_file(report.extractedMedia, ignored) &&
            InsideFolder(report.extractedMedia, std::filesystem::path(applicationDirectory) / "cache" / "movies");
        report.mediaPlaying = report.mediaPlaying && report.extractedIntoCache && report.cacheProblem.empty();
      }
    }
  }
  for (const std::string& m : engine.errorMessage.Received()) report.messages.push_back("reloaded host, error sink: " + m);
  for (const std::string& m : engine.secondMessage.Received()) report.messages.push_back("reloaded host, message sink: " + m);
  // Detached while the holder's device is still alive; the holder releases it as CheckReload
  // returns.
  engine.GetDirectGraphics().SetDevice(nullptr);
  return report;
}
