/*
 * Imports a level file through assimp in a forked child, so a crash or a hang in the importer ends
 * only the child. The child writes a status byte and its payload to one pipe, and its error output
 * goes to a second pipe. The parent reads both pipes under a deadline, kills the child on timeout
 * and reaps it, and turns its exit status into a reason. It then decodes the payload and turns the
 * triangles so that the file's up axis becomes +y. The order matters: the parent must close its
 * write ends before reading, or the pipes never report end of file.
 */
#include "apps/level_import.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frame/finite_values.h"

namespace {

// What the child sends: a status byte, then either the reason or the up axis and triangles.
constexpr char kImported = 'T', kRefused = 'E';

// Continues after partial writes and retries on EINTR; an error or a zero-byte write gives false.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the metadata entry key as a whole number.
bool MetadataInt(const aiScene* scene, const char* key, int* value) {
  // Only int32 and uint64 values are read. The first key that matches decides, and any other type
  // gives false.
  const aiMetadata* meta = scene->mMetaData;
  if (!meta) return false;
  for (unsigned i = 0; i < meta->mNumProperties; ++i) {
    if (std::strcmp(meta->mKeys[i].C_Str(), key) != 0 || !meta->mValues[i].mData) continue;
    const void* data = meta->mValues[i].mData;
    switch (meta->mValues[i].mType) {
      case AI_INT32: *value = *static_cast<const std::int32_t*>(data); return true;
      case AI_UINT64: *value = static_cast<int>(*static_cast<const std::uint64_t*>(data)); return true;
      default: return false;
    }
  }
  return false;
}

// The child's side: import, and send the result down fd.
[[noreturn]] void ImportInChild(const std::string& file, int fd) {
  // An abort in the importer must not leave a core file behind.
  const rlimit noCore{0, 0};
  // Set before the import so that it covers any abort the importer raises.
  setrlimit(RLIMIT_CORE, &noCore);
  // Validation first turns out-of-range indices and similar damage into an error instead of
  // a crash in the later steps. Pre-transforming puts every mesh in the scene's space;
  // degenerate and point or line primitives are dropped so that only triangles remain.
  const unsigned flags = aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_PreTransformVertices |
                         aiProcess_FindDegenerates | aiProcess_SortByPType | aiProcess_JoinIdenticalVertices;
  const aiScene* scene = aiImportFile(file.c_str(), flags);
  if (!scene) {
    const std::string reason = aiGetErrorString();
    const std::uint32_t size = static_cast<std::uint32_t>(reason.size());
    // The refusal is the byte E, a uint32 length in host byte order, then the text. The child
    // exits 0 either way, so the parent reaches Decode and reports the text.
    WriteAll(fd, &kRefused, 1) && WriteAll(fd, &size, sizeof size) && WriteAll(fd, reason.data(), size);
    _exit(0);
  }
  // An axis of -1 tells the parent that the file named no up axis; the sign stays 1 unless the
  // file says otherwise.
  std::int32_t up[2] = {-1, 1};
  int axis = 0, sign = 1;
  // UpAxisSign is read only once UpAxis has given an axis from 0 to 2.
  if (MetadataInt(scene, "UpAxis", &axis) && axis >= 0 && axis <= 2) {
    up[0] = axis;
    if (MetadataInt(scene, "UpAxisSign", &sign) && sign < 0) up[1] = -1;
  }
  std::vector<float> corners;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      // Faces with other than three indices are skipped.
      if (face.mNumIndices != 3) continue;
      D3DXVECTOR3 corner[3];
      bool valid = true;
      for (int k = 0; k < 3 && valid; ++k) {
        const unsigned index = face.mIndices[k];
        // An index out of range or a non-finite corner drops the whole triangle.
        if (index >= mesh->mNumVertices) {
          valid = false;
          break;
        }
        const aiVector3D& v = mesh->mVertices[index];
        corner[k] = {v.x, v.y, v.z};
        valid = IsFinite(corner[k]);
      }
      if (!valid) continue;
      for (const D3DXVECTOR3& c : corner) corners.insert(corners.end(), {c.x, c.y, c.z});
    }
  }
  // The number of floats, not triangles: two triangles give 18.
  const std::uint64_t count = corners.size();
  // Layout: T, two int32 values for axis and sign, a uint64 count, then the floats. A failed write
  // makes the child exit with status 1.
  const bool sent = WriteAll(fd, &kImported, 1) && WriteAll(fd, up, sizeof up) && WriteAll(fd, &count, sizeof count) &&
                    WriteAll(fd, corners.data(), corners.size() * sizeof(float));
  _exit(sent ? 0 : 1);
}

// Reads the child's result and its error output until both pipes close; false when that takes
// longer than seconds.
bool ReadChild(int dataFd, int errorFd, double seconds, std::string* data, std::string* errors) {
  // A pipe that has closed gets fd -1, which poll then ignores.
  pollfd fds[2] = {{dataFd, POLLIN, 0}, {errorFd, POLLIN, 0}};
  std::string* into[2] = {data, errors};
  int open = 2;
  char buffer[1 << 16];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Each poll waits at most one second, and the deadline is checked again on every turn.
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR lead to a read too, so that the read of 0 bytes can mark the pipe
      // closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
      } else {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  return true;
}

// The last non-empty line of text.
std::string LastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::size_t from = text.find_last_of('\n');
  return from == std::string::npos ? text : text.substr(from + 1);
}

// Why the child ended as it did, or empty when it ended well.
std::string ChildFailure(int status, const std::string& errors) {
  // Exit status 0 counts as success even after a refusal; Decode reports the refusal.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string reason;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // SIGABRT reads as aborted and every other signal as crashed.
    reason = std::string("the importer ") + (signal == SIGABRT ? "aborted" : "crashed") + " (" + strsignal(signal) +
             ")";
  } else {
    reason = "the importer failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  const std::string said = LastLine(errors);
  // The last line the importer wrote to its error output, when there is one, explains the failure.
  return said.empty() ? reason : reason + ": " + said;
}

// Takes the child's result apart; false with the reason when it is short or refused.
bool Decode(const std::string& data, ImportedLevel* level, int* fileAxis, int* fileSign, std::string* reason) {
  // Reading starts after the status byte.
  std::size_t at = 1;
  auto take = [&](void* out, std::size_t size) {
    if (data.size() < at + size) return false;
    std::memcpy(out, data.data() + at, size);
    at += size;
    return true;
  };
  if (data.empty()) return *reason = "the importer gave no result", false;
  if (data[0] == kRefused) {
    std::uint32_t size = 0;
    // A refusal whose length or text is cut short gets the same reason as an empty result.
    if (!take(&size, sizeof size) || data.size() < at + size) return *reason = "the importer gave no result", false;
    *reason = data.substr(at, size);
    return false;
  }
  std::int32_t up[2];
  std::uint64_t count = 0;
  // The count must be a multiple of 9, and exactly that many floats must remain: a count of 18
  // needs 72 bytes.
  if (data[0] != kImported || !take(up, sizeof up) || !take(&count, sizeof count) || count % 9 != 0 ||
      data.size() - at != count * sizeof(float))
    return *reason = "the importer's result was cut short", false;
  *fileAxis = up[0];
  *fileSign = up[1];
  level->triangles.resize(count / 9);
  for (Triangle& t : level->triangles) {
    float f[9];
    // Cannot fail here, because the size of the payload was checked above.
    take(f, sizeof f);
    t = {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}};
  }
  return true;
}

}  // namespace

// The axis must be 0 to 2; {2, -1} gives "-z".
std::string UpAxisName(const UpAxis& up) { return std::string(up.sign < 0 ? "-" : "") + "xyz"[up.axis]; }

D3DXVECTOR3 TurnUpToY(const D3DXVECTOR3& v, const UpAxis& up) {
  // Quarter and half turns about z (for x) or x (for y and z).
  const bool down = up.sign < 0;
  // Each branch carries the up direction onto +y: with +x up, (1, 0, 0) becomes (0, 1, 0), and
  // with +z up, (0, 0, 1) becomes (0, 1, 0).
  if (up.axis == 0) return down ? D3DXVECTOR3{v.y, -v.x, v.z} : D3DXVECTOR3{-v.y, v.x, v.z};
  if (up.axis == 2) return down ? D3DXVECTOR3{v.x, -v.z, v.y} : D3DXVECTOR3{v.x, v.z, -v.y};
  return down ? D3DXVECTOR3{v.x, -v.y, -v.z} : v;
}

bool ImportLevel(const std::string& file, const UpAxis* upGiven, double limitSeconds, ImportedLevel* level,
                 std::string* error) {
  const auto start = std::chrono::steady_clock::now();
  std::error_code ignored;
  // Checked first so that a directory gets its own message.
  if (std::filesystem::is_directory(file, ignored)) return *error = "level file " + file + " is a directory", false;
  if (!std::ifstream(file, std::ios::binary)) return *error = "cannot read level file " + file, false;

  int data[2], errors[2];
  if (::pipe(data) != 0) return *error = "cannot import level file " + file + ": no pipe", false;
  // The first pipe is closed again when the second cannot be made.
  if (::pipe(errors) != 0) {
    ::close(data[0]);
    ::close(data[1]);
    return *error = "cannot import level file " + file + ": no pipe", false;
  }
  const pid_t child = ::fork();
  // The child keeps only the write ends and sends its standard error into the errors pipe.
  if (child == 0) {
    ::close(data[0]);
    ::close(errors[0]);
    ::dup2(errors[1], STDERR_FILENO);
    ::close(errors[1]);
    // Never returns; the child always leaves through _exit.
    ImportInChild(file, data[1]);
  }
  ::close(data[1]);
  ::close(errors[1]);
  std::string result, said;
  // A failed fork skips reading, so both pipes are only closed.
  const bool finished = child > 0 && ReadChild(data[0], errors[0], limitSeconds, &result, &said);
  ::close(data[0]);
  ::close(errors[0]);
  if (child < 0) return *error = "cannot import level file " + file + ": cannot start the importer", false;
  // Some damaged files make the importer loop for ever.
  if (!finished) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  char limit[64];
  std::snprintf(limit, sizeof limit, "the importer did not finish within %g s", limitSeconds);
  // On timeout the deadline is the reason, whatever the exit status says.
  std::string reason = finished ? ChildFailure(status, said) : limit;
  int fileAxis = -1, fileSign = 1;
  // Decoded only when the child exited 0.
  if (reason.empty()) Decode(result, level, &fileAxis, &fileSign, &reason);
  if (!reason.empty()) return *error = "cannot import level file " + file + ": " + reason, false;
  if (level->triangles.empty()) return *error = "level file " + file + " holds no triangle", false;

  // An up axis named in the file wins over the given one; without either, level->up stays as it
  // was.
  level->upFromFile = fileAxis >= 0;
  if (level->upFromFile) level->up = {fileAxis, fileSign};
  else if (upGiven) level->up = *upGiven;
  // Triangles are turned only when up is not already +y.
  if (level->up.axis != 1 || level->up.sign != 1)
    for (Triangle& t : level->triangles)
      t = {TurnUpToY(t.a, level->up), TurnUpToY(t.b, level->up), TurnUpToY(t.c, level->up)};
  // The time covers the checks, the child's run, the decoding and the turning.
  level->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}
