#pragma once
// The closing summary on the terminal: frames, collisions, the response's time per frame, how
// the walk went, the collision objects' tree statistics, the media frames shown, the reload
// check, and every message the engines' sinks received.

#include <string>
#include <vector>

#include "apps/demo_scene.h"
#include "apps/frame_loop.h"
#include "apps/reload_check.h"
#include "apps/walk_watch.h"

struct SummaryInput {
  const FrameStats* stats;
  const DemoScene* scene;
  const std::vector<LevelObject>* objects;  // names, in the order of scene->collisionObjects
  const WalkWatch* walk;
  float pace;                               // the route's movement per frame
  int waypointsPassed, waypointCount;
  std::string ending;                       // where the walk ended, one line
  std::string mediaState;                   // what the media half did, one line
  int mediaFramesShown;
  std::string mediaPlayback;                // how the pictures kept up, one line; empty without media
  const ReloadReport* reload;
  std::vector<std::string> files;           // files written
  std::vector<std::string> messages;        // sink messages of the running engine
};

void PrintSummary(const SummaryInput& input);

// What a collision object's tree holds, counted by walking it.
struct TreeCensus {
  int nodes = 0;
  int leaves = 0;
  long long entries = 0;  // polygon numbers over all leaves
  long long bytes = 0;    // the nodes and their number arrays
};
TreeCensus CountTree(const BSPTree* root);

// "1 object", "2 objects".
std::string Plural(long long count, const std::string& noun);
