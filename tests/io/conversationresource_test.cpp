/*
 * Checks that a conversation resource reads its file only when its data or size is asked for, and
 * computes the MD5 digest of the bytes at that point. The tests write small files through the
 * engine fixture, get the resource from a manager, and then watch data, size, digest and ready
 * state through load, eviction and a missing file.
 */
#include "io/conversationresource.h"

#include "io/resourceloader.h"
#include "io/resourcemanager.h"
#include "resourcetesthelpers.h"

#include <gtest/gtest.h>

using namespace GAME;
using namespace GAME::test;

namespace
{

// Members are destroyed in reverse order, so the manager goes before the loader it points to and
// the engine goes last.
class ConversationTest : public ::testing::Test
{
protected:
    ConversationTest() : manager("- ConversationResourceManager", &loader) {}
    ~ConversationTest() override { manager.DestroyAllResources(); }

    ResourceTestEngine engine;
    ResourceLoader loader;
    ResourceManager<ConversationResource> manager;
};

} // namespace

TEST_F(ConversationTest, DataLoadsOnFirstUseWithItsDigest)
{
    engine.WriteFile("talk/intro.cnv", "abc");
    ConversationResource* conversation = manager.LoadResource("talk/intro.cnv");
    EXPECT_EQ(conversation->GetResourceType(), Resource::kResourceTypeConversation);
    // Order matters here: the digest and ready state are checked before GetDataSize, because that
    // call triggers the load.
    EXPECT_EQ(conversation->GetHash(), MD5Digest());
    EXPECT_FALSE(conversation->GetIsReadyToUse());
    EXPECT_EQ(conversation->GetDataSize(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(conversation->GetData()), 3), "abc");
    EXPECT_EQ(conversation->GetHash().ToString(), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(conversation->GetSystemMemoryUsage(), 0u);
}

TEST_F(ConversationTest, EvictionFreesTheDataAndItsSize)
{
    engine.WriteFile("talk/a.cnv", "message digest");
    ConversationResource* conversation = manager.LoadResource("talk/a.cnv");
    ASSERT_EQ(conversation->GetDataSize(), 14u);
    conversation->Unload(0);
    EXPECT_FALSE(conversation->GetIsReadyToUse());
    // The digest of the last load stays; the data and its size go together.
    EXPECT_EQ(conversation->GetHash().ToString(), "F96B697D7CB7938D525A2F31AAF161D0");
    engine.WriteFile("talk/a.cnv", "a");
    // Asking for the size after eviction reads the file again, so the new one-byte content shows
    // up.
    EXPECT_EQ(conversation->GetDataSize(), 1u);
    EXPECT_EQ(conversation->GetHash().ToString(), "0CC175B9C0F1B6A831C399E269772661");
}

TEST_F(ConversationTest, MissingFileLeavesNoData)
{
    ConversationResource* conversation = manager.LoadResource("talk/none.cnv");
    EXPECT_EQ(conversation->GetData(), nullptr);
    EXPECT_EQ(conversation->GetDataSize(), 0u);
    // Ready does not mean that data exists: a failed load also ends in this state, so callers must
    // check the pointer.
    EXPECT_TRUE(conversation->GetIsReadyToUse());
    EXPECT_EQ(conversation->GetInitResult(), Resource::kInitNotInitialized);
}
