#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "frame/plugin_frame.h"
#include "frame/tagged_blocks.h"
#include "frame/type_guids.h"
#include "host/hx_engine.h"
#include "host/plugin_library.h"

// The plug-ins allocate their channel with the nothrow operator new and everything else with
// the plain one; this test binary replaces both so that a test can make memory run out, and
// counts the blocks alive so that it can tell a leak.
namespace {
std::atomic<bool> memoryExhausted{false};
// Allocations still granted before memory runs out; negative: no limit.
std::atomic<long> allocationsLeft{-1};
std::atomic<long> liveBlocks{0};

void* Allocate(std::size_t size) {
  if (memoryExhausted) return nullptr;
  if (allocationsLeft >= 0 && allocationsLeft.fetch_sub(1) <= 0) {
    allocationsLeft = 0;
    return nullptr;
  }
  void* p = std::malloc(size ? size : 1);
  if (p) ++liveBlocks;
  return p;
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Out of line, so that the compiler does not pair an inlined free with operator new.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (!p) return;
  --liveBlocks;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

TEST(ChildCreationRecord, StartsFromTheFixedValues) {
  const ChildCreation slot = MakeChildCreation("DX8 3D Object", type_guids::k3DObject, 0, false, 1, "Objects");
  EXPECT_STREQ(slot.childType.name, "DX8 3D Object");
  EXPECT_EQ(slot.childType.typeGuid, MakeGuid(type_guids::k3DObject));
  EXPECT_EQ(slot.childType.baseTypeGuid, kChildBaseTypeGuid);
  const auto* base = reinterpret_cast<const std::uint8_t*>(&slot.childType.baseTypeGuid);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(base[i], 0x11);
  EXPECT_EQ(slot.childType.typeValue1, 1);
  EXPECT_EQ(slot.childType.typeValue2, 50);
  EXPECT_EQ(slot.childType.typeFlag, 1);
  EXPECT_EQ(slot.childType.typeValue3, 0);
  EXPECT_EQ(slot.childType.typeFlag2, 0);
  EXPECT_EQ(slot.childIndex, 0);
  EXPECT_EQ(slot.extra1, 0);
  EXPECT_EQ(slot.autoCreate, 0);
  EXPECT_STREQ(slot.label, "Objects");
  EXPECT_EQ(slot.extraGuid, GUID_NULL);
  EXPECT_EQ(slot.extra2, 0);
  EXPECT_EQ(slot.extra3, 1);
}

TEST(TaggedBlocks, ABlockOfTheWrongWidthIsSkippedAndTheSettingKept) {
  HxFileSaver saver;
  const std::uint64_t wide = 0x1122334455667788ull;
  const std::int32_t next = 9;
  const std::uint8_t notABool = 5;
  ASSERT_TRUE(saver.SaveTag("WIDE") && tagged_blocks::SaveBlock(saver, &wide, 8) &&
              tagged_blocks::SaveBlock(saver, &next, 4));
  ASSERT_TRUE(saver.SaveTag("BOOL") && tagged_blocks::SaveBlock(saver, &notABool, 1));
  HxFileLoader loader(saver.GetData());

  std::int32_t setting = 3, second = 0;
  ASSERT_TRUE(loader.GetInfoIfTag("WIDE"));
  EXPECT_FALSE(tagged_blocks::LoadNextValue(loader, setting));
  EXPECT_EQ(setting, 3);
  EXPECT_TRUE(tagged_blocks::LoadNextValue(loader, second));  // the next block is still read
  EXPECT_EQ(second, 9);

  bool flag = false;
  EXPECT_TRUE(tagged_blocks::LoadValue(loader, "BOOL", flag));
  EXPECT_TRUE(flag);
  std::int32_t absent = 4;
  EXPECT_FALSE(tagged_blocks::LoadValue(loader, "NONE", absent));
  EXPECT_EQ(absent, 4);
}

// Every plug-in of this system, and a sibling's for comparison.
struct PluginCase {
  const char* guid;
  const char* name;
  const char* className;
};

class PluginEntry : public testing::TestWithParam<PluginCase> {
 protected:
  void SetUp() override {
    engine.errorMessage.SetEcho(false);
    std::string error;
    library = PluginLibrary::Load(engine.GetPluginFolder(), MakeGuid(GetParam().guid), &error);
    ASSERT_TRUE(library) << error;
  }
  HxEngine engine;
  std::unique_ptr<PluginLibrary> library;
};

TEST_P(PluginEntry, GetTypeAlwaysReturnsTheSameRecord) {
  ChannelType* first = library->GetType();
  ChannelType copy = *first;
  ChannelType* second = library->GetType();
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::memcmp(&copy, second, sizeof copy), 0);
  EXPECT_STREQ(second->name, GetParam().name);
  EXPECT_EQ(second->typeGuid, MakeGuid(GetParam().guid));
}

TEST_P(PluginEntry, InitDLLWithoutMemoryReturnsNullAndConstructsNothing) {
  const DWORD before = HxEngine::NextTimeStamp();
  memoryExhausted = true;
  Hx_Channel* channel = library->InitDLL();
  memoryExhausted = false;
  EXPECT_EQ(channel, nullptr);
  // A constructed channel would have taken a time stamp.
  EXPECT_EQ(HxEngine::NextTimeStamp(), before + 1);
  channel = library->InitDLL();
  ASSERT_NE(channel, nullptr);
  delete channel;
}

// Memory runs out at each allocation of a construction in turn, the companion object made and
// the channel's own parts not yet: every failed construction returns null and frees all it had.
TEST_P(PluginEntry, InitDLLRunningOutOfMemoryPartWayLeaksNothing) {
  delete library->InitDLL();  // loads what the engine keeps for good (libraries, type records)
  engine.errorMessage("warm-up");  // and the sink's storage for the one message a failure sends
  engine.errorMessage.Clear();
  bool made = false;
  for (long granted = 0; granted < 1000 && !made; ++granted) {
    const long before = liveBlocks;
    allocationsLeft = granted;
    Hx_Channel* channel = library->InitDLL();
    allocationsLeft = -1;
    made = channel != nullptr;
    delete channel;
    engine.errorMessage.Clear();
    ASSERT_EQ(liveBlocks, before) << "after " << granted << " allocations granted";
  }
  EXPECT_TRUE(made);
}

// A library exports its channel class whole and its two entry points, nothing of the code it
// is built from: what else leaves it could clash with another library's copy.
TEST_P(PluginEntry, ExportsOnlyItsClassAndEntryPoints) {
  const std::string path = engine.GetPluginFolder() + "/" + GetParam().guid + ".so";
  FILE* pipe = popen(("nm -D --defined-only -C '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const std::string className = GetParam().className;
  const std::string allowed[] = {"GetType", "InitDLL", className + "::", "vtable for " + className,
                                 "typeinfo for " + className, "typeinfo name for " + className};
  int exported = 0;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    // "<address> <kind> <name>"
    std::string name = line;
    name.erase(name.find_last_not_of("\r\n") + 1);
    const std::size_t kind = name.find(' ');
    if (kind == std::string::npos || kind + 3 > name.size()) continue;
    // The standard library's inline code, where a build does not inline it (weak symbols) and
    // its templates' static locals (unique symbols), keeps the library's default visibility so
    // that every library shares one copy: it is not the plug-in's own code.
    const char symbolKind = name[kind + 1];
    name = name.substr(kind + 3);
    if (symbolKind == 'W' || symbolKind == 'V' || symbolKind == 'u') {
      const std::string qualified = name.substr(0, name.find('('));  // a return type may lead
      const std::size_t inStd = qualified.find("std::");
      if (inStd != std::string::npos && qualified.find_first_of(":<", 0) == inStd + 3) continue;
    }
    bool known = false;
    for (const std::string& prefix : allowed) known = known || name.rfind(prefix, 0) == 0;
    EXPECT_TRUE(known) << name;
    ++exported;
  }
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_GT(exported, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, PluginEntry,
    testing::Values(
        PluginCase{type_guids::kValue, "Value", "Kv_ValueChannel"},
        PluginCase{type_guids::kCollisionObject, "DX8 CollisionObject", "Kv_DX8_CollisionObject"},
        PluginCase{type_guids::kFastCollisionResponse, "DX8 FastCollisionResponse",
                   "Kv_DX8_FastCollisionResponse"},
        PluginCase{type_guids::kMediaTexture, "DX8 MediaTexture", "Kv_DX8_MediaTexture"}),
    [](const testing::TestParamInfo<PluginCase>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(HxChannelBase, SaveFailsWhenTheSaverFails) {
  HxEngine engine;
  Hx_Channel channel;
  HxFileSaver saver;
  saver.SetByteLimit(3);
  EXPECT_FALSE(channel.SaveChannel(saver));
  HxFileLoader corrupt(std::vector<std::uint8_t>{'Q'});
  EXPECT_FALSE(channel.LoadChannel(corrupt, nullptr));
}
