// Writes the seed corpora of the harnesses that read saved data (fuzz/corpus/): a small
// application of the three plug-ins with a media file embedded, and each channel's saved data
// alone. Run from the build tree: make_seeds <fuzz/corpus folder> <small media file to embed>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "collision_object/kv_dx8_collision_object.h"
#include "fast_collision_response/kv_dx8_fast_collision_response.h"
#include "frame/type_guids.h"
#include "host/file_saver.h"
#include "host/hx_engine.h"
#include "host/siblings/object3d/object3d.h"
#include "host/siblings/value_vector/vector_channel.h"
#include "media_texture/kv_dx8_media_texture.h"
#include "platform/d3d8/software_device.h"

static void Write(const std::filesystem::path& path, const std::string& prefix, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

int main(int argc, char** argv) {
  // Exits with 2 on wrong usage, with 1 on any other failure, and with 0 once every seed is
  // written.
  if (argc != 3) return std::fprintf(stderr, "usage: make_seeds <corpus folder> <media file>\n"), 2;
  const std::filesystem::path corpus = argv[1];
  struct Device {  // the media texture opens its file on a device; it outlives the engine
    SoftwareDevice* device = CreateSoftwareDevice();
    ~Device() { device->Release(); }
  } device;
  HxEngine engine;
  engine.GetDirectGraphics().SetDevice(device.device);
  auto* object = static_cast<Kv_DX8_3DObject*>(engine.CreateChannel(MakeGuid(type_guids::k3DObject)));
  auto* collision = engine.CreateChannel(MakeGuid(type_guids::kCollisionObject));
  auto* response = engine.CreateChannel(MakeGuid(type_guids::kFastCollisionResponse));
  auto* media = static_cast<Kv_DX8_MediaTexture*>(engine.CreateChannel(MakeGuid(type_guids::kMediaTexture)));
  // Any null here stops the program with 1 before anything is linked.
  if (!object || !collision || !response || !media) return std::fprintf(stderr, "a plug-in is missing\n"), 1;
  // Four corners make two triangles, (0,1,2) and (0,2,3); the fourth corner rises to y 1, so the
  // second triangle does not lie in the y = 0 plane.
  object->AddSubObject({{-4, 0, -4}, {-4, 0, 4}, {4, 0, 4}, {4, 1, -4}}, {0, 1, 2, 0, 2, 3}, kMeshTriangleList);
  engine.Link(collision, 0, object);
  // Link position 6 is the response's list slot, kCollisionObjects.
  engine.Link(response, 6, collision);
  // By the response_slots numbering, child 0 is the Movement Vector and child 2 is the Movement
  // Position, which starts at (0, 2, 0) above the mesh.
  static_cast<Kv_VectorChannel*>(response->GetChild(0))->SetVector({0.1f, -0.2f, 0});
  static_cast<Kv_VectorChannel*>(response->GetChild(2))->SetVector({0, 2, 0});
  std::string media_file = std::filesystem::absolute(argv[2]).string();
  if (!media->LoadTextureFromFile(media_file.data())) return std::fprintf(stderr, "cannot open %s\n", argv[2]), 1;
  // With this flag set, the media file is saved inside the channel data, so the seeds carry an
  // embedded file to extract.
  media->SetIncludeMediaFile(true);

  const char* names[] = {"collision_object", "fast_collision_response", "media_texture"};
  Hx_Channel* channels[] = {collision, response, media};
  for (int i = 0; i < 3; ++i) {
    HxFileSaver saver;
    if (!channels[i]->SaveChannel(saver)) return std::fprintf(stderr, "%s did not save\n", names[i]), 1;
    // The file_loader seeds are the saved data alone, with no prefix.
    Write(corpus / "file_loader" / names[i], "", saver.GetData());
    // The load_channel harness picks its channel by the first byte modulo 3, so prefix byte i
    // selects the collision object, the response and the media texture in the order of names.
    Write(corpus / "load_channel" / names[i], std::string(1, static_cast<char>(i)), saver.GetData());
  }
  const std::filesystem::path application = corpus / "application" / "three_plugins.cvapp";
  // Saves the whole application: the object, both links, the vector values set above and the
  // embedded media.
  if (!engine.SaveApplication(application.c_str())) return std::fprintf(stderr, "cannot save\n"), 1;
  return 0;
}
