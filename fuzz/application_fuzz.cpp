// A whole application file loaded into a fresh host that has the three plug-ins (and their
// siblings) at hand; when it loads, one frame of every fast collision response and one
// segment query of every collision object. The media texture may extract an embedded file
// into <application directory>/cache/movies and nowhere else. Frames go through the channels'
// own operations, not RunFrame.
#include "collision_object/kv_dx8_collision_object.h"
#include "fast_collision_response/kv_dx8_fast_collision_response.h"
#include "frame/type_guids.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/headless_engine.h"
#include "fuzz/keep_plugins_loaded.h"
#include "host/hx_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::KeepPluginsLoaded();
  const std::filesystem::path file = fuzz::WriteScratchFile("input.cvapp", data, size);
  const std::filesystem::path application = fuzz::ScratchFolder() / "application";
  std::filesystem::create_directories(application);
  {
    HxEngine engine({}, application.string());
    fuzz::MakeHeadless(engine);
    if (engine.LoadApplication(file.c_str())) {
      engine.BeginFrame();
      for (Hx_Channel* channel : engine.GetChannels()) {
        const GUID type = channel->GetChannelType().typeGuid;
        if (type == MakeGuid(type_guids::kFastCollisionResponse))
          static_cast<Kv_DX8_FastCollisionResponse*>(channel)->GetVector();
        else if (type == MakeGuid(type_guids::kCollisionObject))
          static_cast<Kv_DX8_CollisionObject*>(channel)->GetRayCollision({0, 10, 0}, {0, -20, 0}, nullptr,
                                                                         nullptr, true);
      }
    }
  }
  fuzz::CheckWritesStayedIn({application / "cache" / "movies"}, {file});
  return 0;
}
