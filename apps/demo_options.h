#pragma once
// The demo's command line.

#include <string>
#include <vector>

struct DemoOptions {
  enum class MediaKind { GeneratedClip, File, Url, Capture };

  std::string levelFile;  // empty: the built-in level
  MediaKind media = MediaKind::GeneratedClip;
  std::string mediaSource;  // file or URL
  unsigned long captureIndex = 0;
  bool listDevices = false;
  int frames = 600;
  std::string outFolder = "out/demo";
  int treeDepth = 0;  // 0: chosen from the level's triangle count
  int leafCount = 0;  // 0: the collision object's default
  char up = 0;        // 'x', 'y' or 'z'; 0: as the level file says, else y
  int importSeconds = 120;  // the longest a level import may take
  bool paced = true;
  bool video = true;  // the walk drawn into walk.mp4
  unsigned videoWidth = 640, videoHeight = 360;
  bool help = false;
};

// Parses the arguments after the program name. False with a one-line reason in error.
bool ParseDemoOptions(const std::vector<std::string>& arguments, DemoOptions* options, std::string* error);

// The --help text.
std::string DemoUsage();
