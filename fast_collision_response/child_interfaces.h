#pragma once
// The virtual operations this channel calls on children whose classes live in other libraries,
// declared here by position so that the plug-in depends on the interface and not on those
// libraries' classes. Only the order matters: every position before the last one called is
// declared so that the calls land where the child's own virtual table has them. Never
// instantiated; a child is reached by casting the Hx_Channel the host gives.

#include "collision_object/polygon_info_item.h"
#include "host/hx_channel.h"
#include "host/hx_list.h"
#include "platform/d3dx/d3dx8_math.h"

// A "Value" child: a float read through position 12 and set through position 14.
class ValueChildInterface : public Hx_Channel {
 public:
  virtual float GetValue() = 0;            // 12
  virtual void ResetValue() = 0;           // 13
  virtual void SetValue(float value) = 0;  // 14
};

// A "DX8 CollisionObject" child, up to the last operation called (27, GetPolygonInfoItem).
class CollisionObjectChildInterface : public Hx_Channel {
 public:
  class Node;  // the object's tree node, never touched here

  virtual void Release() = 0;                                                        // 1
  virtual bool BuildBSPTree() = 0;                                                   // 2
  virtual bool BuildPolygonList(D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax) = 0;       // 3
  virtual float GetRayCollisionWithNode(D3DXVECTOR3*, D3DXVECTOR3*, float, Node*, float&,
                                        D3DXVECTOR3*, D3DXVECTOR3*, bool) = 0;       // 4
  virtual float GetRayCollision(D3DXVECTOR3, D3DXVECTOR3, D3DXVECTOR3*, D3DXVECTOR3*,
                                bool) = 0;                                           // 5
  virtual int GetPlaneCollisionWithNode(D3DXPLANE*, Node*) = 0;                      // 6
  virtual int GetPlaneCollision(D3DXVECTOR3*, D3DXVECTOR3*, D3DXVECTOR3*) = 0;       // 7
  virtual bool LinePieceAABB(D3DXVECTOR3*, D3DXVECTOR3*, D3DXVECTOR3*, D3DXVECTOR3*,
                             float) = 0;                                             // 8
  virtual bool GetIfSphereCollision(D3DXVECTOR3, float) = 0;                         // 9
  virtual bool GetIfSphereCollisionWithNode(D3DXVECTOR3*, float, float, Node*) = 0;  // 10
  virtual void GetTransformedMinMaxBox(D3DXMATRIX*, D3DXVECTOR3&, D3DXVECTOR3&) = 0;  // 11
  virtual bool GetIfSphereCollisionWithNodeWithMatrix(D3DXVECTOR3*, float, float, Node*,
                                                      D3DXMATRIX*) = 0;              // 12
  virtual float SqrDistancePointPoly(D3DXVECTOR3, PolygonInfoItem*) = 0;             // 13
  virtual float Square(float) = 0;                                                   // 14
  virtual void SetTreeDepth(int) = 0;                                                // 15
  virtual int GetTreeDepth() = 0;                                                    // 16
  virtual void SetTreePolyLeafCount(int) = 0;                                        // 17
  virtual int GetTreePolyLeafCount() = 0;                                            // 18
  virtual int GetCreationTime() = 0;                                                 // 19
  virtual int GetTreeMemorySize() = 0;                                               // 20
  virtual int GetTreeNodeCount() = 0;                                                // 21
  virtual bool GetIfValidTree() = 0;                                                 // 22
  virtual int GetAvarageLeafPolyCount() = 0;                                         // 23
  virtual D3DXMATRIX GetObjectWorld() = 0;                                           // 24
  virtual void AddBoxCollisionPolygonsToList(Hx_List* list, D3DXVECTOR3* boxMin,
                                             D3DXVECTOR3* boxMax) = 0;               // 25
  virtual void AddBoxCollisionPolygonsToListFromNode(Hx_List*, D3DXVECTOR3*, D3DXVECTOR3*,
                                                     Node*) = 0;                     // 26
  // The record stays the collision object's, valid until its next rebuild.
  virtual PolygonInfoItem* GetPolygonInfoItem(unsigned long index) = 0;              // 27
};
