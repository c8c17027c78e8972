/*
 * Makes the test media once per process: each file is copied from a cache keyed on the tool and
 * its arguments, or is made by the ffmpeg tool first, in a temporary folder of the process that a
 * global test environment deletes after all tests. Get makes the encoded files, then derives the
 * truncated, cut, corrupt and damaged files from their bytes, and keeps the raw frames that
 * LosslessBitmap lays out as bitmaps.
 */
#include "tests/platform/dshow_ffmpeg/test_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

class RemoveFolder : public ::testing::Environment {
 public:
  // This is a function-local static, so the path exists whenever Get assigns it, whatever order
  // statics start in; it stays empty until Get runs, and then TearDown removes nothing.
  static std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!Folder().empty()) std::filesystem::remove_all(Folder(), ignored);
  }
};
::testing::Environment* const removeFolder =
    ::testing::AddGlobalTestEnvironment(new RemoveFolder);

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// On failure this aborts the whole process rather than failing one test, so media that could not
// be made stops every test at once.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "test media: %s failed\n", what);
    std::abort();
  }
}

}  // namespace

bool RunFfmpeg(const std::string& arguments) {
  // -nostdin keeps the tool off the terminal, -v error limits its messages to errors, and -y
  // overwrites an existing output; the result is true only for exit status 0.
  const std::string command = std::string(CORVANE_FFMPEG_TOOL) + " -nostdin -v error -y " + arguments;
  return std::system(command.c_str()) == 0;
}

bool MakeWithFfmpeg(const std::string& arguments, const std::filesystem::path& output) {
  namespace fs = std::filesystem;
  char key[32];
  // The key is the hash of the tool path and the arguments, written as hex digits, so a different
  // tool or any changed option leads to a different cache entry.
  std::snprintf(key, sizeof key, "%016zx",
                std::hash<std::string>{}(std::string(CORVANE_FFMPEG_TOOL) + '\n' + arguments));
  const fs::path cache = CORVANE_TEST_MEDIA_CACHE;
  const fs::path kept = cache / (key + output.extension().string());
  std::error_code failed;
  if (!fs::exists(kept, failed)) {
    // Made under a name of this process and renamed whole, so that processes running side by
    // side never see half a file.
    fs::create_directories(cache, failed);
    const fs::path part = cache / (std::string(key) + "." + std::to_string(getpid()) + ".part" +
                                   output.extension().string());
    if (!RunFfmpeg(arguments + " " + Quote(part))) {
      fs::remove(part, failed);
      return false;
    }
    fs::rename(part, kept, failed);
    if (failed) return false;
  }
  // A false result and a set error both count as failure, and the copy replaces any output left by
  // an earlier call.
  return fs::copy_file(kept, output, fs::copy_options::overwrite_existing, failed) && !failed;
}

std::string TestMedia::LosslessPattern() {
  return "testsrc=size=" + std::to_string(kLosslessWidth) + "x" + std::to_string(kLosslessHeight) +
         ":rate=" + std::to_string(kLosslessRate);
}

const TestMedia& TestMedia::Get() {
  static const TestMedia media = [] {
    TestMedia m;
    m.folder = std::filesystem::temp_directory_path() /
               ("corvane-dshow-ffmpeg-" + std::to_string(getpid()));
    std::filesystem::create_directories(m.folder);
    RemoveFolder::Folder() = m.folder;
    m.lossless = m.folder / "lossless.mkv";
    m.lossyWithSound = m.folder / "lossy.mp4";
    m.truncated = m.folder / "truncated.mp4";
    m.corrupt = m.folder / "corrupt.mp4";
    m.damaged = m.folder / "damaged.mp4";
    m.cutShort = m.folder / "cut_short.mkv";
    m.missing = m.folder / "missing.mkv";
    const std::string pattern = "-f lavfi -i " + LosslessPattern() +
                                ":duration=" + std::to_string(kLosslessFrames / kLosslessRate);
    const std::filesystem::path reference = m.folder / "lossless.bgr";
    Require(MakeWithFfmpeg(pattern + " -c:v ffv1 -g 10 -pix_fmt bgr0", m.lossless), "FFV1");
    // These are the same frames, written raw in top-down bgr24 with no container, and they become
    // reference_.
    Require(MakeWithFfmpeg(pattern + " -f rawvideo -pix_fmt bgr24", reference), "raw");
    Require(MakeWithFfmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
                           "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                           "-c:v mpeg4 -q:v 4 -g 12 -c:a aac -b:a 96k",
                           m.lossyWithSound),
            "MPEG-4");
    m.reference_ = ReadAll(reference);
    const std::vector<std::uint8_t> lossless = ReadAll(m.lossless);
    std::ofstream(m.cutShort, std::ios::binary)
        .write(reinterpret_cast<const char*>(lossless.data()),
               static_cast<std::streamsize>(lossless.size() * 6 / 10));
    // The expected size is 50 × 36 × 3 × 30 = 162000 bytes: rows of 150 bytes with no padding, 36
    // rows, 30 frames.
    Require(m.reference_.size() ==
                std::size_t{kLosslessWidth} * kLosslessHeight * 3 * kLosslessFrames,
            "reference size");
    const std::vector<std::uint8_t> lossy = ReadAll(m.lossyWithSound);
    std::ofstream(m.truncated, std::ios::binary)
        .write(reinterpret_cast<const char*>(lossy.data()),
               static_cast<std::streamsize>(lossy.size() / 2));
    std::string noise(4096, '\0');
    std::uint32_t seed = 12345;
    // A fixed seed makes the noise, and so the corrupt and damaged files, the same in every run;
    // each byte is the top 8 bits of the next state.
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    std::ofstream(m.corrupt, std::ios::binary).write(noise.data(), noise.size());
    // The index sits at the end of the file; the noise lands among the coded pictures and
    // sound in the middle.
    std::vector<std::uint8_t> damaged = lossy;
    // The noise goes on from the state the corrupt file's 4096 bytes left and overwrites the bytes
    // from 30 % up to 40 % of the file.
    for (std::size_t i = damaged.size() * 3 / 10; i < damaged.size() * 4 / 10; ++i)
      damaged[i] = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    std::ofstream(m.damaged, std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()),
               static_cast<std::streamsize>(damaged.size()));
    return m;
  }();
  return media;
}

std::vector<std::uint8_t> TestMedia::LosslessBitmap(int n) const {
  // (150 + 3) & ~3 = 152: the row length is rounded up to a multiple of 4, and the two padding
  // bytes stay zero.
  const int pitch = (kLosslessWidth * 3 + 3) & ~3;
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(pitch) * kLosslessHeight, 0);
  const std::uint8_t* frame =
      reference_.data() + static_cast<std::size_t>(n) * kLosslessWidth * kLosslessHeight * 3;
  for (int row = 0; row < kLosslessHeight; ++row)
    std::copy_n(frame + static_cast<std::size_t>(row) * kLosslessWidth * 3, kLosslessWidth * 3,
                bitmap.data() + static_cast<std::size_t>(kLosslessHeight - 1 - row) * pitch);
  return bitmap;
}
