// The demo: an application built in the host from the three plug-ins, loaded by their GUID file
// names and driven only through the host and their virtual operations. A level of 3D objects
// with collision objects, a fast collision response walking an ellipsoid through it, a media
// texture playing a clip; then pictures, the saved application, and a check that the saved
// file loads into a fresh host and behaves the same.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/clip_generator.h"
#include "apps/demo_options.h"
#include "apps/demo_scene.h"
#include "apps/demo_summary.h"
#include "apps/frame_loop.h"
#include "apps/ground_route.h"
#include "apps/level_import.h"
#include "apps/media_feed.h"
#include "apps/output_folder.h"
#include "apps/path_picture.h"
#include "apps/reload_check.h"
#include "apps/walk_video.h"
#include "apps/walk_watch.h"
#include "platform/dshow/ffmpeg/ffmpeg_filters.h"
#include "platform/dshow/sound/audio_output.h"

namespace {

namespace fs = std::filesystem;

// The number of frames CheckReload runs and compares after the saved application is loaded into a
// fresh host; the progress line before the check prints it too.
constexpr int kReloadFrames = 60;

// The exit status of a walk that left the level.
constexpr int kLeftTheLevel = 4;

// Flushes stdout before writing to stderr, so when both go to one terminal or file the progress
// printed so far comes before the error. Every failure reported through here exits with status 1.
int Fail(const std::string& problem) {
  std::fflush(stdout);
  std::fprintf(stderr, "corvane_demo: %s\n", problem.c_str());
  return 1;
}

// The level the options ask for, with its tree settings.
bool PrepareLevel(const DemoOptions& options, LevelDescription* level, std::string* error) {
  // An empty --level means the built-in level. Otherwise the file is imported within
  // options.importSeconds, and the importer's triangles become the level, named after the file's
  // name without its folder.
  if (options.levelFile.empty()) {
    *level = BuiltInLevel();
  } else {
    std::printf("importing %s\n", options.levelFile.c_str());
    ImportedLevel imported;
    // Maps 'x' to 0 and 'z' to 2; anything else, 'y' included, gives 1. The axis is passed only
    // when --up was given, and a null pointer lets the importer decide.
    const UpAxis given{options.up == 'x' ? 0 : options.up == 'z' ? 2 : 1, 1};
    if (!ImportLevel(options.levelFile, options.up ? &given : nullptr, options.importSeconds, &imported, error))
      return false;
    // Four cases, tried in order. For example, a file that names its own up axis together with
    // --up z prints "as the file says, not --up", because the file's axis won.
    const char* upFrom = imported.upFromFile && options.up ? "as the file says, not --up"
                         : imported.upFromFile             ? "as the file says"
                         : options.up                      ? "as --up says"
                                                           : "the default; --up changes it";
    std::printf("imported %s in %.2f s, up axis %s (%s)\n", Plural(imported.triangles.size(), "triangle").c_str(),
                imported.seconds, UpAxisName(imported.up).c_str(), upFrom);
    *level = DescribeImportedLevel(std::move(imported.triangles), fs::path(options.levelFile).filename().string());
  }
  // A zero option keeps the tree setting the level description carries; a non-zero one overrides
  // it. This runs after both branches, so built-in and imported levels both take the overrides.
  if (options.treeDepth) level->treeDepth = options.treeDepth;
  if (options.leafCount) level->leafCount = options.leafCount;
  return true;
}

// The --media file must be readable and hold a picture.
bool CheckMediaFile(const DemoOptions& options, std::string* error) {
  // Only a local file is checked here; the generated clip, a URL and a capture device pass
  // unchecked.
  if (options.media != DemoOptions::MediaKind::File) return true;
  std::error_code ignored;
  // The error_code overloads make a filesystem failure read as false instead of throwing. The
  // directory test comes first so that a directory gets its own message and not the generic
  // "cannot read".
  if (fs::is_directory(options.mediaSource, ignored))
    return *error = "media file " + options.mediaSource + " is a directory", false;
  // The file must be a regular file and must also open for binary reading; failing either gives
  // the same message.
  if (!fs::is_regular_file(options.mediaSource, ignored) || !std::ifstream(options.mediaSource, std::ios::binary))
    return *error = "cannot read media file " + options.mediaSource, false;
  if (!MediaFileHasVideo(options.mediaSource))
    return *error = "media file " + options.mediaSource + " has no video stream", false;
  return true;
}

// The media file the texture opens: the generated clip, or the --media file; empty for a URL
// or a capture device.
bool PrepareMediaFile(const DemoOptions& options, OutputFolder& out, std::string* file, std::string* error) {
  // The generated clip is written into the output folder as clip.avi. The folder must be ready
  // before EnsureClip writes there, and the && skips EnsureClip when it is not.
  if (options.media == DemoOptions::MediaKind::GeneratedClip) {
    *file = out.File("clip.avi");
    return out.Ready(error) && EnsureClip(*file, ClipSettings{}, error);
  }
  // A URL or capture source leaves *file untouched, so it stays empty and later steps treat the
  // run as having no media file.
  if (options.media == DemoOptions::MediaKind::File) *file = options.mediaSource;
  return true;
}

// Builds every collision object's tree before the first frame, saying so.
void BuildTrees(const DemoScene& scene, const LevelDescription& level) {
  std::printf("building collision trees: depth %d, leaf count %d\n", level.treeDepth, level.leafCount);
  // Index i pairs each collision object with level.objects[i], which holds because BuildScene
  // pushes one collision object per level object, in the same order.
  for (std::size_t i = 0; i < scene.collisionObjects.size(); ++i) {
    Kv_DX8_CollisionObject* c = scene.collisionObjects[i];
    const double start = NowSeconds();
    c->BuildBSPTree();
    std::printf("  %s: %s in %.0f ms\n", level.objects[i].name.c_str(), Plural(c->GetTreeNodeCount(), "node").c_str(),
                1e3 * (NowSeconds() - start));
  }
}

// Where the walk ended: on the ground the collision objects report below the ellipsoid, or
// above nothing near.
std::string Ending(const DemoScene& scene, const LevelDescription& level, const D3DXVECTOR3& at) {
  char text[160];
  D3DXVECTOR3 ground;
  // Looks for ground down to one and a half times the ellipsoid's vertical radius below its final
  // centre.
  const bool onGround = GroundBelow(scene.collisionObjects, at, 1.5f * level.radius.y, &ground);
  std::snprintf(text, sizeof text, "%s at (%.3g %.3g %.3g)",
                onGround ? "ended on the ground" : "ended with no ground within 1.5 radii below", at.x, at.y, at.z);
  return text;
}

// The media source as the summary names it.
std::string SourceName(const DemoOptions& options, const std::string& file) {
  if (options.media == DemoOptions::MediaKind::Url) return options.mediaSource;
  if (options.media == DemoOptions::MediaKind::Capture) return "capture device " + std::to_string(options.captureIndex);
  return file;
}

// Builds an engine only to create a media texture and ask it for capture devices. The sink echo is
// off, so a failure surfaces once, through Fail.
int ListDevices() {
  HxEngine engine;
  engine.errorMessage.SetEcho(false);
  std::string error;
  Kv_DX8_MediaTexture* media = CreateMediaTexture(engine, &error);
  if (!media) return Fail(error);
  const std::vector<std::string> lines = CaptureDeviceLines(media);
  std::printf("%zu video capture device%s\n", lines.size(), lines.size() == 1 ? "" : "s");
  for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
  return 0;
}

// Both sinks' received messages, error sink first, each tagged with the sink it came from, so the
// summary can print them together.
std::vector<std::string> SinkMessages(const HxEngine& engine) {
  std::vector<std::string> messages;
  for (const std::string& m : engine.errorMessage.Received()) messages.push_back("error sink: " + m);
  for (const std::string& m : engine.secondMessage.Received()) messages.push_back("message sink: " + m);
  return messages;
}

// Holds the device for the engine's lifetime: declared before it, released after it. The
// OpenGL device when the walk is to be drawn and OpenGL is here, the software one otherwise.
struct DeviceHolder {
  // Tries OpenGL only when the walk video is wanted. If that fails, drawing stays null and
  // whyNotDrawing holds the reason, so the software device is used.
  explicit DeviceHolder(const DemoOptions& options) {
    if (options.video) {
      drawing = CreateGlDevice({options.videoWidth, options.videoHeight, D3DFMT_X8R8G8B8, 1}, &whyNotDrawing);
      device = drawing;
    }
    if (!device) device = CreateSoftwareDevice();
  }
  // Released here; because RunDemo declares the holder before the engine, the engine is destroyed
  // first, while the device is still held.
  ~DeviceHolder() { device->Release(); }
  IDirect3DDevice8* device = nullptr;
  GlDevice* drawing = nullptr;
  std::string whyNotDrawing;
};

// Draws the walk into DIR/walk.mp4 with DIR/walk.png as its poster.
bool DrawWalk(const DeviceHolder& holder, const DemoOptions& options, const OutputFolder& out, HxEngine& engine,
              DemoScene& scene,
              const LevelDescription& level, const std::vector<PathSample>& path, std::vector<std::string>* files,
              std::string* error) {
  // Without OpenGL the video is skipped and true lets the run go on. The message appears only when
  // a video was asked for, so --no-video stays silent.
  if (!holder.drawing) {
    if (options.video) std::printf("walk video skipped: no OpenGL here (%s)\n", holder.whyNotDrawing.c_str());
    return true;
  }
  WalkVideoReport report;
  const DebugLines lines(engine.GetPluginFolder());
  if (!RecordWalk(holder.drawing, scene, level, lines, path, options.videoWidth, options.videoHeight, 60, options.paced,
                  out.File("walk.mp4"), out.File("walk.png"),
                  &report, error))
    return false;
  // std::max keeps the frames-per-second figures finite when a measured time comes out as zero.
  std::printf("walk video: %d frames %ux%u on %s; drawing %.0f, encoding %.0f frames per second; "
              "%d segment queries, %d hits\n",
              report.frames, options.videoWidth, options.videoHeight, holder.drawing->Description().c_str(),
              report.frames / std::max(report.drawSeconds, 1e-9), report.frames / std::max(report.encodeSeconds, 1e-9),
              report.queries, report.hits);
  files->push_back(report.videoFile);
  files->push_back(report.posterFile);
  return true;
}

// Order matters: the level and media checks come first, then the device, the engine and the scene.
// Next are the trees, the route, the media, the frame loop, the pictures, the save and the reload
// check, and last the summary and exit status.
int RunDemo(const DemoOptions& options) {
  std::string error;
  LevelDescription level;
  // The || short-circuits, so the media file is checked only after the level is ready, and error
  // holds the first failure.
  if (!PrepareLevel(options, &level, &error) || !CheckMediaFile(options, &error)) return Fail(error);
  OutputFolder out(options.outFolder);
  if (options.media == DemoOptions::MediaKind::File) out.Keep(options.mediaSource);

  // Declared before the engine so it outlives it; see DeviceHolder.
  DeviceHolder holder(options);
  HxEngine engine;
  // Sink echo is off; the messages are gathered by SinkMessages for the summary instead.
  engine.errorMessage.SetEcho(false);
  engine.secondMessage.SetEcho(false);
  engine.GetDirectGraphics().SetDevice(holder.device);
  DemoScene scene;
  if (!BuildScene(engine, level, &scene, &error)) return Fail(error);
  BuildTrees(scene, level);
  // Only an imported level gets a planned route; the built-in level keeps the route and start its
  // description already holds.
  if (!options.levelFile.empty()) {
    std::printf("planning the route over the level's ground\n");
    GroundReport ground;
    if (!PlanGroundRoute(scene.collisionObjects, &level, &ground, &error))
      return Fail("level " + options.levelFile + ": " + error);
    // PlanGroundRoute receives the level by pointer and may change level.start, while BuildScene
    // has already set the position from the old start, so it is set again here.
    scene.Position()->SetVector(level.start);
    std::printf("route: %s through %d of %d standing points (%d columns %.3g apart), start (%.3g %.3g %.3g)\n",
                Plural(static_cast<long long>(level.route.size()), "waypoint").c_str(), ground.reachable,
                ground.standingPoints, ground.columns, ground.spacing, level.start.x, level.start.y, level.start.z);
  }

  std::string mediaState, mediaFile;
  // Failing to create the texture is not fatal: mediaState then holds the reason and the run goes
  // on without media. Once the texture exists, a failure to prepare or open its source ends the
  // run.
  scene.media = CreateMediaTexture(engine, &mediaState);
  if (scene.media) {
    if (!PrepareMediaFile(options, out, &mediaFile, &error) ||
        !OpenMediaSource(scene.media, options, mediaFile, &error))
      return Fail(error);
    mediaState = "opened " + SourceName(options, mediaFile);
    if (SoundLine() == kNoSoundOutput) std::printf("%s\n", kNoSoundOutput);
  } else {
    std::printf("%s: the run goes on without it\n", mediaState.c_str());
  }
  // Checked again here because only the generated-clip path called Ready before.
  if (!out.Ready(&error)) return Fail(error);
  std::printf("plug-ins from %s\nlevel: %s; %d frames%s\n", engine.GetPluginFolder().c_str(),
              Plural(static_cast<long long>(level.objects.size()), "object").c_str(), options.frames,
              options.paced ? " at 60 per second" : ", un-paced");

  RouteScript route(level.route, level.walk, level.fall, level.arrive);
  // Built even without media, so the summary can ask it for FramesShown; the loop receives it only
  // when a texture exists.
  TextureConsumer consumer(scene.media, holder.device);
  FrameLoop loop(engine, scene, route, scene.media ? &consumer : nullptr, options.paced);
  D3DXVECTOR3 lo, hi;
  LevelBounds(level.objects, &lo, &hi);
  WalkWatch watch(lo, hi, level.radius, level.walk);
  loop.Watch(&watch);
  // Pictures are counted at the file's frame rate only for a file source (the generated clip or
  // --media), not for a URL or a capture device.
  if (!mediaFile.empty()) consumer.CountPicturesAt(MediaFileFrameRate(mediaFile));
  // Totals are read before and after the run, so TotalsSince reports only this run's renderer
  // counts.
  const VideoRendererTotals totalsBefore = ReadVideoRendererTotals();
  loop.Run(options.frames, out.Path(), SourceName(options, mediaFile));
  const std::string playback =
      scene.media ? PlaybackLine(consumer.Tally(), consumer.FramesShown(),
                                 TotalsSince(totalsBefore, ReadVideoRendererTotals()))
                  : "";
  const std::string ending = Ending(scene, level, scene.Position()->GetVector());
  if (scene.media)
    mediaState += (consumer.FramesShown() > 0 ? ", playing" : ", no video frame arrived: " + consumer.NoFrameCause()) +
                  "; " + SoundLine();

  std::printf("drawing the path\n");
  std::vector<std::string> files;
  const std::string picture = out.File("path.png");
  // Reads the path the loop recorded in its stats.
  if (!WritePathPicture(picture, level.objects, loop.Stats().path)) return Fail("cannot write " + picture);
  files.push_back(picture);
  // DrawWalk reuses the same recorded path and appends its video and poster to files.
  if (!DrawWalk(holder, options, out, engine, scene, level, loop.Stats().path, &files, &error)) return Fail(error);
  // The loop's texture picture names are relative to the output folder.
  for (const std::string& name : loop.Stats().texturePictures) files.push_back(out.File(name));
  std::printf("saving the application\n");
  const std::string application = out.File("demo.cvapp");
  if (!engine.SaveApplication(application.c_str())) return Fail("cannot save the application to " + application);
  files.push_back(application);

  std::printf("loading it into a fresh host and comparing %d frames\n", kReloadFrames);
  const ReloadReport reload = CheckReload(application, out.Path(), scene, engine, route, kReloadFrames, options.paced);
  // Braced in the field order of SummaryInput. level.walk fills the pace and
  // route.CurrentWaypoint() the waypoints passed.
  PrintSummary({&loop.Stats(), &scene, &level.objects, &watch, level.walk, route.CurrentWaypoint(),
                route.WaypointCount(), ending, mediaState,
                consumer.FramesShown(), playback, &reload, files, SinkMessages(engine)});
  // Detaches the device from the engine before the holder releases it.
  engine.GetDirectGraphics().SetDevice(nullptr);
  // Exit status 4 (the walk left the level) wins over the reload result; otherwise 0 when the
  // reload matches and 3 when it does not. Fail gives 1.
  if (watch.LeftAtFrame() >= 0) return kLeftTheLevel;
  return reload.Matches() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  // Progress and phases reach a pipe as they happen, not in bursts.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  DemoOptions options;
  std::string error;
  // argv + 1 skips the program name.
  if (!ParseDemoOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) return Fail(error);
  // Help is checked only after the whole command line parses, so a bad argument still fails even
  // next to --help.
  if (options.help) {
    std::fputs(DemoUsage().c_str(), stdout);
    return 0;
  }
  // Registered before both device listing and the demo run.
  RegisterFfmpegFilters();
  if (options.listDevices) return ListDevices();
  return RunDemo(options);
}
