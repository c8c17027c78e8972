// Virtual capture devices made from an FFmpeg test pattern, listed by the system device
// enumerator and previewed through the capture graph builder.

#include <gtest/gtest.h>

#include "platform/dshow/device_registry.h"
#include "platform/dshow/ffmpeg/capture_source_filter.h"
#include "platform/dshow/ffmpeg/ffmpeg_filters.h"
#include "tests/platform/dshow_ffmpeg/picture_renderer.h"
#include "tests/platform/dshow_ffmpeg/test_media.h"

namespace {

class CapturePreviewTest : public ::testing::Test {
 protected:
  // Registers three devices for each test: one under an empty-looking label, one showing the
  // lossless pattern, and one whose source description FFmpeg cannot open. The cookies are kept so
  // TearDown can unregister exactly these.
  void SetUp() override {
    CoInitialize(nullptr);
    cookies.push_back(RegisterFilterGraphCaptureDevice("Nameless", "testsrc", false));
    cookies.push_back(RegisterFilterGraphCaptureDevice("Test Pattern", TestMedia::LosslessPattern()));
    cookies.push_back(RegisterFilterGraphCaptureDevice("Broken Pattern", "nosuchsource=size=8x8"));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, reinterpret_cast<void**>(devices.put())));
  }
  // Releases the enumerator before unregistering the devices, and both before CoUninitialize,
  // because COM objects must be released while COM is still initialized on the thread.
  void TearDown() override {
    devices.reset();
    for (int cookie : cookies) UnregisterVideoCapture(cookie);
    CoUninitialize();
  }

  // The moniker of the device with this friendly name; devices whose name cannot be read
  // are passed over.
  ComPtr<IMoniker> Device(const std::u16string& wanted) {
    ComPtr<IEnumMoniker> list;
    // CreateClassEnumerator returns S_FALSE, not an error, when the category is empty, so anything
    // but S_OK means there is nothing to search.
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0) != S_OK)
      return {};
    IMoniker* moniker = nullptr;
    while (list->Next(1, &moniker, nullptr) == S_OK) {
      // Adopt takes over the reference Next returned, so each moniker is released when the loop
      // moves on, including on the continue paths.
      auto held = ComPtr<IMoniker>::Adopt(moniker);
      ComPtr<IPropertyBag> bag;
      if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                        reinterpret_cast<void**>(bag.put()))))
        continue;
      VARIANT value;
      VariantInit(&value);
      // Setting vt to VT_BSTR asks the property bag for a string. On failure nothing was
      // allocated, so the loop continues without freeing.
      value.vt = VT_BSTR;
      if (FAILED(bag->Read(u"FriendlyName", &value, nullptr))) continue;
      // Copies the name by SysStringLen before freeing the BSTR, so the comparison never reads
      // freed memory.
      const std::u16string name(value.bstrVal, SysStringLen(value.bstrVal));
      SysFreeString(value.bstrVal);
      if (name == wanted) return held;
    }
    return {};
  }

  ComPtr<ICreateDevEnum> devices;
  std::vector<int> cookies;
};

TEST_F(CapturePreviewTest, TestPatternDevicePreviewsItsPicturesInOrder) {
  const TestMedia& media = TestMedia::Get();
  ComPtr<IMoniker> device = Device(u"Test Pattern");
  ASSERT_TRUE(device);
  ComPtr<IBaseFilter> source;
  ASSERT_EQ(S_OK, device->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                       reinterpret_cast<void**>(source.put())));
  CLSID clsid{};
  source->GetClassID(&clsid);
  EXPECT_EQ(ffmedia::CLSID_CaptureSourceFilter, clsid);

  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(graph.put())));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICaptureGraphBuilder2,
                                   reinterpret_cast<void**>(builder.put())));
  ASSERT_EQ(S_OK, builder->SetFiltergraph(graph.get()));
  // The renderer is added to the graph by raw pointer, and the graph holds its reference from then
  // on.
  auto* renderer = new PictureRenderer();
  ASSERT_EQ(S_OK, graph->AddFilter(source.get(), u"Video Capture"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer, u"TEXTURERENDERER"));
  // Asking for the preview category makes the builder connect the source's preview pin to the
  // renderer.
  ASSERT_EQ(S_OK, builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source.get(),
                                        nullptr, renderer));

  // Live: the pictures come at the pattern's rate, one after the other from the first.
  auto control = graph.As<IMediaControl>(IID_IMediaControl);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_TRUE(renderer->WaitForPresented(4));
  const std::vector<Picture> presented = renderer->Presented();
  // REFERENCE_TIME counts 100 ns units, so 10'000'000 is one second. At 25 pictures a second,
  // kFrame would be 400'000 and picture 3 would start at 1'200'000.
  constexpr REFERENCE_TIME kFrame = 10'000'000 / TestMedia::kLosslessRate;
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(presented[n].bitmap == media.LosslessBitmap(n)) << "picture " << n;
    EXPECT_EQ(n * kFrame, presented[n].start);
  }
  OAFilterState state = -1;
  // Waits up to 30 s for the transition. S_OK means the graph really is running, not still
  // changing state.
  EXPECT_EQ(S_OK, control->GetState(30000, &state));
  EXPECT_EQ(State_Running, state);

  // Stopped and run again, the device starts over.
  ASSERT_EQ(S_OK, control->Stop());
  // Cleared after Stop so that WaitForPresented(1) after the restart counts only pictures from the
  // new run.
  renderer->Clear();
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  // A live source cannot cue pictures while paused, so the graph reports VFW_S_CANT_CUE instead of
  // S_OK.
  EXPECT_EQ(VFW_S_CANT_CUE, control->GetState(30000, &state));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_TRUE(renderer->WaitForPresented(1));
  EXPECT_EQ(S_OK, control->Stop());
}

TEST_F(CapturePreviewTest, UnreadableNameAndUnopenableDeviceAreReportedNotFatal) {
  ComPtr<IEnumMoniker> list;
  ASSERT_EQ(S_OK, devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0));
  int unreadable = 0;
  IMoniker* moniker = nullptr;
  while (list->Next(1, &moniker, nullptr) == S_OK) {
    auto held = ComPtr<IMoniker>::Adopt(moniker);
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                      reinterpret_cast<void**>(bag.put())))) {
      // A device counts as unreadable whether its property bag cannot be opened or its
      // FriendlyName cannot be read. The test expects exactly one such device among those listed.
      ++unreadable;
      continue;
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    if (FAILED(bag->Read(u"FriendlyName", &value, nullptr))) ++unreadable;
    else SysFreeString(value.bstrVal);
  }
  EXPECT_EQ(1, unreadable);

  ComPtr<IMoniker> broken = Device(u"Broken Pattern");
  ASSERT_TRUE(broken);
  ComPtr<IBaseFilter> source;
  // The moniker is listed, but binding fails because its source cannot be opened, and the out
  // pointer must stay empty rather than hold a half-made filter.
  EXPECT_TRUE(FAILED(broken->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                          reinterpret_cast<void**>(source.put()))));
  EXPECT_FALSE(source);
}

}  // namespace
