/*
 * Answers collision queries against the linked object's triangles. World-space input is carried
 * into object space through a cached inverse of the object's world matrix. UpdateCollisionTree
 * then brings the tree up to date, and the answer comes either from a TreeIndex or from a descent
 * over BSPTree nodes. Descents and the build go through ChannelOps, which sends each step back to
 * the channel's virtual operations. The index answers only when IndexOf finds this exact class
 * over an index-built root. Box queries use polygonMarks and boxQueryNumber to skip triangles
 * already listed by the same query.
 */
#include "collision_object/kv_dx8_collision_object.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

#include "collision_object/line_piece_aabb.h"
#include "collision_object/linked_object_view.h"
#include "collision_object/sqr_distance_point_poly.h"
#include "collision_object/tree_build.h"
#include "collision_object/tree_index.h"
#include "collision_object/tree_queries.h"
#include "collision_object/tri_box_overlap.h"
#include "frame/finite_values.h"
#include "frame/plugin_frame.h"
#include "frame/tagged_blocks.h"
#include "frame/type_guids.h"
#include "host/direct_graphics.h"
#include "host/hx_engine.h"
#include "platform/d3d8/d3d8.h"
#include "platform/win32/tick_count.h"

namespace {

// Packs an integer into the pointer-sized slot an Hx_List item holds; used both for polygon
// numbers and for the box query numbers stored as marks.
void* AsItem(std::intptr_t number) { return reinterpret_cast<void*>(number); }

// The build and the descents reach the channel's settings and operations through its virtual
// table, as every internal call of the channel does.
struct ChannelOps {
  // The channel every operation forwards to; a ChannelOps is made on the stack for each call and
  // never outlives it.
  Kv_DX8_CollisionObject& c;
  // BuildBSPTree calls Finish on this once the build has returned a root.
  TreeIndex* index = nullptr;  // the root of a build, which owns its nodes

  int TreeDepth() { return c.GetTreeDepth(); }
  int TreePolyLeafCount() { return c.GetTreePolyLeafCount(); }
  // Remembers the root as the index, so later nodes come from it; nothrow new gives null when
  // allocation fails.
  BSPTree* NewRoot() { return index = new (std::nothrow) TreeIndex; }
  // Once a root index exists, nodes come from it; before that, each node is allocated on its own.
  BSPTree* NewNode() { return index ? index->NewNode() : new (std::nothrow) BSPTree; }
  PolygonInfoItem* Polygon(int number) {
    return static_cast<PolygonInfoItem*>(c.polygons.GetItem(number));
  }
  // Looking the records up twice through the host's list would cost more than it saves.
  void PrefetchPolygons(const int*, int) {}
  bool UsePolygonCulling() { return c.usePolygonCulling; }
  bool LinePieceAABB(D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax, D3DXVECTOR3* origin,
                     D3DXVECTOR3* dir, float length) {
    return c.LinePieceAABB(boxMin, boxMax, origin, dir, length);
  }
  float RayWithNode(D3DXVECTOR3* origin, D3DXVECTOR3* dir, float length, BSPTree* node,
                    float& hitDistance, D3DXVECTOR3* hitPoint, D3DXVECTOR3* hitNormal,
                    bool closest) {
    return c.GetRayCollisionWithNode(origin, dir, length, node, hitDistance, hitPoint,
                                     hitNormal, closest);
  }
  float Square(float x) { return c.Square(x); }
  float SqrDistancePointPoly(D3DXVECTOR3 point, PolygonInfoItem* polygon) {
    return c.SqrDistancePointPoly(point, polygon);
  }
  bool SphereWithNode(D3DXVECTOR3* center, float radius, float radiusSquared, BSPTree* node) {
    return c.GetIfSphereCollisionWithNode(center, radius, radiusSquared, node);
  }
  void TransformedMinMaxBox(D3DXMATRIX* matrix, D3DXVECTOR3& boxMin, D3DXVECTOR3& boxMax) {
    c.GetTransformedMinMaxBox(matrix, boxMin, boxMax);
  }
  bool SphereWithNodeWithMatrix(D3DXVECTOR3* center, float radius, float radiusSquared,
                                BSPTree* node, D3DXMATRIX* matrix) {
    return c.GetIfSphereCollisionWithNodeWithMatrix(center, radius, radiusSquared, node, matrix);
  }
  int PlaneSide() { return c.planeSide; }
  int PlaneWithNode(D3DXPLANE* plane, BSPTree* node) {
    return c.GetPlaneCollisionWithNode(plane, node);
  }
  int TriBoxOverlap(float* boxCenter, float* boxHalfSize, float (*triVerts)[3]) {
    return c.triBoxOverlap(boxCenter, boxHalfSize, triVerts);
  }
  // An entry never set reads as null, which differs from every query number from 1 on.
  bool Marked(int number) { return c.polygonMarks.GetItem(number) == AsItem(c.boxQueryNumber); }
  // Stores the current query number in the polygon's slot, so Marked holds for it only until the
  // next box query raises the number.
  void Mark(int number) { c.polygonMarks.SetItem(AsItem(c.boxQueryNumber), number); }
  // Appends the polygon number itself, not the record pointer.
  void Append(Hx_List* list, int number) { list->AddItem(AsItem(number)); }
  void BoxFromNode(Hx_List* list, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax, BSPTree* node) {
    c.AddBoxCollisionPolygonsToListFromNode(list, boxMin, boxMax, node);
  }
};

// The index answers for the descents only where none of the operations they call can be
// overridden: in the channel's own class, over a tree it built.
TreeIndex* IndexOf(Kv_DX8_CollisionObject& c) {
  // Both tests are by exact type: a derived channel, or a root that is a plain BSPTree, gets null
  // and falls back to the virtual descents.
  if (typeid(c) != typeid(Kv_DX8_CollisionObject) || !c.root ||
      typeid(*c.root) != typeid(TreeIndex))
    return nullptr;
  return static_cast<TreeIndex*>(c.root);
}

// The index for a query, once it has checked the records handed out since its last query.
const TreeIndex* OwnIndex(Kv_DX8_CollisionObject& c) {
  TreeIndex* index = IndexOf(c);
  if (!index) return nullptr;
  // After this check, Ready decides whether the index may answer; when it may not, callers get
  // null and descend the node tree instead.
  index->CheckHandedOut();
  return index->Ready() ? index : nullptr;
}

// Length of the first three entries of a row, that is, the scale the matrix gives that axis; used
// to test for uniform scale.
float RowLength(const D3DXMATRIX& m, int row) {
  const D3DXVECTOR3 v(m.m[row][0], m.m[row][1], m.m[row][2]);
  return D3DXVec3Length(&v);
}

}  // namespace

// Registers the channel with the plugin frame under its display name and the collision object
// type.
CORVANE_PLUGIN_ENTRY(Kv_DX8_CollisionObject, "DX8 CollisionObject", type_guids::kCollisionObject,
                     type_guids::kCollisionObject, 0)

Kv_DX8_CollisionObject::Kv_DX8_CollisionObject() {
  SetChannelName("DX8 CollisionObject");
  SetChildCreationCount(0);
  // Declares the single Objects child slot for a DX8 3D Object; LinkedObject reads it back as
  // child 0.
  SetChildCreateType(
      MakeChildCreation("DX8 3D Object", type_guids::k3DObject, 0, false, 1, "Objects"), 0);
  // The defaults are the member initialisers; then what the engine gives.
  if (engine) {
    directGraphics = static_cast<DirectGraphics*>(
        engine->GetInterfaceByGuid(MakeGuid(type_guids::kDirectGraphics), 0));
    // Construction still completes without graphics; only DrawLine uses the pointer, and it checks
    // for null.
    if (!directGraphics) engine->errorMessage("Couldn't initialize Direct Graphics !");
  }
}

// Release is virtual, but called from the destructor it runs this class's version.
Kv_DX8_CollisionObject::~Kv_DX8_CollisionObject() { Release(); }

Kv_DX8_CollisionObject::Kv_DX8_CollisionObject(const Kv_DX8_CollisionObject& other)
    : Hx_Channel(other) {
  // Members not named in the initialiser list are default-initialised, so root is null and
  // validTree false; the copy builds its own tree at its first query.
  CopySettingsFrom(other);
}

Kv_DX8_CollisionObject& Kv_DX8_CollisionObject::operator=(const Kv_DX8_CollisionObject& other) {
  if (this == &other) return *this;
  // Frees this channel's own tree and records before the base assignment; the kept inverse stays,
  // and it is still matched against the matrix bits before use.
  Release();
  Hx_Channel::operator=(other);
  CopySettingsFrom(other);
  return *this;
}

// validTree is not copied; after Release or construction it is false, so the next query rebuilds.
// The graphics pointer is shared, not owned.
void Kv_DX8_CollisionObject::CopySettingsFrom(const Kv_DX8_CollisionObject& other) {
  usePolygonCulling = other.usePolygonCulling;
  treeDepth = other.treeDepth;
  treePolyLeafCount = other.treePolyLeafCount;
  creationTime = other.creationTime;
  treeMemorySize = other.treeMemorySize;
  treeNodeCount = other.treeNodeCount;
  averageLeafPolyCount = other.averageLeafPolyCount;
  checkObjectUpdate = other.checkObjectUpdate;
  planeSide = other.planeSide;
  referencePoint = other.referencePoint;
  directGraphics = other.directGraphics;
}

Object3DView* Kv_DX8_CollisionObject::LinkedObject() const {
  // Child 0 is cast to the 3D object view without a type check.
  return static_cast<Object3DView*>(GetChild(0));
}

void Kv_DX8_CollisionObject::CallChannel() {}

bool Kv_DX8_CollisionObject::SaveChannel(HxFileSaver& saver) {
  if (!Hx_Channel::SaveChannel(saver)) return false;
  // Stored as a single byte.
  const std::uint8_t check = checkObjectUpdate ? 1 : 0;
  // The tags are written in this order; && stops at the first failed write and reports false.
  return tagged_blocks::SaveValue(saver, "COTD", treeDepth) &&
         tagged_blocks::SaveValue(saver, "COLC", treePolyLeafCount) &&
         tagged_blocks::SaveValue(saver, "COOU", check);
}

bool Kv_DX8_CollisionObject::LoadChannel(HxFileLoader& loader, Hx_ChannelGroup* group) {
  if (!Hx_Channel::LoadChannel(loader, group)) return false;
  // Straight into the members, without the setters' limits; the build bounds what it uses.
  tagged_blocks::LoadValue(loader, "COTD", treeDepth);
  tagged_blocks::LoadValue(loader, "COLC", treePolyLeafCount);
  tagged_blocks::LoadValue(loader, "COOU", checkObjectUpdate);
  // Returns true whatever the three tag reads report.
  return true;
}

void Kv_DX8_CollisionObject::Release() {
  // Deleting the root frees the nodes it owns.
  delete root;
  root = nullptr;
  // The records are owned through the list and are freed one by one before the list drops its
  // pointers.
  for (int i = 0; i < polygons.GetItemCount(); ++i)
    delete static_cast<PolygonInfoItem*>(polygons.GetItem(i));
  polygons.ReleaseItems();
  validTree = false;
}

bool Kv_DX8_CollisionObject::BuildBSPTree() {
  // Timing starts before Release, so creationTime covers freeing the old tree, collecting polygons
  // and building.
  const DWORD start = GetTickCount();
  Release();
  D3DXVECTOR3 boxMin(0, 0, 0), boxMax(0, 0, 0);
  // The box starts at the origin and is only widened, so the root box always contains the origin.
  if (!BuildPolygonList(&boxMin, &boxMax)) return false;

  // Flat array of record pointers in polygon-number order, so entry i is polygon i.
  std::vector<PolygonInfoItem*> items(static_cast<std::size_t>(polygons.GetItemCount()));
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i] = static_cast<PolygonInfoItem*>(polygons.GetItem(static_cast<int>(i)));
  ChannelOps ops{*this};
  TreeBuildStats stats;
  // On null the polygon list stays filled but validTree stays false, so the next query that
  // updates the tree tries again.
  root = BuildTreeOver(ops, items.data(), static_cast<int>(items.size()), boxMin, boxMax, stats);
  if (!root) return false;
  // Finish is given the same records, in the same order, as the build.
  ops.index->Finish(items.data(), static_cast<int>(items.size()));

  validTree = true;
  treeMemorySize = stats.memorySize;
  treeNodeCount = stats.nodeCount;
  // Integer division: for example, 100 leaf entries over 30 nodes gives 3.
  averageLeafPolyCount = stats.leafEntrySum / stats.nodeCount;
  // Unsigned subtraction stays right across a wrap of the tick counter: a start of 0xFFFFFFF0 and
  // an end of 0x10 give 32.
  creationTime = static_cast<std::int32_t>(GetTickCount() - start);
  return true;
}

float Kv_DX8_CollisionObject::GetRayCollisionWithNode(D3DXVECTOR3* origin, D3DXVECTOR3* dir,
                                                      float length, BSPTree* node,
                                                      float& hitDistance, D3DXVECTOR3* hitPoint,
                                                      D3DXVECTOR3* hitNormal, bool closest) {
  ChannelOps ops{*this};
  // Each call makes a fresh ChannelOps over this channel.
  return RayCollisionWithNode(ops, origin, dir, length, node, hitDistance, hitPoint, hitNormal,
                              closest);
}

float Kv_DX8_CollisionObject::GetRayCollision(D3DXVECTOR3 origin, D3DXVECTOR3 dir,
                                              D3DXVECTOR3* hitPoint, D3DXVECTOR3* hitNormal,
                                              bool closest) {
  // The end is transformed separately from the origin, so a scaled world gives localDir its true
  // object-space length.
  const D3DXVECTOR3 end = origin + dir;
  float hitDistance = -1;
  Object3DView* object = LinkedObject();
  // -1 is the no-hit answer throughout; hitDistance starts at -1, as GetRayCollisionWithNode
  // expects.
  if (!object || !IsFinite(origin) || !IsFinite(end)) return -1;
  D3DXMATRIX world = object->GetWorldMatrix();
  D3DXMATRIX inverse;
  if (!InverseWorld(world, inverse)) return -1;
  D3DXVECTOR3 localOrigin, localEnd;
  D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
  D3DXVec3TransformCoord(&localEnd, &end, &inverse);
  D3DXVECTOR3 localDir = localEnd - localOrigin;

  // May rebuild and replace root, so root is read only after this call.
  UpdateCollisionTree();
  if (!root) return -1;
  // Found into locals: a hit that stops being finite in world space is no hit, and then the
  // outputs stay untouched.
  D3DXVECTOR3 point, normal;
  D3DXVECTOR3* const pointOut = hitPoint ? &point : nullptr;
  D3DXVECTOR3* const normalOut = hitNormal ? &normal : nullptr;
  const float length = D3DXVec3Length(&localDir);
  // With culling on, the index is skipped in favour of the virtual descent. Otherwise the node
  // descent runs whenever Ray returns false.
  const TreeIndex* index = usePolygonCulling ? nullptr : OwnIndex(*this);
  if (!index || !index->Ray(localOrigin, localDir, length, closest, polygons, hitDistance, pointOut,
                            normalOut))
    GetRayCollisionWithNode(&localOrigin, &localDir, length, root, hitDistance, pointOut, normalOut,
                            closest);
  // Exact comparison with the sentinel, which stays untouched when nothing is hit.
  if (hitDistance == -1.0f) return -1;
  // The normal is carried as a direction, without translation, and is not renormalised.
  if (hitPoint) D3DXVec3TransformCoord(&point, &point, &world);
  if (hitNormal) D3DXVec3TransformNormal(&normal, &normal, &world);
  // Only with both outputs is the distance remeasured in world space. For example, a world scaled
  // by 2 turns an object-space hit at 3 into 6; otherwise the object-space value is returned.
  if (hitPoint && hitNormal) {
    const D3DXVECTOR3 span = point - origin;
    hitDistance = D3DXVec3Length(&span);
  }
  // Checked after the transform, because a hit that is finite in object space can overflow in
  // world space.
  if (!std::isfinite(hitDistance) || (hitPoint && !IsFinite(point)) ||
      (hitNormal && !IsFinite(normal)))
    return -1;
  if (hitPoint) *hitPoint = point;
  if (hitNormal) *hitNormal = normal;
  return hitDistance;
}

int Kv_DX8_CollisionObject::GetPlaneCollisionWithNode(D3DXPLANE* plane, BSPTree* node) {
  if (!plane || !IsFinite(*plane)) return 0;
  ChannelOps ops{*this};
  return PlaneCollisionWithNode(ops, plane, node);
}

int Kv_DX8_CollisionObject::GetPlaneCollision(D3DXVECTOR3* p0, D3DXVECTOR3* p1,
                                              D3DXVECTOR3* p2) {
  // Runs before the input checks, unlike in the ray query, so a rebuild can happen even when the
  // points are rejected.
  UpdateCollisionTree();
  Object3DView* object = LinkedObject();
  if (!root || !p0 || !p1 || !p2 || !object) return 0;
  if (!IsFinite(*p0) || !IsFinite(*p1) || !IsFinite(*p2)) return 0;
  const D3DXMATRIX world = object->GetWorldMatrix();
  D3DXMATRIX inverse;
  if (!InverseWorld(world, inverse)) return 0;
  // Overwrites the caller's points in place.
  D3DXVec3TransformCoord(p0, p0, &inverse);
  D3DXVec3TransformCoord(p1, p1, &inverse);
  D3DXVec3TransformCoord(p2, p2, &inverse);
  D3DXPLANE plane;
  D3DXPlaneFromPoints(&plane, p0, p1, p2);
  if (!IsFinite(plane)) return 0;
  // The reference point is used untransformed, as an object-space point. A sign of 0 means it lies
  // on the plane, and the query then answers 0 either way.
  const float s = D3DXPlaneDotCoord(&plane, &referencePoint);
  planeSide = s > 0 ? 1 : (s < 0 ? -1 : 0);
  // planeSide must be stored before the descent, which reads it through ChannelOps::PlaneSide.
  return GetPlaneCollisionWithNode(&plane, root) != 0 ? planeSide : 0;
}

bool Kv_DX8_CollisionObject::InverseWorld(const D3DXMATRIX& world, D3DXMATRIX& inverse) {
  KeptInverse& kept = keptInverse_;
  // memcmp compares bits, so +0 against -0, or different NaN patterns, count as a new matrix and
  // are inverted afresh.
  if (!kept.held || std::memcmp(&kept.world, &world, sizeof world) != 0) {
    kept.world = world;
    // A singular matrix is remembered too, so repeated queries with it fail without inverting it
    // again.
    kept.invertible = D3DXMatrixInverse(&kept.inverse, nullptr, &world) != nullptr;
    kept.held = true;
  }
  if (kept.invertible) inverse = kept.inverse;
  return kept.invertible;
}

bool Kv_DX8_CollisionObject::LinePieceAABB(D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax,
                                           D3DXVECTOR3* origin, D3DXVECTOR3* dir,
                                           float length) {
  // Dereferences all four pointers.
  return ::LinePieceAABB(*boxMin, *boxMax, *origin, *dir, length);
}

bool Kv_DX8_CollisionObject::GetIfSphereCollision(D3DXVECTOR3 center, float radius) {
  UpdateCollisionTree();
  Object3DView* object = LinkedObject();
  if (!root || !object || !IsFinite(center) || !std::isfinite(radius)) return false;
  D3DXMATRIX world = object->GetWorldMatrix();
  D3DXMATRIX inverse;
  if (!InverseWorld(world, inverse)) return false;
  // The row lengths are the axis scales. For example, lengths 2, 2 and 2.00005 count as uniform;
  // 2, 2 and 3 do not.
  const double sx = RowLength(world, 0), sy = RowLength(world, 1), sz = RowLength(world, 2);
  if (std::fabs(sx - sy) < 0.0001 && std::fabs(sx - sz) < 0.0001) {
    D3DXVECTOR3 localCenter;
    D3DXVec3TransformCoord(&localCenter, &center, &inverse);
    // Under a uniform scale s the inverse's rows have length 1/s, so a radius of 4 under scale 2
    // becomes 2 in object space.
    const float localRadius = radius * RowLength(inverse, 0);
    const float radiusSquared = localRadius * localRadius;
    // The index is used here even with culling on; the finite checks reject what the node path's
    // entry would reject.
    if (const TreeIndex* index = OwnIndex(*this))
      if (IsFinite(localCenter) && std::isfinite(radiusSquared))
        return index->Sphere(localCenter, radiusSquared);
    return GetIfSphereCollisionWithNode(&localCenter, localRadius, radiusSquared, root);
  }
  // With a non-uniform scale the sphere stays in world space, and the descent carries boxes and
  // triangles through world instead.
  return GetIfSphereCollisionWithNodeWithMatrix(&center, radius, radius * radius, root, &world);
}

bool Kv_DX8_CollisionObject::GetIfSphereCollisionWithNode(D3DXVECTOR3* center, float radius,
                                                          float radiusSquared, BSPTree* node) {
  if (!center || !IsFinite(*center) || !std::isfinite(radiusSquared)) return false;
  ChannelOps ops{*this};
  return SphereCollisionWithNode(ops, center, radius, radiusSquared, node);
}

void Kv_DX8_CollisionObject::GetTransformedMinMaxBox(D3DXMATRIX* matrix, D3DXVECTOR3& boxMin,
                                                     D3DXVECTOR3& boxMax) {
  // Dereferences matrix.
  TransformedMinMaxBox(*matrix, boxMin, boxMax);
}

bool Kv_DX8_CollisionObject::GetIfSphereCollisionWithNodeWithMatrix(D3DXVECTOR3* center,
                                                                    float radius,
                                                                    float radiusSquared,
                                                                    BSPTree* node,
                                                                    D3DXMATRIX* matrix) {
  if (!center || !IsFinite(*center) || !std::isfinite(radiusSquared)) return false;
  ChannelOps ops{*this};
  return SphereCollisionWithNodeWithMatrix(ops, center, radius, radiusSquared, node, matrix);
}

float Kv_DX8_CollisionObject::SqrDistancePointPoly(D3DXVECTOR3 point, PolygonInfoItem* polygon) {
  return ::SqrDistancePointPoly(point, *polygon);
}

float Kv_DX8_CollisionObject::Square(float x) { return x * x; }

void Kv_DX8_CollisionObject::SetTreeDepth(int depth) {
  // Clamped to 1..16: 0 becomes 1, and 20 becomes 16.
  treeDepth = depth < kTreeDepthSettingMin
                  ? kTreeDepthSettingMin
                  : (depth > kTreeDepthSettingMax ? kTreeDepthSettingMax : depth);
}
int Kv_DX8_CollisionObject::GetTreeDepth() { return treeDepth; }
void Kv_DX8_CollisionObject::SetTreePolyLeafCount(int count) {
  // Zero and negative counts become 1; any positive count is kept as given.
  treePolyLeafCount = count <= 0 ? 1 : count;
}
int Kv_DX8_CollisionObject::GetTreePolyLeafCount() { return treePolyLeafCount; }
int Kv_DX8_CollisionObject::GetCreationTime() { return creationTime; }
int Kv_DX8_CollisionObject::GetTreeMemorySize() { return treeMemorySize; }
int Kv_DX8_CollisionObject::GetTreeNodeCount() { return treeNodeCount; }
// After an unlink the tree may still exist, but it is reported invalid.
bool Kv_DX8_CollisionObject::GetIfValidTree() { return validTree && LinkedObject(); }
int Kv_DX8_CollisionObject::GetAvarageLeafPolyCount() { return averageLeafPolyCount; }

D3DXMATRIX Kv_DX8_CollisionObject::GetObjectWorld() {
  if (Object3DView* object = LinkedObject()) return object->GetWorldMatrix();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  return identity;
}

void Kv_DX8_CollisionObject::AddBoxCollisionPolygonsToList(Hx_List* list, D3DXVECTOR3* boxMin,
                                                           D3DXVECTOR3* boxMax) {
  UpdateCollisionTree();
  // Rejected input returns before the query number moves.
  if (!root || !list || !boxMin || !boxMax || !IsFinite(*boxMin) || !IsFinite(*boxMax)) return;
  // Wraps instead of overflowing, and skips 0, which is what a never-set mark reads as.
  boxQueryNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(boxQueryNumber) + 1u);
  if (boxQueryNumber == 0) boxQueryNumber = 1;
  if (const TreeIndex* index = OwnIndex(*this))
    index->Box(*list, *boxMin, *boxMax, polygonMarks, boxQueryNumber);
  else
    AddBoxCollisionPolygonsToListFromNode(list, boxMin, boxMax, root);
}

void Kv_DX8_CollisionObject::AddBoxCollisionPolygonsToListFromNode(Hx_List* list,
                                                                   D3DXVECTOR3* boxMin,
                                                                   D3DXVECTOR3* boxMax,
                                                                   BSPTree* node) {
  // Does not advance boxQueryNumber; a direct subtree call lists against the current number.
  if (!boxMin || !boxMax || !IsFinite(*boxMin) || !IsFinite(*boxMax)) return;
  ChannelOps ops{*this};
  BoxCollisionFromNode(ops, list, boxMin, boxMax, node);
}

PolygonInfoItem* Kv_DX8_CollisionObject::GetPolygonInfoItem(unsigned long index) {
  // Requires a linked object even though the records live in this channel.
  if (!LinkedObject() || index >= static_cast<unsigned long>(polygons.GetItemCount()))
    return nullptr;
  auto* item = static_cast<PolygonInfoItem*>(polygons.GetItem(static_cast<int>(index)));
  // The caller may edit the record: the index compares it with its copy before it answers.
  if (TreeIndex* tree = IndexOf(*this); tree && item) tree->NoteHandedOut(index, item);
  return item;
}

D3DXVECTOR3 Kv_DX8_CollisionObject::GetMinBoxFirstNode() {
  UpdateCollisionTree();
  // A failed rebuild leaves root null, which gives the zero vector.
  return root ? root->boxMin : D3DXVECTOR3(0, 0, 0);
}

D3DXVECTOR3 Kv_DX8_CollisionObject::GetMaxBoxFirstNode() {
  UpdateCollisionTree();
  return root ? root->boxMax : D3DXVECTOR3(0, 0, 0);
}

int Kv_DX8_CollisionObject::triBoxOverlap(float boxCenter[3], float boxHalfSize[3],
                                          float triVerts[3][3]) {
  // The plane test inside goes through the virtual planeBoxOverlap, so an override of operation 31
  // changes this test too.
  return TriBoxOverlapWith(boxCenter, boxHalfSize, triVerts,
                           [this](const float* normal, float d, const float* maxBox) {
                             return planeBoxOverlap(const_cast<float*>(normal), d,
                                                    const_cast<float*>(maxBox));
                           });
}

int Kv_DX8_CollisionObject::planeBoxOverlap(float normal[3], float d, float maxBox[3]) {
  return PlaneBoxOverlap(normal, d, maxBox);
}

void Kv_DX8_CollisionObject::SetUsePolygonCulling(bool cull) { usePolygonCulling = cull; }
bool Kv_DX8_CollisionObject::GetUsePolygonCulling() { return usePolygonCulling; }
bool Kv_DX8_CollisionObject::GetIfCheckObjectUpdate() { return checkObjectUpdate; }
void Kv_DX8_CollisionObject::SetIfCheckObjectUpdate(bool check) { checkObjectUpdate = check; }

void Kv_DX8_CollisionObject::UpdateCollisionTree() {
  // A tree read from an object since destroyed or unlinked must not answer, watched or not:
  // the build that follows fails and releases it.
  if (!LinkedObject()) validTree = false;
  if (checkObjectUpdate) {
    std::uint32_t stamp = 0;
    if (Object3DView* object = LinkedObject()) {
      for (int i = 0; i < object->GetSubObjectCount(); ++i) {
        auto* subObject = static_cast<SubObjectView*>(object->GetSubObject(i));
        if (!subObject || !subObject->GetIfEnabled()) continue;
        // Sums the mesh time stamps of each enabled subobject; the unsigned sum wraps instead of
        // overflowing.
        if (Hx_Channel* mesh = subObject->GetChild(0)) stamp += mesh->GetTimeStamp();
      }
    }
    // These are compared only while checking is on; any difference from geometryStamp marks the
    // tree stale.
    if (stamp != geometryStamp) validTree = false;
  }
  // A failed build leaves validTree false, so each later query tries again.
  if (!validTree) BuildBSPTree();
}

void Kv_DX8_CollisionObject::DrawLine(D3DXVECTOR3 from, D3DXVECTOR3 to) {
  Object3DView* object = LinkedObject();
  if (!object) return;
  const D3DXMATRIX world = object->GetWorldMatrix();
  // Position then one texture coordinate pair: D3DFVF_XYZ | D3DFVF_TEX1, 20 bytes a vertex.
  struct LineVertex {
    float x, y, z, u, v;
  };
  static_assert(sizeof(LineVertex) == 20);
  const LineVertex vertices[2] = {{from.x, from.y, from.z, 0, 0}, {to.x, to.y, to.z, 1, 0}};
  const std::uint16_t indices[2] = {0, 1};
  // Checked after the vertices are filled in and before any device call.
  if (!directGraphics) return;
  IDirect3DDevice8* device = directGraphics->GetDevice();
  if (!device) return;
  // The world transform stays set on the device after the draw.
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX1);
  // Draws one line from two vertices, with 16-bit indices read straight from memory and the
  // 20-byte stride.
  device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 2, 1, indices, D3DFMT_INDEX16, vertices,
                                 sizeof(LineVertex));
}
