/*
 * Tests the engine's lifecycle through TestEngine: the initialization checks and Kill, and the
 * error each call gives before Start. It also covers saving a presented frame, the timing values,
 * the viewport registry, the client area and screen mode, and the terminate callback. The custom
 * object registry is tested too. Gamma ramps are built from a table file, from gamma, brightness
 * and contrast, and from fades.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "formats/DGPngImage.h"
#include "support/Scratch.h"

TEST(Engine, InitializeChecksAndKill) {
    TestEngine e;
    EXPECT_TRUE(e.IsConstructedOK());
    DGraphicsEngineInit init;
    init.horizResolution = 640;
    init.vertResolution = 480;
    init.colorDepth = 16;
    // 16 bits is refused by the test mode's depth check.
    EXPECT_STREQ(e.Initialize(&init).GetErrorMessage(), "Desired Color Depth Not Supported");
    init.colorDepth = 32;
    init.horizResolution = 0;
    EXPECT_STREQ(e.Initialize(&init).GetErrorMessage(), "Desired Screen Resolution Not Supported");
    init.horizResolution = 640;
    init.backBufferColor = 0x123456;
    ASSERT_FALSE(e.Initialize(&init).IsError());
    // A 32-bit depth gives 4 bytes per pixel.
    EXPECT_EQ(e.GetBytesPerPixel(), 4);
    EXPECT_EQ(e.GetBackBufferColor(), 0x123456u);
    init.horizResolution = 800;
    DGError again = e.Initialize(&init);
    // A second Initialize is refused and the first resolution stays; only after Kill does 800 take
    // effect.
    EXPECT_STREQ(again.GetErrorMessage(), "Engine Already Initialized");
    EXPECT_EQ(e.GetHorizResolution(), 640);
    EXPECT_FALSE(e.Kill().IsError());
    EXPECT_FALSE(e.IsInitialized());
    EXPECT_FALSE(e.Initialize(&init).IsError());
    EXPECT_EQ(e.GetHorizResolution(), 800);
}

TEST(Engine, NotInitializedMessagesAndKinds) {
    TestEngine e;
    char name[] = "x";
    struct Case {
        DGError err;
        DGErrorTypeEnum kind;
    } cases[] = {
        {e.LoadTileSet(name, 1), DGErrorInitialization},
        {e.NewLevel(0, 0, 1, 1, 1, 1), DGErrorInitialization},
        {e.LoadLevel(name, 1), DGErrorInitialization},
        {e.SaveLevel(name, 0), DGErrorInitialization},
        {e.FreeTileSet(1), DGErrorGeneral},
        {e.FreeLevel(1), DGErrorGeneral},
        {e.DrawFrame(), DGErrorGeneral},
        {e.SetViewPortLevel(1, 1), DGErrorGeneral},
        {e.LoadGammaRamp(name), DGErrorGeneral},
        {e.SaveFrame(name), DGErrorGeneral},
    };
    // Every call made before Start gives the same message; the loading and creating calls mark it
    // as an initialization error, the rest as general.
    for (auto const &c : cases) {
        EXPECT_STREQ(c.err.GetErrorMessage(), "Engine Not Initialized");
        EXPECT_EQ(c.err.GetErrorType(), c.kind);
    }
    EXPECT_STREQ(e.ChangeFullScreenMode(true).GetErrorMessage(),
                 "Can't Change Windowed Mode: Engine Not Initialized");
}

TEST(Engine, SaveFrameWritesWhatTheModeReadsBack) {
    ScratchDir dir;
    std::string file = dir.File("frame.png");
    TestEngine e;
    e.Start();
    // The mode's refusal comes back as it is, and nothing is written.
    EXPECT_STREQ(e.SaveFrame(file.c_str()).GetErrorMessage(), "No Frame Presented Yet");
    EXPECT_TRUE(dir.Entries().empty());

    // A 5 x 3 frame yields 15 pixels whose words are 0 to 14.
    e.presentedWidth = 5;
    e.presentedHeight = 3;
    DGError err = e.SaveFrame(file.c_str());
    ASSERT_FALSE(err.IsError()) << err.GetErrorMessage();
    FILE *f = fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    DGPngImage img;
    ASSERT_TRUE(img.Load(f, false));
    fclose(f);
    // The loaded pixels are three bytes each, so the alpha byte of each word is not compared.
    ASSERT_EQ(img.width, 5);
    ASSERT_EQ(img.height, 3);
    for (int i = 0; i < 15; i++) // pixel i holds the word i: red, green, blue = 0, 0, i
        EXPECT_EQ(img.pixels[i * 3] << 16 | img.pixels[i * 3 + 1] << 8 | img.pixels[i * 3 + 2], i);
}

TEST(Engine, TimingModel) {
    TestEngine e;
    e.SetTime(500); // ignored before initialization
    EXPECT_EQ(e.GetTickCount(), 0u);
    e.Start();
    // The first SetTime after Start sets the base; the second gives a difference of 1033 - 1000 =
    // 33.
    e.SetTime(1000);
    e.SetTime(1033);
    e.Interpolate(0.5f);
    EXPECT_EQ(e.GetTimeDif(), 33);
    // Half of 33 is 16.5, and the interpolated time adds it to the earlier time: 1000 + 16.5 =
    // 1016.5. The tick count stays at the latest time, 1033.
    EXPECT_DOUBLE_EQ(e.GetInterpolatedTimeDif(), 16.5);
    EXPECT_DOUBLE_EQ(e.GetInterpolatedTime(), 1016.5);
    EXPECT_EQ(e.GetTickCount(), 1033u);
    EXPECT_FLOAT_EQ(e.GetInterpolationAmount(), 0.5f);
}

TEST(Engine, ViewPortRegistry) {
    TestEngine e;
    e.Start();
    tagRECT r{0, 0, 99, 99};
    ASSERT_FALSE(e.CreateViewPort(3, r, 640, 480).IsError());
    // IDs must be unique while in use; deleting 3 frees it for reuse.
    EXPECT_STREQ(e.CreateViewPort(3, r, 640, 480).GetErrorMessage(),
                 "Viewport ID Already in Use\nID: 3");
    EXPECT_TRUE(e.DeleteViewPort(3));
    EXPECT_FALSE(e.CreateViewPort(3, r, 640, 480).IsError());
    EXPECT_STREQ(e.SetViewPortLevel(4, 1).GetErrorMessage(), "Failed to Find Viewport\nID: 4");
    // -1 clears the level without error, but an ID with no loaded level is refused.
    EXPECT_FALSE(e.SetViewPortLevel(3, -1).IsError());
    EXPECT_STREQ(e.SetViewPortLevel(3, 9).GetErrorMessage(), "Viewport Level ID Invalid");
    EXPECT_EQ(e.GetViewPort(3)->GetLevel(), nullptr);
    EXPECT_FALSE(e.ScrollLevel(3, 1, 1)); // no level
    e.SetViewPortZoomLevel(3, 2.0);
    e.ChangeViewPortZoomLevel(3, 0.5);
    // ChangeViewPortZoomLevel adds to the zoom: 2.0 + 0.5 = 2.5.
    EXPECT_DOUBLE_EQ(e.GetViewPort(3)->GetZoomLevel(), 2.5);

    // A display change lays every viewport out again.
    ASSERT_FALSE(e.CreateViewPort(4, tagRECT{0, 0, 639, 479}, 640, 480).IsError());
    EXPECT_FALSE(e.ChangeResolution(800, 600).IsError());
    // The full-width viewport's right edge moves from 639 to 799 with the new width.
    EXPECT_EQ(e.GetViewPort(4)->GetRect().right, 799);
    EXPECT_EQ(e.GetHorizResolution(), 800);
    EXPECT_FALSE(e.ChangeColorDepth(16).IsError());
    EXPECT_EQ(e.GetColorDepth(), 16);
}

TEST(Engine, ClientAreaAndFullScreenSwitch) {
    TestEngine e;
    e.Start();
    EXPECT_TRUE(e.IsWithinClientArea(0, 0));
    // Both edges count as inside, so x runs from 0 to 640 inclusive, while 641 and -1 are outside.
    EXPECT_TRUE(e.IsWithinClientArea(640, 480));
    EXPECT_FALSE(e.IsWithinClientArea(641, 0));
    EXPECT_FALSE(e.IsWithinClientArea(-1, 0));

    EXPECT_STREQ(e.ChangeFullScreenMode(false).GetErrorMessage(), "Screen Mode Already Chosen");
    EXPECT_FALSE(e.ToggleFullScreenMode().IsError());
    EXPECT_TRUE(e.GetFullScreenMode());
    // After switching to full screen the engine reports itself not initialized.
    EXPECT_FALSE(e.IsInitialized());
}

namespace {
// Set by OnTerminate so the test can tell when the callback ran.
bool terminated = false;
void OnTerminate() {
    terminated = true;
}
} // namespace

TEST(Engine, TerminateFunctionRunsOnceAtDestruction) {
    terminated = false;
    {
        TestEngine e;
        e.SetOnTerminateFunction(&OnTerminate);
        EXPECT_FALSE(terminated);
    }
    // The callback had not run while the engine was alive, and has run once it is destroyed.
    EXPECT_TRUE(terminated);
}

TEST(CustomObjects, RegistryAndLifecycle) {
    std::vector<std::string> log;
    int nextID = 1;
    TestEngine e;
    e.Start();
    RecordingType type(7, &log, &nextID), clash(7, &log, &nextID);
    EXPECT_TRUE(e.RegisterCustomObjectType(&type));
    // A second type with the same ID 7 is refused.
    EXPECT_FALSE(e.RegisterCustomObjectType(&clash));

    DGCustomObjectInitData onScreen(DGBindOnTop, DGBindOnTop, 0, 0, true, true);
    DGCustomObject *o = nullptr;
    EXPECT_STREQ(e.CreateCustomObject(nullptr, 7, &onScreen).GetErrorMessage(),
                 "Null Custom Object Pointer Passed");
    RecordingType::created = 0;
    EXPECT_STREQ(e.CreateCustomObject(&o, 8, &onScreen).GetErrorMessage(),
                 "Custom Object Type Not Registered");
    // An unregistered type builds no object.
    EXPECT_EQ(RecordingType::created, 0);
    EXPECT_STREQ(e.CreateCustomObject(&o, 7, nullptr).GetErrorMessage(),
                 "Null Initialization Data Passed To Custom Object Creation Function");

    DGCustomObjectInitData badViewPort(5, DGBindOnTop, 0, 0, true, true);
    DGError bad = e.CreateCustomObject(&o, 7, &badViewPort);
    EXPECT_TRUE(bad.IsError());
    // A creation that fails on its binding leaves no object list for the type.
    EXPECT_EQ(e.GetCustomObjectList(7), nullptr); // no list made by a failed creation

    DGCustomObject *a = nullptr, *b = nullptr;
    ASSERT_FALSE(e.CreateCustomObject(&a, 7, &onScreen).IsError());
    ASSERT_FALSE(e.CreateCustomObject(&b, 7, &onScreen).IsError());
    // Objects are looked up by type and instance ID.
    EXPECT_EQ(e.GetCustomObject(7, b->GetInstanceID()), b);
    EXPECT_TRUE(e.DeleteCustomObject(7, a->GetInstanceID()));
    EXPECT_EQ(e.GetCustomObjectList(7)->GetCount(), 1);
    EXPECT_FALSE(e.DeleteCustomObject(9, 0));
    EXPECT_FALSE(e.DeleteCustomObject(nullptr));
    // Instance ID -1 deletes every object of the type but keeps its list, now empty, and the
    // screen's top list drops its emptied sublist.
    EXPECT_TRUE(e.DeleteCustomObject(7, -1));
    ASSERT_NE(e.GetCustomObjectList(7), nullptr);
    EXPECT_EQ(e.GetCustomObjectList(7)->GetCount(), 0);
    EXPECT_EQ(e.GetObjectsOnTop()->GetSubLists()->GetCount(), 0);

    // Kill drops every object and keeps the types.
    ASSERT_FALSE(e.CreateCustomObject(&a, 7, &onScreen).IsError());
    e.Kill();
    // After Kill the type's list is gone, yet after a new Start type 7 creates objects without
    // registering again.
    EXPECT_EQ(e.GetCustomObjectList(7), nullptr);
    e.Start();
    EXPECT_FALSE(e.CreateCustomObject(&a, 7, &onScreen).IsError());
}

namespace {
std::string WriteTemp(std::vector<unsigned char> const &bytes) {
    char name[] = "/tmp/dg2d-gammaXXXXXX";
    // mkstemp fills in the X's and opens the file; the caller removes it by the returned name.
    int fd = mkstemp(name);
    FILE *f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return name;
}
} // namespace

TEST(Gamma, TableFile) {
    TestEngine e;
    e.Start();
    // 768 little-endian 16-bit words, one per entry of the three 256-entry ramps, each holding its
    // own index.
    std::vector<unsigned char> bytes(1536);
    for (int i = 0; i < 768; i++) {
        bytes[2 * i] = static_cast<unsigned char>(i & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(i >> 8);
    }
    std::string good = WriteTemp(bytes);
    ASSERT_FALSE(e.LoadGammaRamp(good.data()).IsError());
    // Entry k of ramp c reads word c * 256 + k, so green entry 0 is 256 and blue entry 255 is 767.
    EXPECT_EQ(e.GetGammaRamp(0)[1], 1);
    EXPECT_EQ(e.GetGammaRamp(1)[0], 256);
    EXPECT_EQ(e.GetGammaRamp(2)[255], 767);
    // A file one byte short or one byte over is refused.
    for (size_t size : {1535u, 1537u}) {
        std::string bad = WriteTemp(std::vector<unsigned char>(size));
        EXPECT_STREQ(e.LoadGammaRamp(bad.data()).GetErrorMessage(),
                     "Gamma Table File Size Is Incorrect");
        remove(bad.c_str());
    }
    char missing[] = "/nonexistent/gamma.tbl";
    EXPECT_STREQ(e.LoadGammaRamp(missing).GetErrorMessage(), "Could Not Open Gamme Table File");
    remove(good.c_str());
}

TEST(Gamma, RampAndFade) {
    TestEngine e;
    e.Start();
    double gamma[3] = {1.0, 1.0, 1.0};
    int brightness[3] = {0, -600, 0};
    int contrast[3] = {100, 100, 100};
    ASSERT_FALSE(e.CreateGammaRamp(gamma, brightness, contrast).IsError());
    // Gamma 1, brightness 0 and contrast 100 give entry k = k * 257, so entry 1 holds 257 and
    // entry 255 holds 65535.
    EXPECT_EQ(e.GetGammaRamp(0)[255], 65535);
    EXPECT_EQ(e.GetGammaRamp(0)[1], 257);
    // Brightness -600 drives every green entry to 0.
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(e.GetGammaRamp(1)[i], 0);

    ASSERT_FALSE(e.CreateGammaFade(0.5f, nullptr).IsError());
    // An amount of 0.5 halves the top entry from 65535 to 32767. Green, zeroed above, reads the
    // same, so the fade is not taken from the ramp CreateGammaRamp left.
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(e.GetGammaRamp(c)[255], 32767);

    DTVector<DGGammaExclude> keep(4);
    DGGammaExclude x;
    x.level = 255;
    x.red = true;
    keep.Add(x);
    // A full fade zeroes the ramps except the excluded entry: only red at level 255 keeps 65535,
    // while green at 255 and red at 254 go to 0.
    ASSERT_FALSE(e.CreateGammaFade(1.0f, &keep).IsError());
    EXPECT_EQ(e.GetGammaRamp(0)[255], 65535);
    EXPECT_EQ(e.GetGammaRamp(1)[255], 0);
    EXPECT_EQ(e.GetGammaRamp(0)[254], 0);
    // Amounts outside 0 to 1 are refused.
    for (float bad : {-0.1f, 1.5f})
        EXPECT_STREQ(e.CreateGammaFade(bad, nullptr).GetErrorMessage(),
                     "Fade Amount Is Out Of Bounds");
}
