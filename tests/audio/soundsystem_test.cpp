/*
 * Drives the stream callbacks and the sound resource directly, without a sound manager. The
 * callback tests share a small file whose bytes equal their own offsets, so a value that is read
 * tells where it came from. Open must come first, as it fills in the handle that seek, tell, read
 * and close take. The resource test then loads files with different opening bytes and checks which
 * are kept.
 */
#include "audio/soundresource.h"
#include "audio/soundsystem.h"
#include "io/resourceloader.h"
#include "io/resourcemanager.h"
#include "io/resourcetesthelpers.h"

#include <gtest/gtest.h>

using namespace GAME;
using namespace GAME::test;

namespace
{

class StreamCallbacks : public ::testing::Test
{
protected:
    StreamCallbacks()
    {
        // Byte i holds the value i, for offsets 0 to 99.
        std::string bytes;
        for (int i = 0; i < 100; ++i)
        {
            bytes.push_back(char(i));
        }
        mEngine.WriteFile("music/theme.ogg", bytes);
    }
    ~StreamCallbacks() override
    {
        // Closes only what a test opened; a test that never opened the stream leaves the handle
        // null.
        if (mHandle != nullptr)
        {
            SoundSystem::StreamCloseCallback(mHandle);
        }
    }

    ResourceTestEngine mEngine;
    void* mHandle = nullptr;
};

TEST_F(StreamCallbacks, SeeksStayWithinTheFile)
{
    ASSERT_EQ(SoundSystem::StreamOpenCallback("music/theme.ogg", &mHandle), 1u);
    struct Case
    {
        int start;
        int offset;
        int origin;
        int position;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 backwards from the end, so
    // offset 10 gives 100 - 10 = 90. Results are held to 0 to 100: 30 + 90 stops at 100, and 100 -
    // 200 at 0. An unknown origin such as 9 leaves the position at 30.
    const Case cases[] = {
        {0, 40, 0, 40},  {0, 400, 0, 100}, {0, -5, 0, 0},  {30, 20, 1, 50},  {30, 90, 1, 100},
        {30, -50, 1, 0}, {0, 10, 2, 90},   {0, 200, 2, 0}, {0, -10, 2, 100}, {30, 7, 9, 30},
    };
    for (const Case& c : cases)
    {
        // Puts the stream at the case's start, whatever the case before left.
        SoundSystem::StreamSeekCallback(mHandle, c.start, 0);
        EXPECT_EQ(SoundSystem::StreamSeekCallback(mHandle, c.offset, c.origin), c.position)
            << c.start << " " << c.offset << " " << c.origin;
        EXPECT_EQ(SoundSystem::StreamTellCallback(mHandle), c.position);
    }
}

TEST_F(StreamCallbacks, ReadsStopAtTheEnd)
{
    ASSERT_EQ(SoundSystem::StreamOpenCallback("music/theme.ogg", &mHandle), 1u);
    unsigned char buffer[64] = {};
    EXPECT_EQ(SoundSystem::StreamReadCallback(mHandle, buffer, 4), 4);
    EXPECT_EQ(buffer[3], 3);
    SoundSystem::StreamSeekCallback(mHandle, 90, 0);
    // 64 bytes are asked for at 90, but only 90 to 99 remain, so 10 are read.
    EXPECT_EQ(SoundSystem::StreamReadCallback(mHandle, buffer, 64), 10);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(buffer[9], 99);
    EXPECT_EQ(SoundSystem::StreamTellCallback(mHandle), 100);
    // At the end a read gives 0 and no error value.
    EXPECT_EQ(SoundSystem::StreamReadCallback(mHandle, buffer, 64), 0);
}

TEST_F(StreamCallbacks, AMissingFileOpensNothing)
{
    // A local marker, not mHandle, so the destructor does not try to close it; a failed open must
    // leave it as it was.
    void* handle = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(SoundSystem::StreamOpenCallback("music/none.ogg", &handle), 0u);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x1));
}

TEST(SoundResource, OnlyRiffAndOggImagesAreKept)
{
    ResourceTestEngine engine;
    ResourceLoader loader;
    ResourceManager<SoundResource> manager("- SoundResourceManager", &loader);
    struct Case
    {
        const char* file;
        std::string bytes;
        bool kept;
    };
    // The first four bytes decide, not the file name: one wrong letter, three bytes or an empty
    // file are all turned down.
    const Case cases[] = {
        {"a.wav", "RIFF" + std::string(40, 'x'), true},
        {"b.ogg", "OggS" + std::string(40, 'x'), true},
        {"c.wav", "RIFX" + std::string(40, 'x'), false},
        {"d.wav", "RIF", false},
        {"e.wav", "", false},
    };
    for (const Case& c : cases)
    {
        engine.WriteFile(c.file, c.bytes);
        SoundResource* sound = manager.LoadResource(c.file);
        // A refused file still gives a resource object; the refusal shows in its null image, zero
        // size and init result.
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->GetSoundImage(true) != nullptr, c.kept) << c.file;
        EXPECT_EQ(sound->GetDataSize(), c.kept ? c.bytes.size() : 0u) << c.file;
        EXPECT_EQ(sound->GetInitResult() == Resource::kInitOk, c.kept) << c.file;
        manager.UnloadResource(sound);
    }
    manager.DestroyAllResources();
    EXPECT_EQ(manager.GetMemoryUsage(), 0u);
}

} // namespace
