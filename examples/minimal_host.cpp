// The smallest host of the three plug-ins: a floor, a collision object over it and a fast
// collision response whose ellipsoid falls onto it; one segment query; the application saved
// and loaded into a fresh host. Run with a folder for the saved file (default: the working one).
#include <cmath>
#include <cstdio>
#include <string>

#include "collision_object/kv_dx8_collision_object.h"
#include "fast_collision_response/kv_dx8_fast_collision_response.h"
#include "frame/type_guids.h"
#include "host/hx_engine.h"
#include "host/siblings/object3d/object3d.h"
#include "host/siblings/value/value_channel.h"
#include "host/siblings/value_vector/vector_channel.h"

static int Fail(const char* what) {
  std::fprintf(stderr, "minimal_host: %s\n", what);
  return 1;
}

int main(int argc, char** argv) {
  const std::string file = std::string(argc > 1 ? argv[1] : ".") + "/minimal.cvapp";
  HxEngine engine;  // plug-ins from the default folder, next to the installed host library
  for (const char* type : {type_guids::kCollisionObject, type_guids::kFastCollisionResponse,
                           type_guids::kMediaTexture}) {
    const ChannelType* record = engine.FindChannelType(MakeGuid(type));
    if (!record) return Fail("a plug-in is missing");
    std::printf("loaded \"%s\" from %s\n", record->name, engine.GetPluginFolder().c_str());
  }

  // A 20 x 20 floor at height 0, two triangles facing up.
  auto* floor = static_cast<Kv_DX8_3DObject*>(engine.CreateChannel(MakeGuid(type_guids::k3DObject)));
  auto* collision = static_cast<Kv_DX8_CollisionObject*>(
      engine.CreateChannel(MakeGuid(type_guids::kCollisionObject)));
  auto* response = static_cast<Kv_DX8_FastCollisionResponse*>(
      engine.CreateChannel(MakeGuid(type_guids::kFastCollisionResponse)));
  if (!floor || !collision || !response) return Fail("cannot create the channels");
  floor->AddSubObject({{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}}, {0, 1, 2, 0, 2, 3},
                      kMeshTriangleList);
  // Collision object slot 0 takes the 3D object; the response's slot 6 lists collision objects.
  if (!engine.Link(collision, 0, floor) || !engine.Link(response, 6, collision))
    return Fail("the host refused a link");

  // The response's auto-created children: 0 movement, 1 radii, 2 position, 3 friction.
  auto vector = [](Hx_Channel* r, int child) { return static_cast<Kv_VectorChannel*>(r->GetChild(child)); };
  vector(response, 0)->SetVector({0, -0.25f, 0});
  vector(response, 1)->SetVector({0.5f, 1, 0.5f});
  vector(response, 2)->SetVector({0, 3, 0});
  static_cast<Kv_ValueChannel*>(response->GetChild(3))->SetValue(0.5f);

  // Frames until the ellipsoid stops: it rests with its centre one radius above the floor.
  // The first frame only takes the position set above as a teleport.
  float height = 3;
  int frame = 0;
  for (float last = -1; frame < 200 && (frame < 2 || std::fabs(height - last) > 1e-4f); ++frame) {
    last = height;
    engine.BeginFrame();
    height = response->GetVector().y;
  }
  std::printf("rests at height %.3f after %d frames\n", height, frame);
  if (std::fabs(height - 1) > 0.01f) return Fail("the ellipsoid did not come to rest on the floor");

  D3DXVECTOR3 hit, normal;
  const float distance = collision->GetRayCollision({2, 5, 3}, {0, -10, 0}, &hit, &normal, true);
  std::printf("segment down from (2, 5, 3) meets the floor at distance %.3f\n", distance);
  if (std::fabs(distance - 5) > 1e-3f) return Fail("the segment query missed the floor");

  if (!engine.SaveApplication(file.c_str())) return Fail("cannot save the application");
  HxEngine fresh;
  if (!fresh.LoadApplication(file.c_str())) return Fail("cannot load the application");
  std::printf("saved %zu channels to %s, loaded %zu into a fresh host\n", engine.GetChannels().size(),
              file.c_str(), fresh.GetChannels().size());
  return fresh.GetChannels().size() == engine.GetChannels().size() ? 0 : Fail("channels were lost");
}
