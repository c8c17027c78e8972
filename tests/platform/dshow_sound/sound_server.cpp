/*
 * Runs a private PulseAudio server as a child process, records its null sink's monitor on a
 * thread, and provides helpers that analyse the recorded mono frames. Start forks the server with
 * an environment confined to a temporary folder and sets PULSE_SERVER. It then starts Record and
 * waits on grown_ until the recorder connects, the server exits or the deadline passes. Record
 * appends frames under lock_ and keeps the anchor for frame zero in firstFrameAt_; Recorded,
 * WaitForRecorded, Since and HeardAt read that state under the same lock. Stop kills the child
 * before joining the recorder.
 */
#include "tests/platform/dshow_sound/sound_server.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>

extern char** environ;

namespace {

// Bounds the start wait, the recorder's connection retries and WaitForRecorded.
constexpr auto kDeadline = std::chrono::seconds(20);

}  // namespace

SoundServer::SoundServer() {
  char pattern[] = "/tmp/sound-server-XXXXXX";
  // mkdtemp fills in the XXXXXX in place; on failure folder_ stays empty and Start refuses to run.
  if (const char* made = mkdtemp(pattern)) folder_ = made;
}

SoundServer::~SoundServer() {
  // The server and recorder end before the folder holding the server's socket is removed.
  Stop();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

// The same socket path that Start hands to module-native-protocol-unix.
std::string SoundServer::Address() const { return "unix:" + (folder_ / "native").string(); }

bool SoundServer::Start() {
  // The comma operator records the reason, then returns false.
  if (folder_.empty()) return failure_ = "no temporary folder", false;
  const std::string socket = "socket=" + (folder_ / "native").string();
  const std::string runtime = "XDG_RUNTIME_DIR=" + folder_.string();
  const std::string home = "HOME=" + folder_.string();
  // Without shared memory: a client reading the monitor through shared memory can deadlock in
  // the client library when the server is killed under it (the server-going-away test).
  std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                   "--use-pid-file=false", "--disallow-module-loading=false",
                                   "--disable-shm=yes",
                                   "--log-target=stderr", "--log-level=error",
                                   "-L", "module-null-sink sink_name=out rate=48000",
                                   "-L", "module-native-protocol-unix auth-anonymous=1 " + socket};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment is replaced whole, so the server's runtime and home state live in the private
  // folder.
  std::vector<std::string> env = {runtime, home, "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = (folder_ / "server.log").string();
  // Everything the child needs is built before the fork, so the child only opens, duplicates and
  // execs.
  server_ = fork();
  if (server_ == 0) {
    // The server goes with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The server's stderr goes to server.log in the folder.
    if (err >= 0) dup2(err, 2);
    execvpe("pulseaudio", argv.data(), envp.data());
    // Reached only when exec fails; _exit skips the destructors and atexit handlers copied from
    // the parent.
    _exit(127);
  }
  if (server_ < 0) {
    server_ = -1;
    return failure_ = "the pulseaudio program could not be started", false;
  }
  // Process-wide, so any PulseAudio client this process creates later connects to this server.
  setenv("PULSE_SERVER", Address().c_str(), 1);

  // The recorder connects as soon as the server answers.
  std::unique_lock lock(lock_);
  // lock_ is already held, and Record takes it only to report, so its notify cannot slip in before
  // the wait.
  recorder_ = std::thread([this] { Record(); });
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!recording_ && std::chrono::steady_clock::now() < end) {
    // Checked now and then: a server that exits (not installed, refused) will not come up.
    grown_.wait_for(lock, std::chrono::milliseconds(50), [&] { return recording_; });
    int status = 0;
    // WNOHANG reaps an exited child without blocking; server_ is cleared so Stop does not signal a
    // reaped pid.
    if (!recording_ && waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;
      // Released before Stop, because Stop joins the recorder, which needs lock_ to finish.
      lock.unlock();
      Stop();
      return failure_ = "the pulseaudio program exited at once (is it installed?)", false;
    }
  }
  if (!recording_) {
    lock.unlock();
    Stop();
    return failure_ = "the sound server did not come up", false;
  }
  return true;
}

void SoundServer::Stop() {
  if (server_ > 0) {
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    server_ = -1;
  }
  quit_ = true;
  if (recorder_.joinable()) recorder_.join();
}

void SoundServer::Record() {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRecordRate, 2};
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  // 48000 / 200 = 240 frames × 8 bytes (two 4-byte float channels) = 1920 bytes per fragment.
  attr.fragsize = static_cast<uint32_t>(kRecordRate / 200 * 8);  // 5 ms
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  const std::string address = Address();
  pa_simple* stream = nullptr;
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!quit_ && !stream && std::chrono::steady_clock::now() < end) {
    int error = 0;
    // out.monitor is the monitor source of the null sink named out in Start.
    stream = pa_simple_new(address.c_str(), "test recorder", PA_STREAM_RECORD, "out.monitor",
                           "record", &spec, nullptr, &attr, &error);
    // Not up yet: the socket appears when the server is ready; try again shortly.
    if (!stream) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    std::lock_guard lock(lock_);
    // Start waits for this; it stays false when no connection was made before quit or the
    // deadline.
    recording_ = stream != nullptr;
    grown_.notify_all();
  }
  if (!stream) return;
  // 480 floats, that is 240 stereo frames or 5 ms.
  std::vector<float> chunk(2 * kRecordRate / 200);
  while (!quit_) {
    int error = 0;
    if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
    const auto arrived = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard lock(lock_);
    for (std::size_t i = 0; i + 1 < chunk.size(); i += 2)
      recorded_.push_back((chunk[i] + chunk[i + 1]) / 2);
    const auto length = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(recorded_.size()) / kRecordRate));
    // The read's return time less the duration of everything recorded estimates when frame 0
    // reached the sink. Min keeps the least delayed read. Example: 480 frames (10 ms) returned at
    // 1.010 s gives 1.000 s, and a later late read giving 1.002 s is ignored.
    firstFrameAt_ = std::min(firstFrameAt_, arrived - length);
    grown_.notify_all();
  }
  pa_simple_free(stream);
  std::lock_guard lock(lock_);
  // Lets WaitForRecorded stop waiting once no more frames can come.
  recording_ = false;
  grown_.notify_all();
}

std::size_t SoundServer::Recorded() {
  std::lock_guard lock(lock_);
  return recorded_.size();
}

bool SoundServer::WaitForRecorded(std::size_t count) {
  std::unique_lock lock(lock_);
  // The predicate also passes when the recorder ended, so the size is checked again.
  return grown_.wait_for(lock, kDeadline, [&] { return recorded_.size() >= count || !recording_; }) &&
         recorded_.size() >= count;
}

std::vector<float> SoundServer::Since(std::size_t from) {
  std::lock_guard lock(lock_);
  if (from >= recorded_.size()) return {};
  return std::vector<float>(recorded_.begin() + static_cast<std::ptrdiff_t>(from), recorded_.end());
}

std::chrono::steady_clock::time_point SoundServer::HeardAt(std::size_t index) {
  std::lock_guard lock(lock_);
  // Nothing recorded yet: no anchor, and max() must not be added to.
  if (recorded_.empty()) return {};
  // Example: index 48000 maps to one second after the anchor.
  return std::chrono::steady_clock::time_point(firstFrameAt_) +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(static_cast<double>(index) / kRecordRate));
}

double Rms(const std::vector<float>& frames, std::size_t from, std::size_t count) {
  double sum = 0;
  std::size_t n = 0;
  // Stops at the end of frames, so fewer than count may be averaged.
  for (std::size_t i = from; i < frames.size() && n < count; ++i, ++n) sum += double{frames[i]} * frames[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

double ToneFrequency(const std::vector<float>& frames, std::size_t from, std::size_t count) {
  const std::size_t end = std::min(frames.size(), from + count);
  // At least two frames are needed to see a crossing.
  if (end <= from + 1) return 0;
  int crossings = 0;
  for (std::size_t i = from + 1; i < end; ++i)
    if ((frames[i - 1] < 0) != (frames[i] < 0)) ++crossings;
  // Each period crosses zero twice. Example: 480 frames (10 ms) of a 1 kHz sine give about 20
  // crossings, so 10 / 0.01 = 1000 Hz.
  return crossings / 2.0 / (static_cast<double>(end - from) / SoundServer::kRecordRate);
}

std::size_t FindLevel(const std::vector<float>& frames, std::size_t from, std::size_t window,
                      double rms, bool louder) {
  // Windows overlap by stepping a quarter window; the +1 keeps a window below 4 advancing.
  for (std::size_t i = from; i + window <= frames.size(); i += window / 4 + 1) {
    const double level = Rms(frames, i, window);
    if (louder ? level > rms : level < rms) return i;
  }
  return std::string::npos;
}

double ToneLevel(const std::vector<float>& frames, std::size_t from, std::size_t count,
                 double frequency) {
  const std::size_t end = std::min(frames.size(), from + count);
  if (end <= from) return 0;
  // Goertzel recurrence; w is the tone's angle per frame.
  const double w = 2 * M_PI * frequency / SoundServer::kRecordRate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < end; ++i) {
    const double s0 = frames[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Squared magnitude at the frequency; max clamps a slightly negative rounding result.
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // A sine of amplitude A over N frames gives a magnitude of about A·N/2, so 2/N recovers A.
  return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(end - from);
}
