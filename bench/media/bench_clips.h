#pragma once
// The media benchmarks' clips: short, made once in the build tree with the ffmpeg tool by the
// encoders users' files come from, never committed.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchclips {

struct Clip {
  const char* name;       // file name in the build tree, and the table's title
  const char* arguments;  // ffmpeg input and output options
  double framesPerSecond;
  double seconds;
};

// Short clips, made by the third-party encoders a user's files come from.
inline constexpr Clip kClips[] = {
    {"h264_1080p60.mp4", "-f lavfi -i testsrc2=size=1920x1080:rate=60:duration=3 -c:v libx264 -preset veryfast "
                         "-crf 20 -pix_fmt yuv420p", 60, 3},
    {"h264_2160p30.mp4", "-f lavfi -i testsrc2=size=3840x2160:rate=30:duration=2 -c:v libx264 -preset veryfast "
                         "-crf 20 -pix_fmt yuv420p", 30, 2},
    {"h264_2160p60.mp4", "-f lavfi -i testsrc2=size=3840x2160:rate=60:duration=2 -c:v libx264 -preset veryfast "
                         "-crf 20 -pix_fmt yuv420p", 60, 2},
    {"hevc_2160p30.mp4", "-f lavfi -i testsrc2=size=3840x2160:rate=30:duration=2 -c:v libx265 -preset ultrafast "
                         "-crf 24 -pix_fmt yuv420p -tag:v hvc1", 30, 2},
    {"vp9_1080p30.webm", "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3 -c:v libvpx-vp9 -deadline realtime "
                         "-cpu-used 8 -row-mt 1 -b:v 6M -pix_fmt yuv420p", 30, 3},
    {"av1_1080p30.mkv", "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3 -c:v libsvtav1 -preset 12 -crf 35 "
                        "-pix_fmt yuv420p", 30, 3},
};

// A clip of the table made `seconds` long: "_<seconds>s" before the extension, the duration
// of its source replaced. Owns the texts the Clip it gives points into.
struct LengthenedClip {
  std::string name, arguments;
  Clip clip;
  LengthenedClip(const Clip& from, int seconds) {
    const std::string fromName = from.name, fromArguments = from.arguments, length = std::to_string(seconds);
    const std::size_t dot = fromName.rfind('.');
    name = fromName.substr(0, dot) + "_" + length + "s" + fromName.substr(dot);
    const std::size_t at = fromArguments.find("duration=") + 9;
    arguments = fromArguments.substr(0, at) + length + fromArguments.substr(fromArguments.find_first_of(" :", at));
    clip = {name.c_str(), arguments.c_str(), from.framesPerSecond, static_cast<double>(seconds)};
  }
  LengthenedClip(const LengthenedClip&) = delete;
  LengthenedClip& operator=(const LengthenedClip&) = delete;
};

inline std::string MakeClip(const Clip& clip) {
  const std::filesystem::path path = std::filesystem::path(CORVANE_BENCH_MEDIA_DIR) / clip.name;
  if (std::filesystem::exists(path)) return path.string();
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path partial = path.parent_path() / (std::string("partial.") + clip.name);
  const std::string command = std::string(CORVANE_FFMPEG_TOOL) + " -nostdin -v error -y " + clip.arguments + " '" +
                              partial.string() + "'";
  std::printf("making %s ...\n", path.c_str());
  std::fflush(stdout);
  if (std::system(command.c_str()) != 0) return {};
  std::filesystem::rename(partial, path);
  return path.string();
}

}  // namespace benchclips
