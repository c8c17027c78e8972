#pragma once
// The collision object's tree laid out for its queries. The root owns every other node, kept in
// blocks in depth-first order (the lower child right after its parent), each with the box
// around every triangle listed below it; and a copy of each polygon's corners by polygon
// number, so a leaf's triangles are read from one array instead of one record at a time.
// The nodes stay the exported BSPTree nodes with their boxes, leaves and child pointers:
// every descent through the virtual operations works on them unchanged.
//
// The queries here give exactly the answers of those descents (same numbers, same order, same
// floating-point results), so the channel may use them when no operation they stand for can be
// overridden. They assume the tree's nodes and leaves as built, less any subtree deleted since.
// The polygon records are handed out to be read and may be edited: the channel notes each
// record it hands out, and before the next query the index compares those with its copies; a
// record that no longer matches ends the index's use until the next build, and the descents,
// which read the records as they stand, answer instead. A record kept across a query and
// edited only after it is not seen this way.
//
// Deleting follows the node's rule (bsp_tree.h): any node may be deleted and takes its subtree
// with it. A node in the blocks gives up its array and children at once; its storage goes with
// the root.

#include <cstdint>
#include <memory>
#include <vector>

#include "collision_object/bsp_tree.h"
#include "collision_object/content_grid.h"

class Hx_List;

// A node in the root's blocks.
struct IndexedNode : BSPTree {
  // The storage belongs to the root's blocks: deleting a node only destroys it.
  static void operator delete(void*) noexcept {}

  // What the walks read of a node beyond a BSPTree: sixteen bytes, loaded at once.
  struct Extra {
    // Around every triangle listed below the node, which straddling triangles can make larger
    // than the node's own box: its corners on the root's grid, rounded outwards.
    std::uint16_t contentLo[3] = {0, 0, 0}, contentHi[3] = {0, 0, 0};
    // Depth-first position: leaves come in the order the descents scan them.
    std::uint32_t order = 0;
  } extra;
};

class TreeIndex final : public IndexedNode {
 public:
  TreeIndex() = default;
  ~TreeIndex() override;
  // The root itself was made with new.
  static void operator delete(void* p) noexcept { ::operator delete(p); }

  // Hands out the next node in depth-first order; null when memory runs out.
  BSPTree* NewNode();
  // Copies the corners of polygons[0, count) (indexed by their listIndex) and sets every
  // node's content box; call once, after the build. False when memory runs out: the index is
  // then not used.
  bool Finish(PolygonInfoItem* const* polygons, int count);
  bool Ready() const { return ready_; }

  // The record of polygon number was handed out to a caller, who may edit it.
  void NoteHandedOut(unsigned long number, const PolygonInfoItem* record) noexcept {
    if (ready_ && number < handedOutMark_.size() && !handedOutMark_[number])
      AddHandedOut(static_cast<std::uint32_t>(number), record);
  }
  // Compares every record handed out since the last check with the copies the queries read;
  // on a difference the index is no longer Ready.
  void CheckHandedOut() noexcept;

  // The segment query below the root with culling off, as the descent reports it: hitDistance
  // -1 when nothing is hit, else the distance, point and (from polygons) normal of the nearest
  // hit (closest) or of the first in the descent's order. False, with nothing written, when it
  // cannot answer exactly (a non-finite distance); the caller then runs the descent.
  bool Ray(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float length, bool closest,
           const Hx_List& polygons, float& hitDistance, D3DXVECTOR3* hitPoint,
           D3DXVECTOR3* hitNormal) const;
  // The box query below the root for the current query number: appends to list and marks in
  // marks exactly what the descent would.
  void Box(Hx_List& list, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, Hx_List& marks,
           std::int32_t queryNumber) const;
  // The sphere query below the root (center finite, in object space, radiusSquared finite):
  // whether a triangle of a leaf the descent reaches comes closer than the radius. The answer
  // does not depend on the order, so the walk stops at the first such triangle it meets.
  bool Sphere(const D3DXVECTOR3& center, float radiusSquared) const;

  // Bytes held for the queries beyond the plain tree: the corner copies and what each node
  // carries beyond a BSPTree. Inline, for the benchmarks outside the plug-in.
  std::size_t AddedBytes() const {
    return corners_.capacity() * sizeof(Corners) +
           (static_cast<std::size_t>(nodeCount_) + 1) * (sizeof(IndexedNode) - sizeof(BSPTree));
  }

 private:
  struct Corners {
    D3DXVECTOR3 v0, v1, v2;
  };
  // Blocks double from 16 nodes up to 1024, so a small object's tree stays small.
  struct Block {
    std::unique_ptr<unsigned char[]> storage;
    int capacity = 0, used = 0;
    IndexedNode* Node(int i) const { return reinterpret_cast<IndexedNode*>(storage.get()) + i; }
  };
  static constexpr int kFirstBlockNodes = 16;
  static constexpr int kMaxBlockNodes = 1024;

  std::vector<Block> blocks_;
  std::uint32_t nodeCount_ = 0;
  std::vector<Corners> corners_;
  // Records handed out since the last check, each once (marked by number).
  struct HandedOut {
    std::uint32_t number;
    const PolygonInfoItem* record;
  };
  void AddHandedOut(std::uint32_t number, const PolygonInfoItem* record) noexcept;
  // Sets the content lines of node and of every node below it, children first, from the
  // exact boxes around the triangles listed below each; returns node's exact box in lo and hi
  // (lo above hi on an axis when no triangle is listed below it).
  void WidenAndRound(IndexedNode& node, D3DXVECTOR3& lo, D3DXVECTOR3& hi);
  std::vector<HandedOut> handedOut_;
  std::vector<std::uint8_t> handedOutMark_;
  ContentGrid grid_;  // over every corner
  float scale_ = 0;   // largest coordinate magnitude of the triangles
  int width_ = 4;     // lanes of the segment test's rejections (segment_candidates.h)
  bool ready_ = false;
};
