// Saving and loading the media texture: the saved bytes tag by tag, the embedded media file and
// its extraction into the cache folder, missing and hostile blocks, and a whole application
// saved and loaded into a fresh host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host/file_loader.h"
#include "host/file_saver.h"
#include "host/tagged_format.h"
#include "media_texture/media_graph_player.h"
#include "platform/d3d8/texture_readback.h"
#include "tests/media_texture/channel/media_scene.h"

namespace {

using namespace media_scene;
using MT = Kv_DX8_MediaTexture;
using Bytes = std::vector<std::uint8_t>;

// The records of tagged data as they are, for checking the saved bytes.
struct Tag {
  // Four characters copied straight from the record after its marker byte, with no check on what
  // they are.
  std::string name;
  // Payloads of the block records that follow this tag, in order, up to the next tag record.
  std::vector<Bytes> blocks;
};

// Walks the bytes record by record. A tag record is a marker byte plus four name bytes. A block
// record is a marker byte, a four-byte size read by GetU32, then that many payload bytes. A block
// before any tag, an unknown marker or a cut-short header fails the test and ends the walk. A
// block whose size runs past the end ends it without a failure. Example: a tag record then a block
// of size 1 takes 5 + 6 = 11 bytes.
std::vector<Tag> ParseTags(const Bytes& data) {
  std::vector<Tag> tags;
  for (std::size_t at = 0; at < data.size();) {
    // The 5-byte check keeps the name slice inside the data; a truncated tag record falls through
    // to the failure branch.
    if (data[at] == tagged_format::kTagRecord && at + 5 <= data.size()) {
      tags.push_back({std::string(data.begin() + at + 1, data.begin() + at + 5), {}});
      at += 5;
    } else if (data[at] == tagged_format::kBlockRecord && at + 5 <= data.size() && !tags.empty()) {
      const std::uint32_t size = tagged_format::GetU32(&data[at + 1]);
      // A declared size beyond the data stops parsing, keeping the tags read so far, so the tests'
      // sequence comparisons catch it.
      if (at + 5 + size > data.size()) break;
      tags.back().blocks.emplace_back(data.begin() + at + 5, data.begin() + at + 5 + size);
      at += 5 + size;
    } else {
      ADD_FAILURE() << "malformed tagged data at " << at;
      break;
    }
  }
  return tags;
}

// Only the names, in saved order, so a whole save compares against kAllTags or WithMediaFile in
// one expectation.
std::vector<std::string> TagNames(const std::vector<Tag>& tags) {
  std::vector<std::string> names;
  for (const Tag& t : tags) names.push_back(t.name);
  return names;
}

// Reads a block as a value of type T. A size mismatch fails the test but still copies what fits
// into a zero-initialized value, so a short block leaves the remaining bytes zero.
template <class T>
T As(const Bytes& block) {
  T value{};
  EXPECT_EQ(block.size(), sizeof value);
  std::memcpy(&value, block.data(), std::min(block.size(), sizeof value));
  return value;
}

// Reads up to the first zero byte. The saved name and URL blocks are zero-padded to 259 and 1024
// bytes, so their text compares without the padding.
std::string Text(const Bytes& block) { return std::string(reinterpret_cast<const char*>(block.data())); }

// Tag order of a save without an embedded file; tests index by position, so tags[1] is MTFN,
// tags[6] is MTMC with its four blocks and tags[7] is MTPR.
const std::vector<std::string> kAllTags = {"HXIT", "MTFN", "MTUR", "MTNS", "MTPL", "MTEX", "MTMC", "MTPR"};

// MTMF comes after all eight, only when a file is embedded; its single block holds the file's
// bytes.
std::vector<std::string> WithMediaFile() {
  std::vector<std::string> names = kAllTags;
  names.push_back("MTMF");
  return names;
}

// Tagged data written by hand, for missing and hostile blocks.
class Data {
 public:
  // Writes one tag record, then each block with its size, through the same saver a save uses.
  // Loaders therefore see properly shaped records while tags can be left out or blocks sized
  // wrongly. Returns itself so calls chain.
  Data& TagWith(const char* tag, std::initializer_list<Bytes> blocks) {
    saver_.SaveTag(tag);
    for (const Bytes& b : blocks) saver_.SaveBlockSize(b.size()), saver_.SaveDataToFile(b.data(), b.size());
    return *this;
  }
  template <class T>
  static Bytes Of(const T& value) {
    Bytes b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
  }
  // Zero-padded to size, and text longer than size is cut with no terminator. OfText("clip.avi",
  // 259) gives 8 letters and 251 zeros, the shape of a saved MTFN block.
  static Bytes OfText(const std::string& text, std::size_t size) {
    Bytes b(size, 0);
    std::memcpy(b.data(), text.data(), std::min(text.size(), size));
    return b;
  }
  // Each call builds a new loader over what has been written so far.
  HxFileLoader Loader() const { return HxFileLoader(saver_.GetData()); }

 private:
  HxFileSaver saver_;
};

// Returns the saved bytes whatever SaveChannel reported, because a failing save still leaves bytes
// worth checking. The result goes to *result only when asked for.
Bytes Save(MT* channel, bool* result = nullptr) {
  HxFileSaver saver;
  const bool ok = channel->SaveChannel(saver);
  if (result) *result = ok;
  return saver.GetData();
}

TEST(MediaTexturePersistence, AFileChannelEmbedsItsFile) {
  TempFolder folder;
  Scene s;
  const fs::path clip = folder.PutClip("media/clip.avi");
  ASSERT_TRUE(s.Open(clip));
  // Values chosen so they can be found again: 250 in MTMC's second block and 1.5 in MTPR.
  s.channel->SetStartPosition(250.0f);
  s.channel->SetPlaybackRate(1.5f);
  s.channel->SetPlayLoad(false);
  bool ok = false;
  const std::vector<Tag> tags = ParseTags(Save(s.channel, &ok));
  EXPECT_TRUE(ok);
  ASSERT_EQ(TagNames(tags), WithMediaFile());
  const Tag& name = tags[1];
  ASSERT_EQ(name.blocks.size(), 1u);
  // The name block has a fixed size of 259 bytes whatever the name's length.
  EXPECT_EQ(name.blocks[0].size(), 259u);
  EXPECT_EQ(Text(name.blocks[0]), "clip.avi");
  ASSERT_EQ(tags[2].blocks.size(), 1u);
  EXPECT_EQ(tags[2].blocks[0].size(), 1024u);
  EXPECT_EQ(Text(tags[2].blocks[0]), "http://");
  EXPECT_EQ(tags[3].blocks, std::vector<Bytes>{Bytes{0}});  // no sound: off
  EXPECT_EQ(tags[4].blocks, std::vector<Bytes>{Bytes{0}});  // play on load: off
  EXPECT_EQ(tags[5].blocks, std::vector<Bytes>{Bytes{1}});  // include the file
  const Tag& settings = tags[6];
  ASSERT_EQ(settings.blocks.size(), 4u);
  // MTMC's four blocks are the media type, the start, the end (the clip's full duration here), and
  // the capture device index (-1 with none selected).
  EXPECT_EQ(As<std::int32_t>(settings.blocks[0]), MT::eMediaFile);
  EXPECT_EQ(As<float>(settings.blocks[1]), 250.0f);
  EXPECT_EQ(As<float>(settings.blocks[2]), s.channel->GetDuration());
  EXPECT_EQ(As<std::int32_t>(settings.blocks[3]), -1);
  EXPECT_EQ(As<float>(tags[7].blocks.at(0)), 1.5f);
  ASSERT_EQ(tags[8].blocks.size(), 1u);
  // The embedded block is the clip file byte for byte.
  EXPECT_EQ(tags[8].blocks[0], ClipBytes());

  // When the base cannot write its own data, nothing of ours is written.
  HxFileSaver failing;
  // A zero byte limit refuses the very first write, so SaveChannel must stop before any of the
  // channel's own tags.
  failing.SetByteLimit(0);
  EXPECT_FALSE(s.channel->SaveChannel(failing));
  EXPECT_TRUE(failing.GetData().empty());
}

TEST(MediaTexturePersistence, WithoutTheFileTheNameIsRelativeToTheGroup) {
  TempFolder folder;
  Scene s;
  ASSERT_TRUE(s.Open(folder.PutClip("media/clip.avi")));
  // Without embedding, MTFN alone has to let a later load find the file.
  s.channel->SetIncludeMediaFile(false);
  // The group has no source path yet: the bare name.
  std::vector<Tag> tags = ParseTags(Save(s.channel));
  EXPECT_EQ(TagNames(tags), kAllTags);
  EXPECT_EQ(Text(tags[1].blocks.at(0)), "clip.avi");
  EXPECT_EQ(tags[5].blocks, std::vector<Bytes>{Bytes{0}});
  // With a source path set on the group, the name is saved relative to it, giving media/clip.avi.
  s.engine.GetGroup().SetSourcePath(folder.Path().string().c_str());
  tags = ParseTags(Save(s.channel));
  EXPECT_EQ(TagNames(tags), kAllTags);
  EXPECT_EQ(Text(tags[1].blocks.at(0)), "media/clip.avi");
}

TEST(MediaTexturePersistence, UrlAndCaptureChannelsNeverEmbedAFile) {
  Scene s;
  // The paths go straight into the channel's buffers and nothing is opened, so the save needs no
  // file on disk.
  std::strcpy(s.channel->GetFileName(), "/somewhere/clip.avi");
  std::strcpy(s.channel->GetMediaURL(), "http://127.0.0.1:1/clip.mp4");
  // A URL channel writes no MTMF even with a file name set.
  s.channel->SetMediaType(MT::eMediaURL);
  std::vector<Tag> tags = ParseTags(Save(s.channel));
  EXPECT_EQ(TagNames(tags), kAllTags);
  EXPECT_EQ(Text(tags[2].blocks.at(0)), "http://127.0.0.1:1/clip.mp4");
  EXPECT_EQ(As<std::int32_t>(tags[6].blocks.at(0)), MT::eMediaURL);

  s.channel->SetMediaType(MT::eMediaCapture);
  s.channel->SelectCaptureDeviceByIndex(3);
  tags = ParseTags(Save(s.channel));
  EXPECT_EQ(TagNames(tags), kAllTags);
  EXPECT_EQ(As<std::int32_t>(tags[6].blocks.at(0)), MT::eMediaCapture);
  // The selected capture device index is the fourth MTMC block.
  EXPECT_EQ(As<std::int32_t>(tags[6].blocks.at(3)), 3);
}

TEST(MediaTexturePersistence, AVanishedFileLeavesAnEmptyBlockAndFalse) {
  TempFolder folder;
  Bytes saved;
  {
    Scene s;
    const fs::path clip = folder.PutClip("clip.avi");
    ASSERT_TRUE(s.Open(clip));
    // The channel was opened from the file, but reading the file's bytes for MTMF now fails.
    fs::remove(clip);
    bool ok = true;
    saved = Save(s.channel, &ok);
    EXPECT_FALSE(ok);
    const std::vector<Tag> tags = ParseTags(saved);
    ASSERT_EQ(TagNames(tags), WithMediaFile());
    // MTMF is still written, as one empty block, so the tag sequence stays whole while the save
    // reports false.
    EXPECT_EQ(tags[8].blocks, std::vector<Bytes>{Bytes{}});
  }
  // Loading it makes no folder; the channel keeps embedding.
  const fs::path app = folder.Path() / "app";
  fs::create_directories(app);
  Scene s(app.string());
  // Turned off first so the test can see the load restore it from MTEX.
  s.channel->SetIncludeMediaFile(false);
  HxFileLoader loader(saved);
  EXPECT_TRUE(s.channel->LoadChannel(loader, &s.engine.GetGroup()));
  // An empty embedded block extracts nothing, so no cache folder is made.
  EXPECT_FALSE(fs::exists(app / "cache"));
  EXPECT_TRUE(s.channel->GetIsIncludeMediaFile());
}

TEST(MediaTexturePersistence, TheFileIsWrittenInChunksOf64KiB) {
  TempFolder folder;
  // Each SaveDataToFile call is taken whole or refused, so a saver allowed k bytes of the file
  // shows where the chunks end by what it kept.
  struct Case {
    // fileSize is the embedded file's size, allowed is how many of its bytes the saver may take,
    // kept is how many it ends up holding, and result is what SaveChannel returns. For example,
    // with 200000 bytes and 131071 allowed, the first 65536 fit but a second chunk would reach
    // 131072, so only 65536 are kept.
    std::size_t fileSize, allowed, kept;
    bool result;
  } cases[] = {{65536, 65536, 65536, true},  {65536, 65535, 0, false}, {65537, 65536, 65536, false},
               {65537, 65537, 65537, true},  {200000, 131072, 131072, false}, {200000, 131071, 65536, false}};
  for (const Case& c : cases) {
    Scene s;
    const fs::path file = folder.Path() / ("data" + std::to_string(c.fileSize));
    Bytes content(c.fileSize);
    // Bytes vary with position across chunk boundaries, so a chunk written at the wrong offset
    // shows up in the comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    WriteAll(file, content);
    std::strcpy(s.channel->GetFileName(), file.string().c_str());
    const std::size_t whole = Save(s.channel).size();
    // The file's bytes end the save, so the whole size minus the file size covers every byte
    // before them, including MTMF's tag and size.
    const std::size_t before = whole - c.fileSize;  // everything up to the file's bytes
    HxFileSaver saver;
    // Exactly allowed bytes of the file can follow what comes before it.
    saver.SetByteLimit(before + c.allowed);
    EXPECT_EQ(s.channel->SaveChannel(saver), c.result) << c.fileSize << " " << c.allowed;
    ASSERT_EQ(saver.GetData().size(), before + c.kept) << c.fileSize << " " << c.allowed;
    EXPECT_TRUE(std::equal(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(c.kept),
                           saver.GetData().begin() + static_cast<std::ptrdiff_t>(before)));
  }
}

TEST(MediaTexturePersistence, LoadingExtractsTheFileIntoTheCacheAndSavesItAgain) {
  TempFolder folder;
  Bytes saved;
  {
    Scene s;
    ASSERT_TRUE(s.Open(folder.PutClip("media/clip.avi")));
    s.channel->SetLoopingEnabled(false);
    saved = Save(s.channel);
  }
  const fs::path app = folder.Path() / "app";
  // A cache folder that already exists must not stop extraction into cache/movies.
  fs::create_directories(app / "cache");  // one of the folders already exists
  Scene s(app.string());
  HxFileLoader loader(saved);
  ASSERT_TRUE(s.channel->LoadChannel(loader, &s.engine.GetGroup()));
  // Embedded files land in cache/movies under the application directory, under the saved bare
  // name.
  const fs::path extracted = app / "cache" / "movies" / "clip.avi";
  EXPECT_EQ(ReadAll(extracted), ClipBytes());
  // After loading, the channel refers to the extracted copy, while a new save still writes the
  // bare name and re-embeds the bytes.
  EXPECT_EQ(s.channel->GetFileName(), extracted.string());
  EXPECT_STREQ(s.channel->GetTruncatedFileName(), "clip.avi");
  EXPECT_TRUE(s.channel->GetIsRenderReady());
  EXPECT_TRUE(s.Errors().empty());

  const std::vector<Tag> again = ParseTags(Save(s.channel));
  ASSERT_EQ(TagNames(again), WithMediaFile());
  EXPECT_EQ(Text(again[1].blocks.at(0)), "clip.avi");
  EXPECT_EQ(again[8].blocks.at(0), ClipBytes());
}

TEST(MediaTexturePersistence, EmbeddedFilesOfOneBareNameExtractToDistinctNames) {
  TempFolder folder;
  const fs::path app = folder.Path() / "app";
  fs::create_directories(app);
  const Bytes a = ClipBytes(), b = ReadAll(TestMedia::Get().lossyWithSound);
  ASSERT_NE(a, b);
  // Every loader carries the same bare name; only the embedded bytes differ.
  auto data = [](const Bytes& bytes) {
    return Data().TagWith("MTFN", {Data::OfText("clip.avi", 259)}).TagWith("MTMF", {bytes}).Loader();
  };
  Scene s(app.string());
  MT* second = s.NewChannel();
  MT* third = s.NewChannel();
  HxFileLoader first = data(a), other = data(b), again = data(a);
  ASSERT_TRUE(s.channel->LoadChannel(first, &s.engine.GetGroup()));
  // Different bytes under a name already taken get a numbered name, clip (2).avi, while the first
  // file is in use.
  ASSERT_TRUE(second->LoadChannel(other, &s.engine.GetGroup()));  // while the first is open
  ASSERT_TRUE(third->LoadChannel(again, &s.engine.GetGroup()));
  const fs::path movies = app / "cache" / "movies";
  EXPECT_EQ(s.channel->GetFileName(), (movies / "clip.avi").string());
  EXPECT_EQ(second->GetFileName(), (movies / "clip (2).avi").string());
  // Identical bytes reuse the existing file rather than making another numbered copy.
  EXPECT_EQ(third->GetFileName(), (movies / "clip.avi").string()) << "the same bytes are used as they are";
  EXPECT_EQ(ReadAll(movies / "clip.avi"), a);
  EXPECT_EQ(ReadAll(movies / "clip (2).avi"), b);
  EXPECT_TRUE(second->GetIsRenderReady());
  EXPECT_FALSE(Contains(s.Errors(), "Error loading texture"));
}

TEST(MediaTexturePersistence, ExtractionNeverFollowsALink) {
  TempFolder folder;
  const fs::path app = folder.Path() / "app", outside = folder.Path() / "outside";
  fs::create_directories(outside);
  // Loads the clip bytes under the bare name clip.avi into a fresh host and returns the file name
  // the channel ends with.
  auto load = [&] {
    Scene s(app.string());
    HxFileLoader loader =
        Data().TagWith("MTFN", {Data::OfText("clip.avi", 259)}).TagWith("MTMF", {ClipBytes()}).Loader();
    EXPECT_TRUE(s.channel->LoadChannel(loader, &s.engine.GetGroup()));
    return std::string(s.channel->GetFileName());
  };
  // The file's name a link to a file outside: another name is used, the target untouched.
  fs::create_directories(app / "cache" / "movies");
  WriteAll(outside / "victim", Bytes{1, 2, 3});
  // The name extraction would use is a symlink to a file outside the cache.
  fs::create_symlink(outside / "victim", app / "cache" / "movies" / "clip.avi");
  EXPECT_EQ(load(), (app / "cache" / "movies" / "clip (2).avi").string());
  EXPECT_EQ(ReadAll(outside / "victim"), (Bytes{1, 2, 3}));
  // A dangling link is not created through either.
  fs::remove_all(app / "cache" / "movies");
  fs::create_directories(app / "cache" / "movies");
  // A dangling link, so writing through it would create outside/made.
  fs::create_symlink(outside / "made", app / "cache" / "movies" / "clip.avi");
  load();
  EXPECT_FALSE(fs::exists(outside / "made"));
  // The folders themselves as links: nothing is written.
  for (const fs::path& link : {app / "cache" / "movies", app / "cache"}) {
    fs::remove_all(app / "cache");
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(outside, link);
    EXPECT_EQ(load(), "") << link;
    EXPECT_FALSE(fs::exists(outside / "clip.avi")) << link;
    EXPECT_FALSE(fs::exists(outside / "movies")) << link;
  }
}

TEST(MediaTexturePersistence, ARelativeNameTooLongForTheBlockSavesTheFileName) {
  TempFolder folder;
  Scene s;
  const fs::path clip = folder.PutClip("media/clip.avi");
  ASSERT_TRUE(s.Open(clip));
  s.channel->SetIncludeMediaFile(false);
  // A source path deep elsewhere makes the relative form longer than the path itself.
  std::string deep = "/";
  // A 100-level source path: climbing out of it takes 100 "../" steps, 300 bytes, more than the
  // 259-byte name block holds.
  for (int i = 0; i < 100; ++i) deep += "dd/";
  s.engine.GetGroup().SetSourcePath(deep.c_str());
  const std::vector<Tag> tags = ParseTags(Save(s.channel));
  // The absolute path is saved instead.
  EXPECT_EQ(Text(tags[1].blocks.at(0)), clip.string());
}

TEST(MediaTexturePersistence, RatesTheGraphCannotRepresentAreClampedOrRefused) {
  struct Case {
    // loaded is the rate read from MTPR, and kept is what the channel holds both after loading and
    // after SetPlaybackRate. 1e19 and the infinities clamp to plus or minus kMaxRate, NaN keeps
    // 1.0, and 2.0 passes unchanged.
    float loaded, kept;
  } cases[] = {{1e19f, MediaGraphPlayer::kMaxRate},
               {std::numeric_limits<float>::infinity(), MediaGraphPlayer::kMaxRate},
               {-std::numeric_limits<float>::infinity(), -MediaGraphPlayer::kMaxRate},
               {std::nanf(""), 1.0f},
               {2.0f, 2.0f}};
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded);
    Scene s;
    ASSERT_TRUE(s.Open(folder.PutClip("clip.avi")));
    // Playing, so the loaded rate reaches a running graph.
    s.channel->StartPlayback();
    HxFileLoader loader = Data().TagWith("MTPR", {Data::Of(c.loaded)}).Loader();
    ASSERT_TRUE(s.channel->LoadChannel(loader, &s.engine.GetGroup()));
    EXPECT_EQ(s.channel->playbackRate, c.kept);
    s.channel->SetPlaybackRate(c.loaded);
    EXPECT_EQ(s.channel->playbackRate, c.kept);
    // A few draws at that rate; the position afterwards must not be negative.
    for (int i = 0; i < 3; ++i) s.channel->SetTexture(0);
    s.channel->StopPlayback();
    EXPECT_GE(s.channel->GetCurrentPosition(), 0.0f);
  }
}

TEST(MediaTexturePersistence, MissingTagsAreReportedAndKeepTheSettings) {
  Scene s;
  s.channel->SetMediaType(MT::eMediaURL);
  s.channel->SetPlayLoad(false);
  // Settings that the missing MTFN and MTMC must leave untouched.
  s.channel->SelectCaptureDeviceByIndex(2);
  HxFileLoader loader = Data()
                            .TagWith("MTUR", {Data::OfText("http://", 1024)})
                            .TagWith("MTPL", {Bytes{1}})
                            .TagWith("MTPR", {Data::Of(0.5f)})
                            .Loader();
  EXPECT_TRUE(s.channel->LoadChannel(loader, &s.engine.GetGroup()));
  // Only MTFN and MTMC are reported; the absent MTNS, MTEX and MTMF go unreported.
  EXPECT_EQ(s.Errors(), (std::vector<std::string>{"Kv_DX8_MediaTexture: MTFN not found",
                                                  "Kv_DX8_MediaTexture: MTMC not found"}));
  EXPECT_EQ(s.channel->GetMediaType(), MT::eMediaURL);
  EXPECT_EQ(s.channel->GetSelectedCaptureDeviceIndex(), 2u);
  // Taken from MTPL, although it was turned off before the load.
  EXPECT_TRUE(s.channel->GetPlayLoad());
  EXPECT_EQ(s.channel->playbackRate, 0.5f);
  EXPECT_FALSE(s.channel->GetIsRenderReady());  // "http://" opens nothing

  // Data with none of the tags keep every default (and report the two missing tags).
  Scene fresh;
  HxFileLoader empty = Data().Loader();
  EXPECT_TRUE(fresh.channel->LoadChannel(empty, &fresh.engine.GetGroup()));
  EXPECT_STREQ(fresh.channel->GetMediaURL(), "http://");
  EXPECT_EQ(fresh.channel->GetMediaType(), MT::eMediaFile);
  EXPECT_EQ(fresh.channel->playbackRate, 1.0f);
  EXPECT_TRUE(fresh.channel->GetIsIncludeMediaFile());

  // An invalid loader fails the base, and nothing of ours is read.
  const Bytes garbage = {'X', 1, 2};
  HxFileLoader invalid(garbage);
  EXPECT_FALSE(fresh.channel->LoadChannel(invalid, &fresh.engine.GetGroup()));
}

TEST(MediaTexturePersistence, OversizedAndUnterminatedBlocksChangeNothingTheyMustNot) {
  Scene s;
  s.channel->SetMediaType(MT::eMediaURL);
  // Every block mismatches its field: 300 name bytes, 1025 URL bytes, 2-byte flag and rate blocks,
  // an 8-byte media type and a 1-byte end.
  HxFileLoader loader = Data()
                            .TagWith("MTFN", {Bytes(300, 'n')})
                            .TagWith("MTUR", {Bytes(1025, 'u')})
                            .TagWith("MTEX", {Bytes{0, 0}})
                            .TagWith("MTMC", {Bytes(8, 0), Data::Of(100.0f), Bytes{1}, Data::Of(std::int32_t{4})})
                            .TagWith("MTPR", {Bytes{0, 0}})
                            .Loader();
  EXPECT_TRUE(s.channel->LoadChannel(loader, &s.engine.GetGroup()));
  // The oversized URL block is ignored, keeping the default.
  EXPECT_STREQ(s.channel->GetMediaURL(), "http://");
  EXPECT_TRUE(s.channel->GetIsIncludeMediaFile());
  EXPECT_EQ(s.channel->GetMediaType(), MT::eMediaURL);  // the 8-byte block was passed over
  EXPECT_EQ(s.channel->GetStartPosition(), 100.0f);     // the blocks after it still count
  EXPECT_EQ(s.channel->GetEndPosition(), 0.0f);
  EXPECT_EQ(s.channel->GetSelectedCaptureDeviceIndex(), 4u);
  // The 2-byte rate block is passed over, leaving 1.0.
  EXPECT_EQ(s.channel->playbackRate, 1.0f);

  // Blocks that fill their buffers without a terminator are cut at the buffer's last byte. (A
  // capture channel without a device opens nothing, so the URL stays as loaded.)
  Scene t;
  t.channel->SetMediaType(MT::eMediaCapture);
  HxFileLoader unterminated = Data().TagWith("MTFN", {Bytes(260, 'n')}).TagWith("MTUR", {Bytes(1024, 'u')}).Loader();
  EXPECT_TRUE(t.channel->LoadChannel(unterminated, &t.engine.GetGroup()));
  // 1024 bytes fill the 1024-byte URL buffer exactly; the last one becomes the terminator, leaving
  // 1023.
  EXPECT_EQ(std::string(t.channel->GetMediaURL()), std::string(1023, 'u'));
}

TEST(MediaTexturePersistence, ExtractionStaysInsideTheCacheFolder) {
  TempFolder folder;
  const fs::path app = folder.Path() / "deep" / "app";
  // Names with parent steps, backslashes or an absolute path are reduced to evil.avi inside
  // cache/movies. Names with no usable file part (.., a/.., empty) write nothing, not even the
  // cache folder.
  struct Case {
    std::string name;
    bool written;  // as cache/movies/evil.avi
  } cases[] = {{"..\\..\\evil.avi", true}, {"../../evil.avi", true}, {"/tmp/evil.avi", true},
               {"..", false},              {"a/..", false},          {"", false}};
  for (const Case& c : cases) {
    // Each case starts with no cache, so written reflects only this load.
    fs::remove_all(folder.Path() / "deep");
    fs::create_directories(app);
    Scene s(app.string());
    HxFileLoader loader = Data()
                              .TagWith("MTFN", {Data::OfText(c.name, 259)})
                              .TagWith("MTMF", {Bytes{'e', 'v', 'i', 'l'}})
                              .Loader();
    EXPECT_TRUE(s.channel->LoadChannel(loader, &s.engine.GetGroup())) << c.name;
    EXPECT_EQ(fs::exists(app / "cache" / "movies" / "evil.avi"), c.written) << c.name;
    EXPECT_EQ(fs::exists(app / "cache"), c.written) << c.name;
    EXPECT_FALSE(fs::exists(app / "evil.avi")) << c.name;
    EXPECT_FALSE(fs::exists(folder.Path() / "deep" / "evil.avi")) << c.name;
  }
  // A cache path that would not fit in 260 bytes writes nothing.
  const fs::path longApp = folder.Path() / std::string(240, 'd');
  fs::create_directories(longApp);
  Scene s(longApp.string());
  HxFileLoader loader =
      Data().TagWith("MTFN", {Data::OfText("clip.avi", 259)}).TagWith("MTMF", {Bytes{1, 2, 3}}).Loader();
  EXPECT_TRUE(s.channel->LoadChannel(loader, &s.engine.GetGroup()));
  EXPECT_FALSE(fs::exists(longApp / "cache"));
  // The load still returns true; the failure shows only as the error message and an empty file
  // name.
  EXPECT_TRUE(Contains(s.Errors(), "Error loading texture"));
  EXPECT_STREQ(s.channel->GetFileName(), "");
}

// The whole road: an application with a media texture saved to a file and loaded into a fresh
// host, once with the media embedded (played from the cache after the original is gone) and
// once without (found next to the moved project).
TEST(MediaTexturePersistence, AnApplicationLoadedIntoAFreshHostPlaysTheSameMedia) {
  TempFolder folder;
  const fs::path project = folder.Path() / "project";
  float duration = 0.0f;
  {
    Scene s;
    ASSERT_TRUE(s.Open(folder.PutClip("project/media/clip.avi")));
    s.channel->SetPlayLoad(false);
    duration = s.channel->GetDuration();
    // Opened from the project's media folder so its saved name can be relative.
    MT* linked = s.NewChannel();  // a second one that refers to the file without embedding it
    std::string path = (project / "media" / "clip.avi").string();
    ASSERT_TRUE(linked->LoadTextureFromFile(path.data()));
    linked->SetIncludeMediaFile(false);
    // Both channels go into one application file inside the project folder.
    ASSERT_TRUE(s.engine.SaveApplication((project / "scene.cvapp").string().c_str()));
  }
  // The original clip leaves with the project, so the embedded channel can only play from its
  // extracted copy.
  fs::rename(project, folder.Path() / "moved");  // the project moves, with its media folder

  const fs::path app = folder.Path() / "app";
  fs::create_directories(app);
  Scene s(app.string());
  // Channels the fresh host already has; the loaded ones follow in saved order.
  const std::size_t before = s.engine.GetChannels().size();
  ASSERT_TRUE(s.engine.LoadApplication((folder.Path() / "moved" / "scene.cvapp").string().c_str()));
  ASSERT_EQ(s.engine.GetChannels().size(), before + 2);
  auto* embedded = static_cast<MT*>(s.engine.GetChannels()[before]);
  auto* linked = static_cast<MT*>(s.engine.GetChannels()[before + 1]);
  EXPECT_TRUE(s.Errors().empty());

  EXPECT_EQ(embedded->GetFileName(), (app / "cache" / "movies" / "clip.avi").string());
  EXPECT_EQ(ReadAll(app / "cache" / "movies" / "clip.avi"), ClipBytes());
  // The same duration shows the extracted file opened as the same clip.
  EXPECT_EQ(embedded->GetDuration(), duration);
  EXPECT_FALSE(embedded->GetPlayLoad());
  embedded->PausePlayback();
  ASSERT_TRUE(WaitFor([&] { return embedded->player->GetRenderer()->IsFrameReady(); }));
  embedded->SetTexture(0);
  std::vector<std::uint32_t> pixels;
  UINT w = 0, h = 0;
  // Read straight from the texture, with no device draw, the frame must equal frame 0 exactly.
  ASSERT_EQ(ReadTextureArgb(embedded->GetTexture(), &pixels, &w, &h), D3D_OK);
  EXPECT_EQ(pixels, ClipFrameArgb(0));

  // The relative name media/clip.avi is resolved against the moved application file's folder.
  EXPECT_EQ(linked->GetFileName(), (folder.Path() / "moved" / "media/clip.avi").string());
  EXPECT_TRUE(linked->GetIsRenderReady());
  EXPECT_FALSE(linked->GetIsIncludeMediaFile());
}

}  // namespace
