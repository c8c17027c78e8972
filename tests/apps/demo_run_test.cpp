// Runs the demo program as a user does: a short un-paced run (shared by the cases, kept in the
// build tree) writes its pictures and application file and passes its own reload check; real
// models end with the ellipsoid on their ground; bad arguments and damaged files end with one
// line naming the problem and a non-zero exit, never a crash, and leave no output folder behind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/bsp_map.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  bool exited = false;  // false when a signal ended it
  int code = -1;
  std::string out, err;
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program with arguments, its output kept in files of folder.
RunResult RunIn(const fs::path& folder, const std::vector<std::string>& arguments) {
  std::string command = Quote(CORVANE_DEMO_PROGRAM);
  for (const std::string& a : arguments) command += " " + Quote(a);
  command += " >" + Quote((folder / "stdout.txt").string()) + " 2>" + Quote((folder / "stderr.txt").string());
  const int status = std::system(command.c_str());
  RunResult r;
  r.exited = status != -1 && WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : -1;
  r.out = ReadText(folder / "stdout.txt");
  r.err = ReadText(folder / "stderr.txt");
  return r;
}

// What the shared run depends on: the program and every library in the tree's plug-in folder,
// by name, size and time of writing.
std::string BuildStamp(const fs::path& program) {
  std::vector<fs::path> files{program};
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(program.parent_path().parent_path() / "plugins", ignored))
    files.push_back(entry.path());
  std::sort(files.begin() + 1, files.end());
  std::ostringstream stamp;
  for (const fs::path& file : files)
    stamp << file.filename().string() << ' ' << fs::file_size(file, ignored) << ' '
          << fs::last_write_time(file, ignored).time_since_epoch().count() << '\n';
  return stamp.str();
}

class DemoProgram : public testing::Test {
 protected:
  // One short default run shared by the tests: its files and output. CTest runs every case in
  // a process of its own, so the run is kept in the build tree beside the program and made
  // again only when the program or a library changed; a lock keeps parallel cases from making
  // it twice at once.
  static void SetUpTestSuite() {
    const fs::path program = CORVANE_DEMO_PROGRAM;
    shared_ = program.parent_path().parent_path() / "demo-test-shared-run";
    fs::create_directories(shared_);
    const int lock = ::open((shared_ / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ::flock(lock, LOCK_EX);
    const std::string stamp = BuildStamp(program);
    if (ReadText(shared_ / "stamp") == stamp) {
      std::istringstream result(ReadText(shared_ / "result"));
      result >> firstRun_.exited >> firstRun_.code;
      firstRun_.out = ReadText(shared_ / "stdout.txt");
      firstRun_.err = ReadText(shared_ / "stderr.txt");
    } else {
      fs::remove(shared_ / "stamp");
      fs::remove_all(shared_ / "out");
      firstRun_ = RunIn(shared_, {"--unpaced", "--frames", "40", "--out", (shared_ / "out").string()});
      std::ofstream(shared_ / "result") << firstRun_.exited << ' ' << firstRun_.code;
      std::ofstream(shared_ / "stamp") << stamp;
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
  }

  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("corvane-demo-test-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  RunResult Run(const std::vector<std::string>& arguments) { return RunIn(folder_, arguments); }

  static fs::path shared_;
  static RunResult firstRun_;
  fs::path folder_;
};

fs::path DemoProgram::shared_;
RunResult DemoProgram::firstRun_;

// One second of 16-bit mono silence: a media file without a picture.
void WriteSilentWav(const fs::path& file) {
  const std::uint32_t rate = 8000, bytes = rate * 2;
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  u32(36 + bytes);
  out << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out << "data";
  u32(bytes);
  out << std::string(bytes, '\0');
}

bool IsPng(const fs::path& file) { return ReadText(file).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// Width and height from a PNG file's header; 0 x 0 when it is none.
std::pair<unsigned, unsigned> PngSize(const fs::path& file) {
  const std::string bytes = ReadText(file);
  if (!IsPng(file) || bytes.size() < 24) return {0, 0};
  const auto word = [&](std::size_t at) {
    unsigned v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {word(16), word(20)};
}

int CountTexturePictures(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("texture-", 0) == 0 && IsPng(entry.path())) ++count;
  return count;
}

TEST_F(DemoProgram, AShortRunWritesItsFilesAndTheReloadMatches) {
  const fs::path out = shared_ / "out";
  const RunResult& r = firstRun_;
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(IsPng(out / "path.png"));
  EXPECT_GE(CountTexturePictures(out), 1);
  EXPECT_GT(fs::file_size(out / "clip.avi"), 1000u);
  // The application carries the clip, and the fresh host extracted it.
  EXPECT_GT(fs::file_size(out / "demo.cvapp"), fs::file_size(out / "clip.avi"));
  EXPECT_EQ(fs::file_size(out / "cache" / "movies" / "clip.avi"), fs::file_size(out / "clip.avi"));
  EXPECT_NE(r.out.find("60 of 60 frames at the same position"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("media playing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the reloaded application behaves as the saved one"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frames            40"), std::string::npos) << r.out;
  // The walk drawn: skipped only where OpenGL is missing, which the run says.
  if (r.out.find("walk video skipped") == std::string::npos) {
    EXPECT_GT(fs::file_size(out / "walk.mp4"), 1000u);
    EXPECT_EQ(PngSize(out / "walk.png"), std::make_pair(640u, 360u));
  }
  EXPECT_EQ(r.err, "");
}

TEST_F(DemoProgram, ALevelFileAndAMediaFileReplaceTheBuiltInOnes) {
  // A square room as OBJ with z up, as many exports are, and the clip of the shared run as the
  // media file.
  const fs::path level = folder_ / "room.obj";
  std::ofstream(level) << "v -5 -5 0\nv 5 -5 0\nv 5 5 0\nv -5 5 0\n"
                          "v -5 -5 2\nv 5 -5 2\nv 5 5 2\nv -5 5 2\n"
                          "f 1 2 3 4\n"                  // floor, facing up
                          "f 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n";  // walls, facing in
  const fs::path first = shared_ / "out";
  ASSERT_TRUE(fs::exists(first / "clip.avi"));
  // What an earlier run left: its pictures go, other files stay.
  const fs::path out = folder_ / "out";
  fs::create_directories(out);
  std::ofstream(out / "texture-999.png") << "old";
  std::ofstream(out / "notes.txt") << "mine";
  const RunResult r = Run({"--unpaced", "--frames", "120", "--level", level.string(), "--up", "z", "--tree-depth", "5",
                           "--leaf-count", "3", "--media", (first / "clip.avi").string(), "--out", out.string(),
                           "--size", "320x180"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(IsPng(out / "path.png"));
  EXPECT_FALSE(fs::exists(out / "clip.avi"));  // nothing generated when a file is given
  EXPECT_FALSE(fs::exists(out / "texture-999.png"));
  EXPECT_TRUE(fs::exists(out / "notes.txt"));
  for (const char* said : {"imported 10 triangles", "up axis z (as --up says)", "level: 1 object;",
                           "depth 5, leaf count 3", "ended on the ground",
                           "the reloaded application behaves as the saved one"})
    EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
  EXPECT_EQ(r.out.find("stalled"), std::string::npos) << r.out;
  if (r.out.find("walk video skipped") == std::string::npos) {
    EXPECT_EQ(PngSize(out / "walk.png"), std::make_pair(320u, 180u));
  }
}

// Models of the Debian package assimp-testmodels, un-paced and short: each ends with the
// ellipsoid on its ground, whatever the format and its up axis. The walk is not drawn (the
// game map below draws a real level); drawing took four fifths of each run.
TEST_F(DemoProgram, RealModelsEndWithTheEllipsoidOnTheirGround) {
  const fs::path models = "/usr/share/assimp/models";
  if (!fs::is_directory(models)) GTEST_SKIP() << "assimp-testmodels is not installed";
  const fs::path clip = shared_ / "out" / "clip.avi";
  ASSERT_TRUE(fs::exists(clip));
  struct Model {
    const char* file;
    const char* said;  // also printed
  };
  const Model cases[] = {{"OBJ/spider.obj", "up axis y (the default"},
                         {"FBX/spider.fbx", "up axis y (as the file says)"},
                         {"Collada/duck.dae", "route:"},
                         {"3DS/fels.3ds", "route:"},
                         {"BLEND/HUMAN.blend", "route:"}};
  std::vector<std::future<RunResult>> runs;
  for (const Model& m : cases) {
    const fs::path place = folder_ / fs::path(m.file).filename();
    fs::create_directories(place);
    const std::vector<std::string> arguments = {"--unpaced", "--no-video", "--frames", "240", "--level", (models / m.file).string(),
                                                "--media", clip.string(), "--out", (place / "out").string()};
    runs.push_back(std::async(std::launch::async, RunIn, place, arguments));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].file);
    const RunResult r = runs[i].get();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ended on the ground"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(cases[i].said), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("left the level"), std::string::npos) << r.out;
  }
}

// A game map (openarena-081-maps), z up: the walk stays on its ground floor under the sky.
TEST_F(DemoProgram, ARealMapEndsWithTheEllipsoidOnItsGround) {
  const std::string archive = "/usr/share/games/openarena/baseoa/pak1-maps.pk3";
  if (!fs::exists(archive)) GTEST_SKIP() << "openarena-081-maps is not installed";
  const std::string level = (folder_ / "oa_ctf2.obj").string();
  std::string error;
  ASSERT_TRUE(ConvertBspMap(archive, "oa_ctf2", level, &error)) << error;
  const RunResult r = Run({"--unpaced", "--frames", "300", "--level", level, "--up", "z", "--media",
                           (shared_ / "out" / "clip.avi").string(), "--out", (folder_ / "out").string()});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ended on the ground"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("left the level"), std::string::npos) << r.out;
}

// The reloaded host extracts the media into DIR/cache/movies; when that cannot be made, the
// summary names the folder and the run fails.
TEST_F(DemoProgram, AnUnwritableCacheFolderIsNamed) {
  const fs::path out = folder_ / "out";
  fs::create_directories(out);
  std::ofstream(out / "cache") << "a file where the cache folder belongs";
  const RunResult r = Run({"--unpaced", "--frames", "10", "--media", (shared_ / "out" / "clip.avi").string(), "--out",
                           out.string()});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("the cache folder " + (out / "cache" / "movies").string() + " cannot be written"),
            std::string::npos)
      << r.out;
}

struct BadArguments {
  const char* what;
  std::vector<std::string> arguments;
  const char* named;  // the message names this
};

TEST_F(DemoProgram, BadArgumentsEndWithOneLineAndAFailure) {
  const std::string missing = (folder_ / "missing.obj").string();
  const std::string notAMesh = (folder_ / "notes.obj").string();
  std::ofstream(notAMesh) << "this is not a mesh\n";
  const std::string unreadable = (folder_ / "locked.avi").string();
  std::ofstream(unreadable) << "x";
  fs::permissions(unreadable, fs::perms::none);
  const std::string audioOnly = (folder_ / "tone.wav").string();
  WriteSilentWav(audioOnly);
  // A header cut short in the middle of a line: the importer loops on it for ever.
  const std::string endless = (folder_ / "endless.ply").string();
  std::ofstream(endless) << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float32 x\nproperty flo";
  const std::string out = (folder_ / "out").string();
  std::vector<BadArguments> cases = {
      {"unknown option", {"--fast"}, "--fast"},
      {"missing value", {"--frames"}, "--frames"},
      {"zero frames", {"--frames", "0"}, "--frames"},
      {"odd video size", {"--size", "641x360"}, "--size"},
      {"video size without height", {"--size", "640"}, "--size"},
      {"two media sources", {"--media", "a.avi", "--capture", "0"}, "one media source"},
      {"missing level", {"--level", missing, "--out", out}, missing.c_str()},
      {"level not a mesh", {"--level", notAMesh, "--out", out}, notAMesh.c_str()},
      {"missing media file", {"--media", (folder_ / "none.avi").string(), "--out", out}, "none.avi"},
      {"unreadable media file", {"--media", unreadable, "--out", out}, "locked.avi"},  // as root: not media
      {"media file that is no media", {"--media", notAMesh, "--out", out}, "notes.obj"},
      {"URL that cannot be opened", {"--media", "http://127.0.0.1:9/clip.avi", "--out", out}, "127.0.0.1:9"},
      {"no such capture device", {"--capture", "99", "--out", out}, "capture device 99"},
      {"directory as level", {"--level", folder_.string(), "--out", out}, "is a directory"},
      {"audio-only media file", {"--media", audioOnly, "--out", out}, "tone.wav has no video stream"},
      {"importer that never ends", {"--level", endless, "--import-limit", "1", "--out", out},
       "did not finish within 1 s"},
      {"bad up axis", {"--up", "w"}, "--up"},
      {"tree too deep", {"--tree-depth", "17"}, "--tree-depth"},
  };
  // A file the importer asserts on: the PLY of the test models cut short.
  const fs::path model = "/usr/share/assimp/models/PLY/Wuson.ply";
  if (fs::exists(model)) {
    const std::string text = ReadText(model), cut = (folder_ / "cut.ply").string();
    std::ofstream(cut, std::ios::binary) << text.substr(0, text.size() * 3 / 10);
    cases.push_back({"importer assertion", {"--level", cut, "--out", out}, "the importer aborted"});
  }
  // Each case is a process of its own; they run side by side.
  std::vector<std::future<RunResult>> runs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path place = folder_ / ("case-" + std::to_string(i));
    fs::create_directories(place);
    runs.push_back(std::async(std::launch::async, RunIn, place, cases[i].arguments));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const RunResult r = runs[i].get();
    ASSERT_TRUE(r.exited) << "ended by a signal";
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("corvane_demo: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(cases[i].named), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << "a failed run left its output folder";
  }
}

TEST_F(DemoProgram, HelpAndDeviceListingSucceed) {
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--level FILE"), std::string::npos);
  const RunResult list = Run({"--list-devices"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("video capture device"), std::string::npos) << list.out;
}

}  // namespace
