/*
 * Tests capture-device listing through the system device enumerator, and a preview graph built
 * from a capture device through the capture graph builder. The fixture creates the enumerator once
 * COM is up. Each test registers virtual cameras or device providers and keeps the cookies they
 * return. TearDown releases the enumerator, unregisters every cookie, shuts COM down and then
 * requires the live-filter count to be back at zero, so a test that leaks a filter fails even when
 * its own checks pass.
 */
#include <gtest/gtest.h>

#include "platform/dshow/device_registry.h"
#include "tests/platform/dshow/test_filters.h"

using namespace enginetest;

namespace {

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, reinterpret_cast<void**>(devices.put())));
  }
  void TearDown() override {
    // The enumerator is released before COM shuts down and before live filters are counted, so
    // that its references cannot be taken for a leak.
    devices.reset();
    for (int cookie : cookies) UnregisterVideoCapture(cookie);
    for (int cookie : filterCookies) UnregisterFilter(cookie);
    CoUninitialize();
    // The test filters count their live instances, so zero means every filter a test made has been
    // freed.
    EXPECT_EQ(0, liveFilters.load());
  }

  // A live source whose only video pin is a capture pin in the private format.
  void AddCamera(const std::string& name, bool readable = true) {
    // The factory makes a live, endless source that offers only the capture category and the test
    // subtype; passing readable as false makes the name fail to read, and the listing then shows
    // it as "?".
    cookies.push_back(RegisterVideoCaptureDevice(
        name,
        [](HRESULT* hr) {
          SourceSpec spec;
          spec.live = true;
          spec.endless = true;
          spec.category = PIN_CATEGORY_CAPTURE;
          spec.subtype = MEDIASUBTYPE_TestFrames;
          *hr = S_OK;
          return FrameSource::Create(spec);
        },
        readable));
  }

  // Friendly names in enumeration order; "?" for a device whose name cannot be read.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    ComPtr<IEnumMoniker> list;
    // With no device the enumerator returns S_FALSE and no list, and that gives an empty result
    // here.
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0) != S_OK)
      return names;
    IMoniker* moniker = nullptr;
    while (list->Next(1, &moniker, nullptr) == S_OK) {
      // Adopting the pointer that Next returns releases each moniker at the end of its pass
      // through the loop.
      auto held = ComPtr<IMoniker>::Adopt(moniker);
      ComPtr<IPropertyBag> bag;
      if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                        reinterpret_cast<void**>(bag.put())))) {
        names.push_back("?");
        continue;
      }
      VARIANT value;
      VariantInit(&value);
      // Setting the type to BSTR asks the property bag for the name as a string.
      value.vt = VT_BSTR;
      EXPECT_EQ(S_OK, bag->Read(u"FriendlyName", &value, nullptr));
      std::string name;
      // Each UTF-16 unit is cut down to one char, so a letter with a unit below 256 keeps its
      // value as one byte; this is how the test's accented name compares.
      for (UINT i = 0; i < SysStringLen(value.bstrVal); ++i)
        name += static_cast<char>(value.bstrVal[i]);
      // Read allocated the string, so it is freed here once it has been copied.
      SysFreeString(value.bstrVal);
      names.push_back(name);
    }
    return names;
  }

  ComPtr<ICreateDevEnum> devices;
  std::vector<int> cookies, filterCookies;
};

TEST_F(CaptureTest, NoDeviceGivesSFalseAndNoEnumerator) {
  // The out pointer starts at a non-null value, so the check shows that the call writes null when
  // it returns S_FALSE.
  IEnumMoniker* list = reinterpret_cast<IEnumMoniker*>(1);
  EXPECT_EQ(S_FALSE, devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &list, 0));
  EXPECT_EQ(nullptr, list);
}

TEST_F(CaptureTest, ListsDevicesInRegistrationOrderAndSimulatesAnUnreadableName) {
  AddCamera("First camera");
  AddCamera("Broken camera", false);
  AddCamera("Caméra trois");
  // UTF-8 in, UTF-16 out: the accented letter is one unit, shown here by its low byte.
  EXPECT_EQ((std::vector<std::string>{"First camera", "?", "Cam\xE9ra trois"}), Names());

  // Unregistering the middle camera takes it out of the next listing and leaves the other two.
  UnregisterVideoCapture(cookies[1]);
  EXPECT_EQ(2u, Names().size());
}

TEST_F(CaptureTest, ProvidersComeBeforeVirtualDevices) {
  AddCamera("Virtual");
  // The provider is registered after the virtual camera, yet its device must be listed first.
  cookies.push_back(RegisterVideoCaptureProvider([] {
    return std::vector<VideoCaptureDevice>{{"Hardware", true, nullptr}};
  }));
  EXPECT_EQ((std::vector<std::string>{"Hardware", "Virtual"}), Names());
}

TEST_F(CaptureTest, PreviewOfACaptureOnlyDeviceStreamsIntoARendererThroughAConverter) {
  // Registering the converter lets the builder bridge the camera's private format to the renderer.
  filterCookies.push_back(RegisterTransformFilter(u"Test Converter", CLSID_TestConverter,
                                                  MERIT_NORMAL, TestConverter::Create));
  AddCamera("Camera");

  ComPtr<IEnumMoniker> list;
  ASSERT_EQ(S_OK, devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0));
  ComPtr<IMoniker> moniker;
  ASSERT_EQ(S_OK, list->Next(1, moniker.put(), nullptr));
  ComPtr<IBaseFilter> source;
  ASSERT_EQ(S_OK, moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                        reinterpret_cast<void**>(source.put())));

  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(graph.put())));
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(builder.put())));
  ASSERT_EQ(S_OK, builder->SetFiltergraph(graph.get()));
  auto* renderer = new RecordingRenderer();
  ASSERT_EQ(S_OK, graph->AddFilter(source.get(), u"Video Capture"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer, u"TEXTURERENDERER"));

  // The camera has no audio pin, so asking for an audio preview must fail.
  EXPECT_TRUE(FAILED(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Audio, source.get(),
                                           nullptr, renderer)));
  // The camera offers only a capture pin, yet a video preview is still expected to connect.
  ASSERT_EQ(S_OK, builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source.get(),
                                        nullptr, renderer));

  auto control = graph.As<IMediaControl>(IID_IMediaControl);
  auto seeking = graph.As<IMediaSeeking>(IID_IMediaSeeking);
  EXPECT_EQ(S_OK, seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
  // Starting at -1 shows that the call really writes a position.
  LONGLONG position = -1;
  EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&position))
      << "a live graph still reports a position";
  EXPECT_TRUE(SUCCEEDED(control->Run()));
  OAFilterState state;
  // The wait of up to 20 s must end in S_OK once the graph is running.
  EXPECT_EQ(S_OK, control->GetState(20000, &state)) << "a live source does not hold up the pause";
  ASSERT_TRUE(renderer->WaitForFrames(3));
  auto frames = renderer->Frames();
  // The first frame recorded must be the first one the camera sent, numbered 0.
  EXPECT_EQ(0, frames[0]);
  EXPECT_EQ(S_OK, control->Stop());
}

}  // namespace
