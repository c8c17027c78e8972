#pragma once
// The collision object's DrawLine, which is exported but not virtual: the demo links no
// plug-in, so it takes the function from the loaded library by its exported name, as a
// host importing a class member would.

#include "collision_object/kv_dx8_collision_object.h"

class DebugLines {
 public:
  // pluginFolder: where the engine loaded the collision object's library from.
  explicit DebugLines(const std::string& pluginFolder);
  ~DebugLines();
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  bool Available() const { return drawLine_ != nullptr; }
  // object->DrawLine(from, to); nothing when not available.
  void Draw(Kv_DX8_CollisionObject* object, D3DXVECTOR3 from, D3DXVECTOR3 to) const;

 private:
  void* library_ = nullptr;
  void (*drawLine_)(Kv_DX8_CollisionObject*, D3DXVECTOR3, D3DXVECTOR3) = nullptr;
};
