/*
 * Recognises the demo's output file names and prepares the output folder once: it creates the
 * folder, then removes the demo's own files and every regular file in cache/movies, sparing any
 * path given to Keep. ready_ records success, so later calls return at once.
 */
#include "apps/output_folder.h"

#include <filesystem>

namespace fs = std::filesystem;

bool OutputFolder::IsDemoFile(const std::string& name) {
  if (name == "path.png" || name == "demo.cvapp" || name == "walk.mp4" || name == "walk.png") return true;
  const std::string prefix = "texture-", suffix = ".png";
  // The name must be longer than prefix plus suffix, so texture-.png is refused, and the middle
  // must be all digits: texture-007.png matches, texture-7a.png does not.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return digits.find_first_not_of("0123456789") == std::string::npos;
}

bool OutputFolder::Ready(std::string* error) {
  if (ready_) return true;
  std::error_code failed;
  fs::create_directories(path_, failed);
  if (failed || !fs::is_directory(path_, failed)) return *error = "cannot make output folder " + path_, false;
  // Files are matched with fs::equivalent, so a different spelling of a kept path is still spared;
  // a comparison error counts as no match.
  auto kept = [&](const fs::path& file) {
    std::error_code ignored;
    for (const std::string& k : keep_)
      if (fs::equivalent(file, k, ignored)) return true;
    return false;
  };
  // The demo's files, and the media earlier reloads extracted into the application's cache.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(path_, ignored))
    if (entry.is_regular_file(ignored) && IsDemoFile(entry.path().filename().string()) && !kept(entry.path()))
      fs::remove(entry.path(), ignored);
  const fs::path cache = fs::path(path_) / "cache" / "movies";
  // When cache/movies does not exist, the error goes into ignored and the loop runs zero times.
  for (const auto& entry : fs::directory_iterator(cache, ignored))
    if (entry.is_regular_file(ignored) && !kept(entry.path())) fs::remove(entry.path(), ignored);
  ready_ = true;
  return true;
}

std::string OutputFolder::File(const std::string& name) const { return (fs::path(path_) / name).string(); }
