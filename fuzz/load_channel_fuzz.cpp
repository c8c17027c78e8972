// One plug-in's LoadChannel alone on arbitrary saved data: the first byte picks the collision
// object, the fast collision response or the media texture, the rest is the channel's data.
// After loading, the channel answers as a host would ask it. The media texture may extract
// its embedded file into <application directory>/cache/movies and nowhere else.
#include "collision_object/kv_dx8_collision_object.h"
#include "fast_collision_response/kv_dx8_fast_collision_response.h"
#include "frame/type_guids.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/headless_engine.h"
#include "fuzz/keep_plugins_loaded.h"
#include "host/file_loader.h"
#include "host/hx_engine.h"
#include "media_texture/kv_dx8_media_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::KeepPluginsLoaded();
  if (size < 1) return 0;
  const char* types[] = {type_guids::kCollisionObject, type_guids::kFastCollisionResponse,
                         type_guids::kMediaTexture};
  const char* type = types[data[0] % 3];
  const std::filesystem::path application = fuzz::ScratchFolder() / "application";
  std::filesystem::create_directories(application);
  {
    HxEngine engine({}, application.string());
    fuzz::MakeHeadless(engine);
    Hx_Channel* channel = engine.CreateChannel(MakeGuid(type));
    if (!channel) std::abort();  // the plug-ins are part of the build
    HxFileLoader loader(data + 1, size - 1);
    if (channel->LoadChannel(loader, &engine.GetGroup())) {
      engine.BeginFrame();
      if (type == type_guids::kCollisionObject) {
        auto* collision = static_cast<Kv_DX8_CollisionObject*>(channel);
        collision->GetRayCollision({0, 10, 0}, {0, -20, 0}, nullptr, nullptr, true);
        collision->GetIfSphereCollision({0, 0, 0}, 1);
      } else if (type == type_guids::kFastCollisionResponse) {
        static_cast<Kv_DX8_FastCollisionResponse*>(channel)->GetVector();
      } else {
        auto* media = static_cast<Kv_DX8_MediaTexture*>(channel);
        media->GetFileName();
        media->GetTruncatedFileName();
      }
    }
  }
  fuzz::CheckWritesStayedIn({application / "cache" / "movies"}, {});
  return 0;
}
