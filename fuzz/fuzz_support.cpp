/*
 * Makes one scratch folder per process under the system's temporary folder, moves the working
 * folder into its "cwd" subfolder, and removes the whole folder at exit. Harnesses write their
 * inputs there with WriteScratchFile. Afterwards CheckWritesStayedIn walks the folder, aborts on
 * any path outside the allowed files and folders, and then empties the allowed folders before the
 * next run.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fuzz {
namespace {

// Compares the paths component by component, so a/b counts as inside a, but a/bc does not count as
// inside a/b; a path equal to the folder counts as inside.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return true;
}

}  // namespace

const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path made = std::filesystem::canonical(pattern);
    std::filesystem::create_directories(made / "cwd");
    std::filesystem::current_path(made / "cwd");
    // A second static copy is needed because the lambda given to atexit cannot capture made.
    static const std::filesystem::path removed = made;
    std::atexit([] {
      std::error_code ignored;
      // Steps out of the folder before removing it, so the process does not end up with a removed
      // working folder.
      std::filesystem::current_path(removed.parent_path(), ignored);
      std::filesystem::remove_all(removed, ignored);
    });
    return made;
  }();
  return folder;
}

std::filesystem::path WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = ScratchFolder() / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  return path;
}

void CheckWritesStayedIn(std::initializer_list<std::filesystem::path> allowedFolders,
                         std::initializer_list<std::filesystem::path> allowedFiles) {
  const std::filesystem::path& root = ScratchFolder();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::filesystem::path& path = entry.path();
    bool allowed = path == root / "cwd";
    for (const auto& file : allowedFiles) allowed = allowed || path == file;
    for (const auto& folder : allowedFolders)
      allowed = allowed || IsInside(path, folder) || IsInside(folder, path);  // or on the way
    if (!allowed) {
      std::fprintf(stderr, "written outside the allowed folders: %s\n", path.c_str());
      std::abort();
    }
  }
  for (const auto& folder : allowedFolders) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

}  // namespace fuzz
