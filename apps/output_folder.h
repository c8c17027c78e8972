#pragma once
// The demo's output folder: made only once there is something to write, and cleared then of
// what earlier runs of the demo wrote into it (its own file names only), so that the pictures
// beside the new ones are the new run's.

#include <string>
#include <vector>

class OutputFolder {
 public:
  explicit OutputFolder(std::string path) : path_(std::move(path)) {}

  // Files that must survive the clearing (an input that lives in the folder).
  void Keep(const std::string& file) { keep_.push_back(file); }
  // Makes the folder and clears it at the first call; false with a reason naming the folder.
  bool Ready(std::string* error);
  std::string File(const std::string& name) const;
  const std::string& Path() const { return path_; }

  // Whether name is one the demo writes: path.png, demo.cvapp, walk.mp4, walk.png, texture-NNN.png.
  static bool IsDemoFile(const std::string& name);

 private:
  std::string path_;
  std::vector<std::string> keep_;
  bool ready_ = false;
};
