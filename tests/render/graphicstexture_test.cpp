// Textures over the headless device: DDS files and "TEX" containers, frames by game time, the
// reduced data length, and the fallback frames after a failed load.
#include "render/graphicscursor.h"
#include "render/graphicstexture.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "io/filesource.h"
#include "io/filesystem.h"
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
#include "platform/module.h"
#include "render/renderdevice.h"
#include "render_headless/headlessconfig.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Checks texture and cursor loading through a started engine on the headless device. Each test
// begins with a fresh folder that also serves as the engine's file source, and feeds bytes built
// in memory either straight to Initialize or through WriteFile and LoadTexture. The captured log
// counts as a result too, so the tests that count its records clear it before each case. Simulated
// device failures come from a configuration that must be in place before the load and is withdrawn
// after it.
class TextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("graphicstexture");
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), nullptr, false, false, false);
        mLog.SetLogPath((mFolder / "game").string());
        mLog.SetBaseUserPath(mFolder.string());
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, &mFiles, std::string(), false, true,
                        "nosound", false, false);
        // The module entry is looked up by name and cast, so its signature has to match
        // ConfigureHeadlessDeviceFunction exactly; the compiler cannot check it.
        mConfigure = reinterpret_cast<ConfigureHeadlessDeviceFunction>(
            GetModuleEntry(LoadFolderModule("headless"), kConfigureHeadlessDeviceEntry));
        ASSERT_NE(mConfigure, nullptr);
        ASSERT_NE(graphics(), nullptr);
        // Drops whatever startup logged, so a test sees only its own records.
        mLog.Clear();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so the entry may still be null
        // here.
        if (mConfigure != nullptr)
        {
            mConfigure(nullptr);
        }
        // The engine shuts down before the folder goes, because its log path and file source both
        // lie in there.
        mLog.Shutdown();
        std::filesystem::remove_all(mFolder);
    }

    GraphicsEngine* graphics() const { return mLog.GetGraphicsEngine(); }
    // Passes on the address of the caller's object, so the caller keeps it alive until
    // mConfigure(nullptr) has been called.
    void Configure(const HeadlessDeviceConfig& config) { mConfigure(&config); }
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on return. Binary mode keeps 0x0A bytes in the image data from being
        // translated.
        std::ofstream(mFolder / name, std::ios::binary) << bytes;
    }
    // Records naming the file.
    int LinesNaming(const std::string& name) const
    {
        int count = 0;
        for (const auto& record : mLog.Records())
        {
            // The quotes make the match exact: 'dds' is not found inside 'damaged dds'. A record
            // that names the file twice still counts once.
            count += record.mText.find("'" + name + "'") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    std::filesystem::path mFolder;
    // Declared before mLog, which receives its address, so it is destroyed after the engine.
    FileSystem mFiles;
    test::CapturingEngine mLog;
    ConfigureHeadlessDeviceFunction mConfigure = nullptr;
};

std::string SquareDds(uint32_t width)
{
    return BuildDds(DdsPixels::kBgra8, width, width);
}

std::vector<std::string> FourFrames()
{
    // Frame i is 4 << i pixels wide, so a width alone tells which frame is showing.
    return {SquareDds(4), SquareDds(8), SquareDds(16), SquareDds(32)};
}

TEST_F(TextureTest, InitializeAcceptsDdsAndContainersAndRefusesWhatDoesNotFit)
{
    const std::string frames = BuildTex(10, FourFrames());
    std::string tooLong = BuildTex(5, {SquareDds(4), SquareDds(8)});
    // The offset skips the eight-byte head, the first frame's four-byte size and the first frame
    // itself, which lands on the first byte of the second frame's size.
    tooLong[8 + 4 + SquareDds(4).size()] = char(0xFF); // the second frame claims more than is left
    // Two bytes after the only frame are too few for another four-byte size, so the container ends
    // inside a size field.
    std::string cutSize = BuildTex(5, {SquareDds(4)}) + std::string(2, '\0');
    struct Case
    {
        const char* name;
        std::string bytes;
        Resource::InitResult result;
        int frames;
        float rate;
    };
    // Frames read before the damage stay: the container whose second of three frames is no image
    // keeps one frame and never reaches the good third. The rate follows the same pattern, 15
    // until a complete head has been read and the container's own value from then on, even if a
    // later frame fails.
    const Case cases[] = {
        {"dds", SquareDds(8), Resource::kInitOk, 1, 15.0f},
        {"four frames", frames, Resource::kInitOk, 4, 10.0f},
        {"any version", BuildTex(10, FourFrames(), 7), Resource::kInitOk, 4, 10.0f},
        {"no frames", BuildTex(-3, {}), Resource::kInitOk, 0, -3.0f},
        {"seven bytes", std::string("TEX\0\x0A\0\0", 7), Resource::kInitNotInitialized, 0, 15.0f},
        {"three bytes of dds", "DDS", Resource::kInitNotInitialized, 0, 15.0f},
        {"other bytes", std::string(64, 'x'), Resource::kInitNotInitialized, 0, 15.0f},
        {"frame past the end", tooLong, Resource::kInitNotInitialized, 1, 5.0f},
        {"frame size cut off", cutSize, Resource::kInitNotInitialized, 1, 5.0f},
        {"frame not an image", BuildTex(5, {SquareDds(4), std::string(200, 'x'), SquareDds(4)}),
         Resource::kInitNotInitialized, 1, 5.0f},
        {"damaged dds", SquareDds(8).substr(0, 100), Resource::kInitNotInitialized, 0, 15.0f},
    };
    for (const Case& c : cases)
    {
        mLog.Clear();
        GraphicsTexture texture(graphics()->GetTextureManager(), c.name);
        EXPECT_EQ(texture.Initialize(c.name, c.bytes.data(), int(c.bytes.size())), c.result) << c.name;
        // Both ends of the list are probed at once: the index just past the last frame and -1 must
        // each give null, which adds up to 2.
        EXPECT_EQ(int(texture.GetTexture(c.frames) == nullptr) + int(texture.GetTexture(-1) == nullptr), 2)
            << c.name;
        for (int i = 0; i < c.frames; ++i)
        {
            EXPECT_NE(texture.GetTexture(i), nullptr) << c.name << " frame " << i;
        }
        EXPECT_EQ(texture.GetFrameRate(), c.rate) << c.name;
        // A refused load logs exactly one record with the name, a good one none.
        EXPECT_EQ(LinesNaming(c.name), c.result == Resource::kInitOk ? 0 : 1) << c.name;
    }
}

TEST_F(TextureTest, TheFrameFollowsGameTimeAndAnyRateStaysInTheList)
{
    test::TestClock clock;
    clock.Advance(1);
    // Ten frames a second over four frames repeat every 400 ms: 250 ms into a round shows frame 2.
    clock.Advance(uint32_t((250 - GetGameTime() % 400 + 400) % 400));
    // Adding 400 before the last remainder above keeps the advance from going negative: at 390 ms
    // it is 260, which leads to 650, again 250 into a round. The loop compares against this value,
    // so the clock must not move inside it.
    const int now = GetGameTime();
    ASSERT_EQ(now % 400, 250);
    // The extremes are there because time multiplied by such a rate no longer fits an int, yet the
    // frame index must still fall within 0 to 3.
    const int rates[] = {10, 1, 0, -10, INT_MAX, INT_MIN};
    for (int rate : rates)
    {
        SCOPED_TRACE(rate);
        const std::string bytes = BuildTex(rate, FourFrames());
        GraphicsTexture texture(graphics()->GetTextureManager(), "animated");
        ASSERT_EQ(texture.Initialize("animated", bytes.data(), int(bytes.size())), Resource::kInitOk);
        // The rate passes through float as it does in GetFrameRate, which rounds INT_MAX up to
        // 2147483648. The step is cut towards zero.
        const double step = std::trunc(double(now) * double(float(rate)) * 0.001);
        // The inner remainder keeps the sign of the step, so 4 is added and the remainder taken
        // again. At 250 ms, rate -10 gives -2.5, cut to -2, then 2; a remainder of 0 becomes 4 and
        // folds back to 0.
        const int expected = int(std::fmod(std::fmod(step, 4.0) + 4.0, 4.0));
        if (rate == 10)
        {
            // Ties the formula to a value worked out by hand: 250 ms at ten frames a second is 2.5
            // steps.
            EXPECT_EQ(expected, 2);
        }
        ASSERT_EQ(texture.GetTexture(), texture.GetTexture(expected)) << rate;
        EXPECT_EQ(texture.GetWidth(), 4 << expected) << rate;
        EXPECT_EQ(texture.GetRect().width, float(4 << expected)) << rate;
    }
}

TEST_F(TextureTest, AReducedSingleFrameContainerIsReadOnlyAsFarAsTheDeviceNeeds)
{
    // Bytes after the image's levels that the device never reads.
    const std::string padded = SquareDds(64) + std::string(1000, 'p');
    const std::string single = BuildTex(15, {padded});
    const std::string multiple = BuildTex(15, {SquareDds(64), SquareDds(64)});
    const std::string dds = padded;
    // The device measures only the image, so the twelve bytes in front of it, container head plus
    // frame size, are added back.
    const unsigned reducedSingle =
        12 + graphics()->GetRenderDevice()->GetTextureDataSize(single.data() + 12, 244, 1);
    // Without this gap the reduced row below could not be told apart from a full read.
    ASSERT_LT(reducedSingle, single.size());
    struct Case
    {
        const char* file;
        const std::string& bytes;
        int reduction;
        size_t length;
        int width;
    };
    // Only a container with one frame and a reduction is shortened. With several frames, with a
    // bare DDS or at reduction 0 the length is the whole file, padding included.
    const Case cases[] = {
        {"single0.tex", single, 0, single.size(), 64},
        {"single1.tex", single, 1, reducedSingle, 32},
        {"multiple1.tex", multiple, 1, multiple.size(), 32},
        {"image1.dds", dds, 1, dds.size(), 32},
    };
    for (const Case& c : cases)
    {
        WriteFile(c.file, c.bytes);
        // Set before the probe, since the expected length depends on the reduction in force.
        graphics()->SetTextureReduction(c.reduction);
        GraphicsTexture probe(graphics()->GetTextureManager(), c.file);
        File* file = mFiles.OpenFile(c.file, kFileModeRead);
        ASSERT_NE(file, nullptr) << c.file;
        EXPECT_EQ(probe.GetDataLength(file), c.length) << c.file;
        mFiles.CloseFile(file);

        // Loads the same file through the engine: the shortened read must still give a valid
        // texture, 64 pixels halved to 32 by a reduction of one.
        GraphicsTexture* texture = graphics()->LoadTexture(c.file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), c.width) << c.file;
        EXPECT_EQ(texture->GetInitResult(), Resource::kInitOk) << c.file;
        graphics()->UnloadTexture(texture);
    }
    EXPECT_EQ(GraphicsTexture(graphics()->GetTextureManager(), "none").GetDataLength(nullptr), 0u);
}

TEST_F(TextureTest, AFailedLoadDrawsItsFallbackFrame)
{
    struct Case
    {
        const char* file;
        std::string bytes;
        bool outOfMemory;
        bool lost;
        Resource::InitResult result;
        // Compared only when the load fails; null then means that no frame at all is expected.
        const RenderTexture* frame;
    };
    const Case cases[] = {
        {"fine.tex", BuildTex(15, {SquareDds(8)}), false, false, Resource::kInitOk, nullptr},
        {"memory.dds", SquareDds(8), true, false, Resource::kInitOutOfMemory, graphics()->GetEmptyTexture()},
        {"memory.tex", BuildTex(15, {SquareDds(8)}), true, false, Resource::kInitOutOfMemory,
         graphics()->GetEmptyTexture()},
        {"invalid.tex", "TEX!nonsense", false, false, Resource::kInitNotInitialized,
         graphics()->GetDefaultTexture()},
        {"lost.dds", SquareDds(8), false, true, Resource::kInitFailed, nullptr},
    };
    // The good row expects the full width of 8, which a reduction would halve.
    graphics()->SetTextureReduction(0);
    for (const Case& c : cases)
    {
        WriteFile(c.file, c.bytes);
        HeadlessDeviceConfig config;
        config.outOfVideoMemory = c.outOfMemory;
        config.deviceLost = c.lost;
        Configure(config);
        GraphicsTexture* texture = graphics()->LoadTexture(c.file);
        ASSERT_NE(texture, nullptr);
        const RenderTexture* drawn = texture->GetTexture();
        EXPECT_EQ(texture->GetInitResult(), c.result) << c.file;
        if (c.result == Resource::kInitOk)
        {
            ASSERT_NE(drawn, nullptr);
            EXPECT_EQ(texture->GetWidth(), 8);
            EXPECT_GT(texture->GetVideoMemoryUsage(), 0u);
        }
        else
        {
            EXPECT_EQ(drawn, c.frame) << c.file;
        }
        // A failed load counts as ready too, even the lost-device one that has no frame to draw.
        EXPECT_TRUE(texture->GetIsReadyToUse()) << c.file;
        // Withdrawn while config is still in scope, and before the next case sets its own.
        mConfigure(nullptr);
        graphics()->UnloadTexture(texture);
    }
}

} // namespace

TEST_F(TextureTest, ACursorKeepsTheBytesAfterItsContainerHeadAndRefusesAnythingElse)
{
    const std::string frame = FourFrames()[1];
    const std::string one = BuildTex(15, {frame});
    const std::string headOnly = BuildTex(15, {}) + std::string(4, '\0');
    struct Case
    {
        const char* name;
        std::string bytes;
        Resource::InitResult result;
        std::string kept;
    };
    const Case cases[] = {
        {"one frame", one, Resource::kInitOk, one.substr(12)},
        // Twelve bytes end in an empty frame, which the texture itself refuses.
        {"exactly the head", headOnly, Resource::kInitNotInitialized, std::string()},
        // The texture takes an empty container of eight bytes; the cursor has no head to skip.
        {"eight bytes", BuildTex(15, {}), Resource::kInitNotInitialized, std::string()},
        {"eleven bytes", BuildTex(15, {}) + std::string(3, '\0'), Resource::kInitNotInitialized,
         std::string()},
        // The texture is made, but the window needs a container.
        {"bare dds", frame, Resource::kInitNotInitialized, std::string()},
        {"not an image", std::string(40, 'x'), Resource::kInitNotInitialized, std::string()},
    };
    for (const Case& c : cases)
    {
        mLog.Clear();
        GraphicsCursor cursor(graphics()->GetCursorManager(), c.name);
        EXPECT_EQ(cursor.Initialize(c.name, c.bytes.data(), int(c.bytes.size())), c.result) << c.name;
        // With no data the length drops to zero, so a refused load compares equal to the empty
        // string.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor.GetTextureData()),
                              cursor.GetTextureData() != nullptr ? cursor.GetTextureSize() : 0),
                  c.kept)
            << c.name;
        EXPECT_EQ(cursor.GetTextureSize(), c.kept.size()) << c.name;
        EXPECT_EQ(cursor.GetTextureData() != nullptr, c.result == Resource::kInitOk) << c.name;
        EXPECT_EQ(LinesNaming(c.name), c.result == Resource::kInitOk ? 0 : 1) << c.name;
        // Destroy has to clear pointer and size together, whether or not the load succeeded.
        cursor.Destroy();
        EXPECT_EQ(cursor.GetTextureData(), nullptr) << c.name;
        EXPECT_EQ(cursor.GetTextureSize(), 0u) << c.name;
    }
    // A later load fills the copy again.
    GraphicsCursor cursor(graphics()->GetCursorManager(), "again");
    ASSERT_EQ(cursor.Initialize("again", one.data(), int(one.size())), Resource::kInitOk);
    cursor.Destroy();
    ASSERT_EQ(cursor.Initialize("again", one.data(), int(one.size())), Resource::kInitOk);
    EXPECT_EQ(cursor.GetTextureSize(), one.size() - 12);
}

TEST_F(TextureTest, AFailedLoadAfterAResetWithoutEngineTexturesHasNoFrameToReport)
{
    // A reset that could not remake the primary surface leaves the engine without its default
    // and empty textures.
    graphics()->PreDeviceReset();
    // The invalid file would otherwise get the default texture as its fallback, and the checks
    // below would test nothing new.
    ASSERT_EQ(graphics()->GetDefaultTexture(), nullptr);
    WriteFile("invalid.tex", "TEX!nonsense");
    GraphicsTexture* texture = graphics()->LoadTexture("invalid.tex");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetTexture(), nullptr);
    EXPECT_EQ(texture->GetNumFrames(), 0);
    EXPECT_EQ(texture->GetVideoMemoryUsage(), 0u);
    EXPECT_GT(texture->GetSystemMemoryUsage(), 0u);
    graphics()->UnloadTexture(texture);
    // Brings the engine's own textures back, so the fixture shuts down a complete engine.
    graphics()->PostDeviceReset();
    EXPECT_NE(graphics()->GetDefaultTexture(), nullptr);
}
