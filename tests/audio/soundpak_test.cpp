/*
 * Plays sound packs made from database records and checks both what a pack holds and which calls
 * reach the sound module. The fixture writes the records first and builds the entity world from
 * them, and the tests then create their packs from that world by file name. Stops and fades are
 * followed by an Update of the sound manager before the next play or check. Tests that look at
 * random pitch seed the generator first, so a run repeats its picks.
 */
#include "audio/soundentity.h"
#include "audio/soundpak.h"
#include "engine/core/random.h"
#include "fixtures/entitykit.h"
#include "lib/databasewriter.h"
#include "objects/objectmanager.h"
#include "soundtestkit.h"
#include "world/region.h"

#include <cstdint>
#include <iterator>
#include <set>
#include <string>

using namespace GAME;
using namespace GAME::test;

namespace
{

// Every "SetPlaybackRate" the module was given.
std::set<int> Rates(const std::vector<std::string>& calls)
{
    // A set drops repeats and sorts, so callers can compare the distinct rates or take the lowest
    // from begin().
    std::set<int> rates;
    for (const std::string& call : calls)
    {
        const size_t at = call.find("SetPlaybackRate ");
        if (at != std::string::npos)
        {
            // The searched text is 16 characters long with its space, so the number starts at at +
            // 16; stoi stops at the first character that is no digit.
            rates.insert(std::stoi(call.substr(at + 16)));
        }
    }
    return rates;
}

// Records whose pitch and weight values reach past an int's arithmetic, with two sounds each.
const char* const kExtremeValues[] = {
    "pitchUp,1073741824,",
    "pitchUp,2147483647,pitchStep,2147483647,",
    "pitchUp,-2147483648,pitchStep,-2147483648,",
    "pitchUp,20,pitchStep,-5000,",
    "pitchUp,3,pitchStep,2000000000,weight1,2147483647,weight2,2147483647,",
    "weight1,-2147483648,weight2,-2147483648,",
};

// The listener sits at the origin of mRegion, so a sound's distance is simply the length of its
// position vector there.
class SoundPakTest : public ::testing::Test
{
protected:
    // mSound is bound to the manager that Start returns, which needs mKit to be constructed
    // already.
    SoundPakTest() : mSound(mKit.Start())
    {
        // The names leave gaps at 2 and 4 to 6, and weight2 has no sound to go with it, so three
        // sounds should load with weights 10, 0 and 30.
        mWriter.AddTextRecord("records/sparse.dbr",
                              "Class,SoundPak,soundName1,sound/hit.wav,soundName3,sound/"
                              "other.wav,soundName7,sound/hit.wav,weight1,10,weight3,0,"
                              "weight7,30,weight2,99,volumeSet,Music,volume,0.5,");
        // Same key as above but with a small m, to show that the volume set's name is matched by
        // case.
        mWriter.AddTextRecord("records/lower.dbr",
                              "Class,SoundPak,soundName1,sound/hit.wav,volumeSet,music,");
        mWriter.AddTextRecord(
            "records/pitched.dbr",
            "Class,SoundPak,soundName1,sound/hit.wav,pitchUp,2,pitchStep,0,fallOff,5.0,volume,1.0,");
        mWriter.AddTextRecord("records/stream.dbr", "Class,SoundPak,soundName1,music/theme.ogg,fallOff,5.0,");
        mWriter.AddTextRecord("records/emitter.dbr", "Class,SoundEntity,");
        for (size_t i = 0; i < std::size(kExtremeValues); ++i)
        {
            mWriter.AddTextRecord(
                "records/extreme" + std::to_string(i) + ".dbr",
                std::string("Class,SoundPak,soundName1,sound/hit.wav,soundName2,sound/hit.wav,"
                            "fallOff,5.0,") +
                    kExtremeValues[i]);
        }
        // The world is given the writer, so the records are added before this point.
        mWorld = std::make_unique<EntityWorld>(mWriter);
        mSound.SetEarsPosition(WorldVec3(&mRegion, Vec3()));
    }

    // Gives null when the record's class is not a sound pack, which the loading test relies on.
    SoundPak* Pak(const char* file) { return mWorld->manager->CreateObjectFromFile<SoundPak>(file); }

    // Must stay declared before mSound, since members are initialised in declaration order.
    SoundKit mKit;
    SoundManager& mSound;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mWorld;
    Region mRegion{ABBox(Vec3(), Vec3(1000, 1000, 1000))};
};

TEST_F(SoundPakTest, LoadingPacksTheLoadedSoundsWithTheirWeights)
{
    SoundPak* pak = Pak("records/sparse.dbr");
    ASSERT_NE(pak, nullptr);
    EXPECT_EQ(pak->GetNumLoaded(), 3);
    // 10 + 0 + 30; the 99 of the nameless second entry is left out.
    EXPECT_EQ(pak->GetTotalWeight(), 40);
    const int weights[] = {10, 0, 30};
    const char* files[] = {"sound/hit.wav", "sound/other.wav", "sound/hit.wav"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(pak->GetWeight(i), weights[i]) << i;
        EXPECT_STREQ(pak->GetSound(i).GetFileName(), files[i]) << i;
        EXPECT_EQ(pak->GetSound(i).volumeSet, kVolumeSetMusic);
    }
    // One past the last loaded sound gives a descriptor with id -1 rather than reading beyond the
    // pack.
    EXPECT_EQ(pak->GetSound(3).id, -1);
    SoundPak* lower = Pak("records/lower.dbr");
    ASSERT_NE(lower, nullptr);
    // The name that did not match leaves the pack in the effects set.
    EXPECT_EQ(lower->GetSound(0).volumeSet, kVolumeSetEffects);
    // A record of another class is no pack.
    EXPECT_EQ(Pak("records/emitter.dbr"), nullptr);
}

TEST_F(SoundPakTest, PitchSpreadsBothWaysInTwoDimensionsAndUpInThree)
{
    struct Case
    {
        bool threeD;
        std::set<int> rates;
    };
    // A pitchUp of 2 gives five rates 2000 apart. In two dimensions they run from 44100 - 2 x 2000
    // = 40100 to 48100; in three the same spread starts at the plain rate and ends at 44100 + 4 x
    // 2000 = 52100.
    const Case cases[] = {
        {false, {40100, 42100, 44100, 46100, 48100}},
        {true, {44100, 46100, 48100, 50100, 52100}},
    };
    SoundPak* pak = Pak("records/pitched.dbr");
    ASSERT_NE(pak, nullptr);
    for (const Case& c : cases)
    {
        SRand(7);
        // Drops the calls of the case before, which would otherwise mix its rates into this one.
        mKit.TakeCalls();
        // Sixty seeded plays are enough for each of the five rates to turn up.
        for (int i = 0; i < 60; ++i)
        {
            c.threeD ? pak->Play3D(WorldVec3(&mRegion, Vec3(1, 0, 0)), false, true)
                     : pak->Play2D(true, false);
            mSound.StopAll();
            mSound.Update(16, nullptr);
        }
        EXPECT_EQ(Rates(mKit.TakeCalls()), c.rates) << c.threeD;
    }
}

// Pitch and weight values past what their arithmetic holds in an int: every play still reaches
// the module with a rate it takes, and the weights' total is held to an int.
TEST_F(SoundPakTest, RecordValuesOfAnySizeGiveRatesTheModuleTakes)
{
    // Two sounds without weights total 50. The last two records would add up to twice the int
    // limits, so their totals stop at INT32_MAX and INT32_MIN.
    const int totals[] = {50, 50, 50, 50, INT32_MAX, INT32_MIN};
    // Totals and records are paired by index, so a record added without its total fails to
    // compile.
    static_assert(std::size(totals) == std::size(kExtremeValues));
    for (size_t i = 0; i < std::size(kExtremeValues); ++i)
    {
        const std::string name = "records/extreme" + std::to_string(i) + ".dbr";
        SoundPak* pak = Pak(name.c_str());
        ASSERT_NE(pak, nullptr) << kExtremeValues[i];
        EXPECT_EQ(pak->GetTotalWeight(), totals[i]) << kExtremeValues[i];
        SRand(3);
        mKit.TakeCalls();
        for (int play = 0; play < 40; ++play)
        {
            (play % 2 == 0) ? pak->Play2D(true, false)
                            : pak->Play3D(WorldVec3(&mRegion, Vec3(1, 0, 0)), false, true);
            mSound.StopAll();
            mSound.Update(16, nullptr);
        }
        const std::set<int> rates = Rates(mKit.TakeCalls());
        // Checked before begin() is dereferenced, and it also shows that plays did reach the
        // module.
        ASSERT_FALSE(rates.empty()) << kExtremeValues[i];
        // The set is sorted, so its first entry is the lowest rate. With pitchUp 20 and pitchStep
        // -5000, plain arithmetic could reach 44100 - 100000, far below zero.
        EXPECT_GE(*rates.begin(), 1) << kExtremeValues[i];
    }
}

TEST_F(SoundPakTest, ThreeDimensionalPlaysRespectTheHearingRange)
{
    struct Case
    {
        float distance;
        bool check;
        bool played;
    };
    // The range is 8 x the fallOff of 5.0, so 40. A sound at 39 plays, one at exactly 40 is
    // already out, and with the check off even 500 plays.
    const Case cases[] = {
        {39.0f, true, true}, {40.0f, true, false}, {40.0f, false, true}, {500.0f, false, true}};
    SoundPak* pak = Pak("records/pitched.dbr");
    ASSERT_NE(pak, nullptr);
    for (const Case& c : cases)
    {
        pak->DoFalloffCheck(c.check);
        pak->Play3D(WorldVec3(&mRegion, Vec3(0, 0, c.distance)), false, true);
        EXPECT_EQ(pak->IsPlaying(), c.played) << c.distance << " " << c.check;
        // Ends this case's sound, so that IsPlaying in the next one answers for its own play only.
        pak->Stop();
        mSound.Update(16, nullptr);
    }
}

TEST_F(SoundPakTest, AStreamInAPackIsRefused)
{
    // The pack itself loads; the refusal comes only when it is played.
    SoundPak* pak = Pak("records/stream.dbr");
    ASSERT_NE(pak, nullptr);
    // Empties the log of what loading wrote, leaving the two refusals to compare.
    mKit.Files().TakeLogLines();
    pak->Play2D(true, false);
    pak->Play3D(WorldVec3(&mRegion, Vec3()), false, true);
    const std::vector<std::string> lines = mKit.Files().TakeLogLines();
    const std::vector<std::string> expected = {"2 SoundPak records/stream.dbr tried to play sound stream!",
                                               "2 SoundPak records/stream.dbr tried to play an .ogg stream!"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(mSound.GetNumPlaying(), 0);
}

TEST_F(SoundPakTest, ALoopingEntityFadesWhenTheListenerLeavesAndRestartsOnReturn)
{
    SoundEntity* emitter = mWorld->manager->CreateObjectFromFile<SoundEntity>("records/emitter.dbr");
    ASSERT_NE(emitter, nullptr);
    emitter->SetSoundPak("records/pitched.dbr");
    ASSERT_NE(emitter->GetSoundPak(), nullptr);
    emitter->SetCoords(
        WorldCoords(WorldVec3(&mRegion, Vec3(0, 0, 10)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)));
    emitter->StartPlaying(true);
    // One frame of 100 ms: the entity acts on the listener's distance first, then the manager
    // carries out what it asked for.
    auto frame = [&]
    {
        emitter->UpdateSelf(100);
        mSound.Update(100, nullptr);
    };
    frame();
    ASSERT_TRUE(emitter->GetSoundPak()->IsPlaying());
    EXPECT_EQ(mKit.Control().Count(" Play"), 1);

    // Out of range (8 x 5): a 500 ms fade, then silence while the listener stays away.
    mSound.SetEarsPosition(WorldVec3(&mRegion, Vec3(0, 0, 60)));
    // Eight frames are 800 ms, which outlasts the 500 ms fade and leaves a few frames to show that
    // nothing restarts.
    for (int i = 0; i < 8; ++i)
    {
        frame();
    }
    EXPECT_FALSE(emitter->GetSoundPak()->IsPlaying());
    EXPECT_GE(mKit.Control().Count("SetVolume 0.000"), 1);
    EXPECT_EQ(mKit.Control().Count(" Stop"), 1);
    EXPECT_EQ(mKit.Control().Count(" Play"), 1);

    // The emitter is at 10, so the distance is 10 again and well inside 40; one frame is enough to
    // restart it.
    mSound.SetEarsPosition(WorldVec3(&mRegion, Vec3(0, 0, 20)));
    frame();
    EXPECT_TRUE(emitter->GetSoundPak()->IsPlaying());
    // Counts run on from the start of the test, so 2 means one new play.
    EXPECT_EQ(mKit.Control().Count(" Play"), 2);
    emitter->StopPlaying(0);
    mSound.Update(16, nullptr);
    EXPECT_FALSE(emitter->GetSoundPak()->IsPlaying());
}

} // namespace
