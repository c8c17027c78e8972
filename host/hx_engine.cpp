/*
 * Runs the engine behind the engine object. It loads plug-in libraries by type GUID and caches one
 * per engine, makes channels through them, and keeps the engine's channels in creation order. It
 * also links channels through their declared slots, drives frames, and writes and reads
 * application files. A thread-local current engine is set around channel construction,
 * initialisation and deletion, so code running then sees its engine through Current(). Saving
 * writes every channel and then its links as indices into channels_. Loading checks the whole file
 * before making anything, then makes, links, initialises and finally loads each channel.
 */
#include "host/hx_engine.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "host/file_loader.h"
#include "host/file_saver.h"
#include "host/plugin_library.h"
#include "host/tagged_format.h"

namespace {

// Kept per thread, so engines on other threads are not seen. The constructor sets it, and the
// destructor restores the engine it replaced, but only while this engine is still the current one.
thread_local HxEngine* currentEngine = nullptr;

// Makes an engine the thread's current one while it constructs channels.
class ScopedCurrent {
 public:
  // Restores the previous engine on scope exit, so nested scopes unwind correctly, as when
  // CreateChannel calls MakeChannel and both set the current engine.
  explicit ScopedCurrent(HxEngine* engine) : previous_(currentEngine) { currentEngine = engine; }
  ~ScopedCurrent() { currentEngine = previous_; }

 private:
  HxEngine* previous_;
};

// Application files: "CVAPP001", then the channels (type GUID, data size, saved data), then
// the links (parent, link position, child), all counts and numbers 32-bit little-endian.
constexpr char kApplicationMagic[8] = {'C', 'V', 'A', 'P', 'P', '0', '0', '1'};

// Writes the 16 bytes in GUID field order, each field little-endian: Data1 as 4 bytes, Data2 and
// Data3 as 2 each, then Data4's 8 bytes as they are. Reader::Guid reads the same layout back.
void PutGuid(std::vector<std::uint8_t>& out, const GUID& g) {
  std::uint8_t bytes[16];
  tagged_format::PutU32(bytes, g.Data1);
  bytes[4] = static_cast<std::uint8_t>(g.Data2);
  bytes[5] = static_cast<std::uint8_t>(g.Data2 >> 8);
  bytes[6] = static_cast<std::uint8_t>(g.Data3);
  bytes[7] = static_cast<std::uint8_t>(g.Data3 >> 8);
  std::memcpy(bytes + 8, g.Data4, 8);
  out.insert(out.end(), bytes, bytes + 16);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t bytes[4];
  tagged_format::PutU32(bytes, v);
  out.insert(out.end(), bytes, bytes + 4);
}

// Reads an application file without ever reading past its end.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& data) : data_(data) {}
  // The remaining space is computed as data_.size() - at_, which cannot underflow because at_ only
  // advances after a successful size check.
  bool U32(std::uint32_t& v) {
    if (data_.size() - at_ < 4) return false;
    v = tagged_format::GetU32(&data_[at_]);
    at_ += 4;
    return true;
  }
  bool Guid(GUID& g) {
    if (data_.size() - at_ < 16) return false;
    const std::uint8_t* b = &data_[at_];
    g.Data1 = tagged_format::GetU32(b);
    g.Data2 = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
    g.Data3 = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
    std::memcpy(g.Data4, b + 8, 8);
    at_ += 16;
    return true;
  }
  // A size taken from the file that exceeds the remaining bytes fails before any pointer is handed
  // out. The pointer points into data_ and is valid only while that vector lives.
  bool Bytes(std::size_t size, const std::uint8_t*& out) {
    if (data_.size() - at_ < size) return false;
    out = data_.data() + at_;
    at_ += size;
    return true;
  }
  bool AtEnd() const { return at_ == data_.size(); }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t at_ = 0;
};

}  // namespace

// The engine is the thread's current one from construction on, and it remembers the engine it
// displaced.
HxEngine::HxEngine(std::string pluginFolder, std::string applicationDirectory)
    : pluginFolder_(pluginFolder.empty() ? DefaultPluginFolder() : std::move(pluginFolder)),
      applicationDirectory_(applicationDirectory.empty() ? std::filesystem::current_path().string()
                                                         : std::move(applicationDirectory)),
      previousCurrent_(currentEngine) {
  currentEngine = this;
  directGraphics_.engine = this;
}

// Channels are deleted newest first with this engine current, while the plug-in libraries that
// hold their code are still loaded. The libraries are unloaded only afterwards.
HxEngine::~HxEngine() {
  {
    ScopedCurrent current(this);
    while (!channels_.empty()) DestroyChannel(channels_.back());
  }
  plugins_.clear();
  if (currentEngine == this) currentEngine = previousCurrent_;
}

const char* HxEngine::GetApplicationDirectory() { return applicationDirectory_.c_str(); }

// The two int arguments are unused. The channel made here is not put in channels_ and gets no
// OneTimeInitialize. Its auto-created children, however, are made through CreateChannel and so
// belong to the engine.
DllInterface* HxEngine::CreateObjectByGuid(GUID type, int, int) {
  return MakeChannel(type, true);
}

DllInterface* HxEngine::GetInterfaceByGuid(GUID id, int) {
  if (id == kDirectGraphicsGuid && directGraphicsAvailable_) return &directGraphics_;
  return nullptr;
}

// The environment variable takes priority. Otherwise dladdr on one of this library's own functions
// gives the library's path, and "." is used when that lookup fails. The error_code overload makes
// a failed directory check answer false instead of throwing.
std::string HxEngine::DefaultPluginFolder() {
  if (const char* folder = std::getenv("CORVANE_PLUGIN_DIR"); folder && *folder) return folder;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&HxEngine::DefaultPluginFolder), &info) || !info.dli_fname)
    return ".";
  // An installed host keeps its plug-ins in a folder of their own below its library folder;
  // the build tree puts them beside the library.
  const std::filesystem::path libraryFolder = std::filesystem::path(info.dli_fname).parent_path();
  const std::filesystem::path installed = libraryFolder / "corvane" / "plugins";
  std::error_code error;
  if (std::filesystem::is_directory(installed, error)) return installed.string();
  return libraryFolder.string();
}

HxEngine* HxEngine::Current() { return currentEngine; }

// A single atomic counter is shared by every engine in the process. The first value returned is 1,
// and each call returns a different value until the counter wraps.
DWORD HxEngine::NextTimeStamp() {
  static std::atomic<DWORD> counter{0};
  return ++counter;
}

// Searches linearly under the mutex, so equal GUIDs get the same address. Entries are never
// removed.
const GUID* HxEngine::InternGuid(const GUID& guid) {
  static std::mutex mutex;
  static std::deque<GUID> guids;  // a deque never moves what it holds
  std::lock_guard lock(mutex);
  for (const GUID& g : guids)
    if (g == guid) return &g;
  guids.push_back(guid);
  return &guids.back();
}

// Only successful loads are cached. A missing plug-in is searched for again, and reported again,
// on every request.
PluginLibrary* HxEngine::LoadPlugin(const GUID& type) {
  const auto found = plugins_.find(type);
  if (found != plugins_.end()) return found->second.get();
  std::string error;
  auto library = PluginLibrary::Load(pluginFolder_, type, &error);
  if (!library) {
    errorMessage(error.c_str());
    return nullptr;
  }
  return plugins_.emplace(type, std::move(library)).first->second.get();
}

const ChannelType* HxEngine::FindChannelType(const GUID& type) {
  PluginLibrary* library = LoadPlugin(type);
  return library ? library->GetType() : nullptr;
}

// The steps run in order. The constructor runs with this engine current, and the type record and
// group are set before any child is made. Auto-created children are made in slot order, each
// through CreateChannel, so each is engine-owned and initialised before its parent. A child that
// cannot be made is skipped. Each dependency GUID then has its plug-in loaded, and a failure there
// only produces a message.
Hx_Channel* HxEngine::MakeChannel(const GUID& type, bool withChildren) {
  PluginLibrary* library = LoadPlugin(type);
  if (!library) return nullptr;
  ScopedCurrent current(this);
  Hx_Channel* channel = library->InitDLL();
  if (!channel) {
    errorMessage(("plug-in " + PluginLibrary::FileName(type) + " made no channel").c_str());
    return nullptr;
  }
  channel->SetChannelTypeRecord(*library->GetType());
  channel->SetChannelGroup(&group_);
  if (withChildren) {
    for (int position = 0; position < channel->GetChildSlotCount(); ++position) {
      const ChildCreation* slot = channel->GetChildCreateType(position);
      if (!slot || !slot->autoCreate) continue;
      Hx_Channel* child = CreateChannel(slot->childType.typeGuid);
      if (child) channel->AttachChild(position, child);
    }
  }
  Hx_List dependencies;
  channel->DoDependencyInit(&dependencies);
  for (int i = 0; i < dependencies.GetItemCount(); ++i)
    if (const auto* dependency = static_cast<const GUID*>(dependencies.GetItem(i)))
      LoadPlugin(*dependency);
  return channel;
}

// The channel is pushed after MakeChannel, so its auto-created children come before it. For
// example, a parent with one auto child gets child n, parent n+1, so RunFrame calls the child
// first and the destructor deletes the parent first.
Hx_Channel* HxEngine::CreateChannel(const GUID& type) {
  Hx_Channel* channel = MakeChannel(type, true);
  if (!channel) return nullptr;
  channels_.push_back(channel);
  ScopedCurrent current(this);
  channel->OneTimeInitialize();
  return channel;
}

bool HxEngine::Owns(const Hx_Channel* channel) const {
  return channel && std::find(channels_.begin(), channels_.end(), channel) != channels_.end();
}

// The slot accepts a child whose own GetChannelType answer matches the slot's child type either by
// type GUID or by base type GUID.
bool HxEngine::Link(Hx_Channel* parent, int linkPosition, Hx_Channel* child) {
  if (!Owns(parent) || !Owns(child)) {
    errorMessage("link refused: a channel does not belong to this engine");
    return false;
  }
  const ChildCreation* slot = parent->GetChildCreateType(linkPosition);
  if (!slot) {
    errorMessage(("link refused: " + std::string(parent->GetChannelName()) + " has no slot " +
                  std::to_string(linkPosition)).c_str());
    return false;
  }
  const ChannelType childType = child->GetChannelType();
  const GUID& wanted = slot->childType.typeGuid;
  if (!(childType.typeGuid == wanted) && !(childType.baseTypeGuid == wanted)) {
    errorMessage(("link refused: slot \"" + std::string(slot->label) + "\" takes " +
                  GuidToString(wanted) + ", not " + GuidToString(childType.typeGuid)).c_str());
    return false;
  }
  return parent->AttachChild(linkPosition, child);
}

// Pointers the engine does not hold are ignored. The channel leaves channels_ before every
// remaining channel unlinks it. Incrementing destroyedCount_ lets a running frame notice the
// deletion.
void HxEngine::DestroyChannel(Hx_Channel* channel) {
  const auto found = std::find(channels_.begin(), channels_.end(), channel);
  if (found == channels_.end()) return;
  channels_.erase(found);
  ++destroyedCount_;
  for (Hx_Channel* other : channels_) other->DetachChild(channel);
  ScopedCurrent current(this);
  delete channel;
}

// Works on a copy, so channels created during the frame wait for the next frame. The costlier Owns
// lookup runs only once some channel has been destroyed, and it skips channels deleted mid-frame.
void HxEngine::RunFrame() {
  BeginFrame();
  ScopedCurrent current(this);
  const std::vector<Hx_Channel*> channels = channels_;
  const std::uint64_t destroyedBefore = destroyedCount_;
  for (Hx_Channel* channel : channels)
    // Only after a channel was destroyed during the frame must the others be looked up again.
    if (destroyedCount_ == destroyedBefore || Owns(channel)) channel->CallChannel();
}

// The source path is set before any SaveChannel runs. A channel whose saver failed still gets an
// entry, with size 0, so link indices stay aligned. For example, with A at 0 and B at 1, B linked
// in A's slot 2 is written as 0, 2, 1. Links are gathered separately because their count precedes
// them in the file.
bool HxEngine::SaveApplication(const char* path) {
  if (!path) return false;
  group_.SetSourcePath(std::filesystem::absolute(path).parent_path().string().c_str());
  ScopedCurrent current(this);
  bool allSaved = true;
  std::vector<std::uint8_t> out(kApplicationMagic, kApplicationMagic + sizeof kApplicationMagic);
  PutU32(out, static_cast<std::uint32_t>(channels_.size()));
  for (Hx_Channel* channel : channels_) {
    HxFileSaver saver;
    if (!channel->SaveChannel(saver)) {
      allSaved = false;
      errorMessage(("channel \"" + std::string(channel->GetChannelName()) + "\" was not saved whole").c_str());
    }
    const std::vector<std::uint8_t> empty;
    const auto& data = saver.IsGood() ? saver.GetData() : empty;
    PutGuid(out, channel->GetChannelType().typeGuid);
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  std::vector<std::uint8_t> links;
  std::uint32_t linkCount = 0;
  for (std::size_t p = 0; p < channels_.size(); ++p) {
    Hx_Channel* parent = channels_[p];
    for (int position = 0; position < parent->GetChildSlotCount(); ++position) {
      for (int i = 0; i < parent->GetChildLinkPositionCount(position); ++i) {
        const auto child = std::find(channels_.begin(), channels_.end(),
                                     parent->GetChildFromLinkPosition(position, i));
        if (child == channels_.end()) continue;  // internal children are the parent's own
        PutU32(links, static_cast<std::uint32_t>(p));
        PutU32(links, static_cast<std::uint32_t>(position));
        PutU32(links, static_cast<std::uint32_t>(child - channels_.begin()));
        ++linkCount;
      }
    }
  }
  PutU32(out, linkCount);
  out.insert(out.end(), links.begin(), links.end());

  // The file is closed before its state is checked, so an error while flushing also counts as a
  // failure.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) {
    errorMessage((std::string("cannot write application file ") + path).c_str());
    return false;
  }
  return allSaved;
}

// The whole file is parsed and checked before any channel is made, so a malformed file adds
// nothing to the engine.
bool HxEngine::LoadApplication(const char* path) {
  std::vector<std::uint8_t> data;
  {
    std::ifstream file(path ? path : "", std::ios::binary);
    if (!file) {
      errorMessage((std::string("cannot read application file ") + (path ? path : "(null)")).c_str());
      return false;
    }
    data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // path is not null here, because opening "" fails and returns earlier.
  const std::string malformed = std::string("malformed application file ") + path;
  Reader reader(data);
  const std::uint8_t* magic = nullptr;
  std::uint32_t channelCount = 0;
  if (!reader.Bytes(sizeof kApplicationMagic, magic) ||
      std::memcmp(magic, kApplicationMagic, sizeof kApplicationMagic) != 0 || !reader.U32(channelCount)) {
    errorMessage(malformed.c_str());
    return false;
  }
  struct Entry {
    GUID type;
    const std::uint8_t* data;
    std::uint32_t size;
  };
  struct LinkEntry {
    std::uint32_t parent, position, child;
  };
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < channelCount; ++i) {
    Entry e{};
    if (!reader.Guid(e.type) || !reader.U32(e.size) || !reader.Bytes(e.size, e.data)) {
      errorMessage(malformed.c_str());
      return false;
    }
    entries.push_back(e);
  }
  std::uint32_t linkCount = 0;
  std::vector<LinkEntry> linkEntries;
  if (!reader.U32(linkCount)) {
    errorMessage(malformed.c_str());
    return false;
  }
  for (std::uint32_t i = 0; i < linkCount; ++i) {
    LinkEntry l{};
    // Indices are bounded by channelCount, so the later made[] accesses are in range. A position
    // above INT32_MAX is rejected, so the int cast in Link keeps the value.
    if (!reader.U32(l.parent) || !reader.U32(l.position) || !reader.U32(l.child) ||
        l.parent >= channelCount || l.child >= channelCount || l.position > INT32_MAX) {
      errorMessage(malformed.c_str());
      return false;
    }
    linkEntries.push_back(l);
  }
  if (!reader.AtEnd()) {
    errorMessage(malformed.c_str());
    return false;
  }

  // When a plug-in is missing (LoadPlugin has already reported it), the channels made so far are
  // briefly added to channels_. This lets DestroyChannel, which ignores pointers it does not hold,
  // delete them.
  std::vector<Hx_Channel*> made;
  for (const Entry& e : entries) {
    Hx_Channel* channel = MakeChannel(e.type, false);
    if (!channel) {
      for (Hx_Channel* c : made) channels_.push_back(c);
      for (Hx_Channel* c : made) DestroyChannel(c);
      return false;
    }
    made.push_back(channel);
  }
  channels_.insert(channels_.end(), made.begin(), made.end());
  bool ok = true;
  for (const LinkEntry& l : linkEntries)
    ok = Link(made[l.parent], static_cast<int>(l.position), made[l.child]) && ok;

  // The source path is set before initialisation. Every OneTimeInitialize runs before any
  // LoadChannel. Each loader reads from data, which is still alive at this point.
  group_.SetSourcePath(std::filesystem::absolute(path).parent_path().string().c_str());
  ScopedCurrent current(this);
  for (Hx_Channel* channel : made) channel->OneTimeInitialize();
  for (std::size_t i = 0; i < made.size(); ++i) {
    HxFileLoader loader(entries[i].data, entries[i].size);
    if (!made[i]->LoadChannel(loader, &group_)) {
      errorMessage(("channel \"" + std::string(made[i]->GetChannelName()) + "\" could not load its data").c_str());
      ok = false;
    }
  }
  return ok;
}
