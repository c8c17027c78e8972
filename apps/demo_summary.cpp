/*
 * Prints the closing report from a SummaryInput gathered by the run. The sections come in this
 * order: frames and response time, the walk, each collision object's tree, media, the reload
 * check, files and sink messages. A tree's figures are counted by walking its nodes instead of
 * trusting the plug-in's own size statistic. Plural supplies the count-and-noun wording
 * throughout.
 */
#include "apps/demo_summary.h"

#include <cstdio>

namespace {

void PrintTree(const std::string& name, Kv_DX8_CollisionObject* c) {
  const TreeCensus census = CountTree(c->root);
  // The plug-in's size statistic counts leaf entries plus 4 per leaf and 48 per node below the
  // root, not bytes; its average divides the entries by all nodes. The leaf average and the
  // memory are counted here instead.
  std::printf("  %-8s valid %s, depth %d, leaf count %d, built in %d ms\n", name.c_str(),
              c->GetIfValidTree() ? "yes" : "no", c->GetTreeDepth(), c->GetTreePolyLeafCount(), c->GetCreationTime());
  // The average leaf is printed as 0 when the tree has no leaves, to avoid dividing by zero.
  std::printf("           %s, %s, average leaf %.1f polygons, %.1f KB in memory (size statistic %d)\n",
              Plural(c->GetTreeNodeCount(), "node").c_str(), Plural(census.leaves, "leaf").c_str(),
              census.leaves ? static_cast<double>(census.entries) / census.leaves : 0.0, census.bytes / 1024.0,
              c->GetTreeMemorySize());
}

void PrintReload(const ReloadReport& r) {
  // A failed load prints only its problem; frame comparison and media lines need a loaded
  // application.
  if (!r.loaded) {
    std::printf("reload            FAILED: %s\n", r.problem.c_str());
    return;
  }
  std::printf("reload            %d of %d frames at the same position (largest difference %.2g)\n", r.framesMatching,
              r.framesCompared, r.largestDifference);
  if (r.mediaChecked) {
    std::printf("                  media %s, %s shown", r.mediaPlaying ? "playing" : "NOT playing",
                Plural(r.mediaFramesShown, "video frame").c_str());
    // The extraction path is shown only when one was recorded, flagged when it lies outside
    // cache/movies.
    if (!r.extractedMedia.empty())
      std::printf(", from %s%s", r.extractedMedia.c_str(), r.extractedIntoCache ? "" : " (NOT in cache/movies)");
    std::printf("\n");
    if (!r.cacheProblem.empty()) std::printf("                  %s\n", r.cacheProblem.c_str());
  }
  std::printf("                  %s\n", r.Matches() ? "the reloaded application behaves as the saved one"
                                                     : "MISMATCH: the reloaded application behaves differently");
}

void PrintWalk(const SummaryInput& in) {
  const WalkWatch& w = *in.walk;
  // The average movement per frame is 0 when no frames were watched.
  std::printf("walk              moved %.3g per frame on average (route pace %.3g plus the carried velocity), "
              "waypoint %d of %d\n",
              w.Frames() ? w.PathLength() / w.Frames() : 0.0, in.pace, in.waypointsPassed, in.waypointCount);
  for (const Stall& s : w.Stalls())
    std::printf("                  stalled at frames %d-%d (not one frame's pace away in %d frames)\n",
                s.first, s.last, WalkWatch::kStallFrames);
  if (w.LeftAtFrame() >= 0)
    std::printf("                  left the level at frame %d: %s\n", w.LeftAtFrame(), w.HowItLeft().c_str());
  else
    std::printf("                  %s\n", in.ending.c_str());
}

}  // namespace

// A count of exactly 1 keeps the noun; any other count, 0 and negatives included, takes "leaves"
// for "leaf" and an added "s" otherwise, so 0 gives "0 nodes".
std::string Plural(long long count, const std::string& noun) {
  std::string word = noun;
  if (count != 1) word = noun == "leaf" ? "leaves" : noun + "s";
  return std::to_string(count) + " " + word;
}

TreeCensus CountTree(const BSPTree* root) {
  TreeCensus census;
  // An explicit stack walk, depth first, so a deep tree cannot overflow the call stack; a null
  // root gives an all-zero census.
  std::vector<const BSPTree*> open;
  if (root) open.push_back(root);
  while (!open.empty()) {
    const BSPTree* node = open.back();
    open.pop_back();
    ++census.nodes;
    // Every node, leaf or not, adds its struct size plus 4 bytes per polygon number. A root over
    // two leaves of 3 and 5 polygons gives 3 nodes, 2 leaves and 8 entries.
    census.bytes += static_cast<long long>(sizeof(BSPTree)) + node->polygonCount * 4LL;
    if (node->isLeaf) {
      ++census.leaves;
      census.entries += node->polygonCount;
    }
    for (const BSPTree* child : {node->left, node->right})
      if (child) open.push_back(child);
  }
  return census;
}

void PrintSummary(const SummaryInput& in) {
  const FrameStats& s = *in.stats;
  std::printf("\nsummary\n");
  std::printf("frames            %d\n", s.frames);
  std::printf("collisions        %d frames with a collision\n", s.collisions);
  // The response time lines are skipped when no frames ran, since both figures divide by the frame
  // count.
  if (s.frames > 0)
    std::printf("response time     %.1f us per frame on average, %.1f us at most\n",
                1e6 * s.responseSeconds / s.frames, 1e6 * s.slowestResponse);
  PrintWalk(in);
  std::printf("collision trees\n");
  for (std::size_t i = 0; i < in.scene->collisionObjects.size(); ++i)
    PrintTree(i < in.objects->size() ? (*in.objects)[i].name : "object", in.scene->collisionObjects[i]);
  std::printf("media             %s; %s shown\n", in.mediaState.c_str(),
              Plural(in.mediaFramesShown, "video frame").c_str());
  if (!in.mediaPlayback.empty()) std::printf("                  %s\n", in.mediaPlayback.c_str());
  if (s.picturesNotWritten > 0)
    std::printf("                  %s not written: the writer was still busy\n",
                Plural(s.picturesNotWritten, "texture picture").c_str());
  PrintReload(*in.reload);
  std::printf("files\n");
  for (const std::string& f : in.files) std::printf("  %s\n", f.c_str());
  // Copies the running engine's messages and appends the reloaded host's after them; "none" is
  // printed only when both are empty.
  std::vector<std::string> messages = in.messages;
  messages.insert(messages.end(), in.reload->messages.begin(), in.reload->messages.end());
  std::printf("messages          %s\n", messages.empty() ? "none" : "");
  for (const std::string& m : messages) std::printf("  %s\n", m.c_str());
}
