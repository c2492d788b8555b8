/*
 * Follows a loaded sound's bytes through an unload and shows that the manager's memory figure
 * drops with them and comes back when they are asked for again.
 */
#include "audio/soundresource.h"

#include "io/resourceloader.h"
#include "io/resourcemanager.h"
#include "io/resourcetesthelpers.h"

#include <gtest/gtest.h>

using namespace GAME;
using namespace GAME::test;

TEST(SoundResource, KeptBytesCountAgainstTheManagersMemory)
{
    ResourceTestEngine engine;
    ResourceLoader loader;
    ResourceManager<SoundResource> manager("- SoundResourceManager", &loader);
    // Four letters and 96 fillers make the 100 bytes expected below.
    engine.WriteFile("sounds/hit.wav", "RIFF" + std::string(96, 'w'));
    SoundResource* sound = manager.LoadResource("sounds/hit.wav");
    EXPECT_EQ(sound->GetResourceType(), Resource::kResourceTypeSound);
    EXPECT_EQ(sound->GetBytes().size(), 100u);
    EXPECT_EQ(manager.GetMemoryUsage(), 100u);
    sound->Unload(0);
    EXPECT_EQ(manager.GetMemoryUsage(), 0u);
    // GetBytes brings the unloaded data back, so the usage after it is 100 again.
    EXPECT_EQ(sound->GetBytes().size(), 100u);
    EXPECT_EQ(manager.GetMemoryUsage(), 100u);
    manager.UnloadResource(sound);
    manager.DestroyAllResources();
    EXPECT_EQ(manager.GetMemoryUsage(), 0u);
}
