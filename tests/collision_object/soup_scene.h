#pragma once
// A triangle soup held by a "DX8 3D Object" with the identity world matrix, and a collision
// object linked to it: tests and benchmarks run the tree through the channel itself. Channel is
// the collision object's class or a class derived from it; the scene makes and owns it.

#include <cstdint>
#include <memory>
#include <vector>

#include "collision_object/kv_dx8_collision_object.h"
#include "frame/type_guids.h"
#include "host/hx_engine.h"
#include "host/hx_list.h"
#include "host/siblings/object3d/object3d.h"

namespace collision_scene {

template <class Channel = Kv_DX8_CollisionObject>
class SoupScene {
 public:
  SoupScene() {
    engine.errorMessage.SetEcho(false);
    object = static_cast<Kv_DX8_3DObject*>(engine.CreateChannel(MakeGuid(type_guids::k3DObject)));
    collision = std::make_unique<Channel>();  // made while the engine is current
    collision->AttachChild(0, object);
  }
  SoupScene(const SoupScene&) = delete;
  SoupScene& operator=(const SoupScene&) = delete;

  void AddTriangle(const D3DXVECTOR3& v0, const D3DXVECTOR3& v1, const D3DXVECTOR3& v2) {
    for (const D3DXVECTOR3* v : {&v0, &v1, &v2}) {
      indices_.push_back(static_cast<std::int32_t>(vertices_.size()));
      vertices_.push_back(*v);
    }
  }
  template <class Index>
  void SetMesh(const std::vector<D3DXVECTOR3>& vertices, const std::vector<Index>& indices) {
    vertices_ = vertices;
    indices_.assign(indices.begin(), indices.end());
  }
  // Hands the triangles to the 3D object as one mesh and rebuilds the tree.
  bool Build() {
    object->RemoveSubObjects();
    object->AddSubObject(vertices_, indices_, kMeshTriangleList);
    return collision->BuildBSPTree();
  }

  float Ray(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, D3DXVECTOR3* point,
            D3DXVECTOR3* normal, bool closest) {
    return collision->GetRayCollision(origin, dir, point, normal, closest);
  }
  // The numbers the box query appends, in its order.
  void Box(std::vector<int>& out, D3DXVECTOR3 lo, D3DXVECTOR3 hi) {
    list_.ReleaseItems();
    collision->AddBoxCollisionPolygonsToList(&list_, &lo, &hi);
    for (int i = 0; i < list_.GetItemCount(); ++i)
      out.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(list_.GetItem(i))));
  }
  bool Sphere(const D3DXVECTOR3& center, float radius) {
    return collision->GetIfSphereCollision(center, radius);
  }
  std::vector<PolygonInfoItem*> Polygons() const {
    std::vector<PolygonInfoItem*> out;
    for (int i = 0; i < collision->polygons.GetItemCount(); ++i)
      out.push_back(static_cast<PolygonInfoItem*>(collision->polygons.GetItem(i)));
    return out;
  }
  BSPTree* Root() const { return collision->root; }

  HxEngine engine;
  Kv_DX8_3DObject* object = nullptr;   // owned by the engine
  std::unique_ptr<Channel> collision;  // destroyed before the engine

 private:
  std::vector<D3DXVECTOR3> vertices_;
  std::vector<std::int32_t> indices_;
  Hx_List list_;
};

}  // namespace collision_scene
