// Animation files of both versions: keys as poses use them, sampling inside, before, past and
// around the loop, the text tail's blocks, create-entity caching, the memory counter and
// refused files.
#include "mesh/graphicsanim.h"

#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "io/resourcemanager.h"
#include "lib/anmwriter.h"
#include "lib/databasewriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Poses are asked for bones by Name while the files carry plain strings, so these two must give
// the same Name as the track names "Root" and "Arm" used below.
constexpr Name kRootBone = Name::Create("Root");
constexpr Name kArmBone = Name::Create("Arm");

AnmKey At(float x, float y = 0.0f, float z = 0.0f)
{
    AnmKey key;
    key.translation = Vec3(x, y, z);
    return key;
}

// Makes one key per entry of xs, so the list's length is also the track's number of frames: {0, 3,
// 1, 2, 4} gives five keys that move along x and leave the other parts at AnmKey's defaults.
AnmTrack Track(const std::string& bone, const std::vector<float>& xs)
{
    AnmTrack track{bone, {}};
    for (float x : xs)
    {
        track.keys.push_back(At(x));
    }
    return track;
}

void ExpectAnimNear(const Vec3& got, const Vec3& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// Compares component by component, so a quaternion and its negative count as different although
// they describe the same turn. Expected values have to carry the sign the animation produces.
void ExpectAnimNear(const Quat& got, const Quat& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-4f) << what;
}

class AnimTest : public ::testing::Test
{
protected:
    // Hands the bytes straight to Initialize under the animation's own name, so no file on disk is
    // needed. A temporary string is fine as the argument because it lives until the call returns.
    Resource::InitResult Load(GraphicsAnim& anim, const std::string& bytes)
    {
        return anim.Initialize(anim.GetFileName(), bytes.data(), int(bytes.size()));
    }
    // An animation of the manager loaded from the file; expects the load to succeed.
    std::unique_ptr<GraphicsAnim> Loaded(const AnmFile& file, const char* name = "anims/test.anm")
    {
        // The animation is handed back even when the load fails, as EXPECT_EQ does not stop the
        // test.
        auto anim = std::make_unique<GraphicsAnim>(&mManager, name);
        EXPECT_EQ(Load(*anim, BuildAnmFile(file)), Resource::kInitOk);
        return anim;
    }

    // As a fixture member it outlives the animations a test body creates with a pointer to it, and
    // its memory counter covers the animations of one test together.
    ResourceManager<GraphicsAnim> mManager{"- AnimationResourceManager", nullptr};
};

TEST_F(AnimTest, BothVersionsStoreConjugatedKeysAndCountTheirBytes)
{
    AnmFile one;
    one.version = 1;
    one.frameRate = 30;
    // 30 keys at 30 frames per second give the animation speed of 1 checked below.
    AnmTrack root{"Root", std::vector<AnmKey>(30, At(0))};
    // A unit quaternion, as four times 0.25 is 1. The pose must show its conjugate: x, y and z
    // negated and w kept.
    root.keys[0].rotation = Quat(0.5f, 0.5f, 0.5f, 0.5f);
    root.keys[0].scale = Vec3(2, 2, 2); // not written by version 1
    one.tracks = {root, Track("Arm", std::vector<float>(30, 1.0f))};
    AnmFile two = one;
    two.version = 2;
    // Set after the copy, so version 1 has no scale rotation and its pose must show the identity.
    // The length is again 1: 0.36 plus 0.64.
    two.tracks[0].keys[0].scaleRotation = Quat(0.0f, 0.6f, 0.0f, 0.8f);

    struct Case
    {
        const AnmFile& file;
        Vec3 scale;
        Quat scaleRotation;
    };
    const Case cases[] = {
        {one, Vec3(1, 1, 1), Quat()},
        {two, Vec3(2, 2, 2), Quat(0.0f, -0.6f, 0.0f, 0.8f)},
    };
    for (const Case& c : cases)
    {
        const std::string what = "version " + std::to_string(c.file.version);
        const std::string bytes = BuildAnmFile(c.file);
        // Only version 2 starts with the tag. The comparison also fails if the writer puts the tag
        // in front of a version 1 body.
        EXPECT_EQ(bytes.compare(0, 3, "ANM") == 0, c.file.version == 2) << what;
        GraphicsAnim anim(&mManager, "anims/walk.anm");
        ASSERT_EQ(Load(anim, bytes), Resource::kInitOk) << what;
        EXPECT_EQ(mManager.GetMemoryUsage(), bytes.size()) << what;
        // Two tracks of 30 keys with 56 bytes a key (14 floats for translation, rotation, scale
        // and scale rotation) make 3360 bytes. This is the animation's own figure; the manager's
        // counter above holds the size of the file instead.
        EXPECT_GT(anim.GetSystemMemoryUsage(), 2u * 30u * 56u) << what;
        EXPECT_EQ(anim.GetNumBones(), 2u) << what;
        EXPECT_EQ(anim.GetBoneName(0), "Root") << what;
        EXPECT_EQ(anim.GetBoneName(1), "Arm") << what;
        EXPECT_EQ(anim.GetBoneName(2), "") << what;
        EXPECT_EQ(anim.GetLength(), 30u) << what;
        EXPECT_EQ(anim.GetFrameRate(), 30) << what;
        EXPECT_FLOAT_EQ(anim.GetAnimSpeed(), 1.0f) << what;

        SkeletalPose pose;
        anim.GetFramePose(pose, 0.0f, false);
        const SkeletalPose::AffineParts& key = pose.GetBone(kRootBone);
        ExpectAnimNear(key.rotation, Quat(-0.5f, -0.5f, -0.5f, 0.5f), what);
        ExpectAnimNear(key.scale, c.scale, what);
        ExpectAnimNear(key.scaleRotation, c.scaleRotation, what);
        ExpectAnimNear(pose.GetBone(kArmBone).translation, Vec3(1, 0, 0), what);
        // The coords are built from the parts.
        EXPECT_NEAR(key.coords.xAxis.Length(), c.scale.x, 1e-4f) << what;

        // Destroy has to give the bytes back at once, while the object still exists, and leave it
        // in a state from which Initialize works again.
        anim.Destroy();
        EXPECT_EQ(mManager.GetMemoryUsage(), 0u) << what;
        EXPECT_EQ(anim.GetNumBones(), 0u) << what;
        EXPECT_EQ(anim.GetLength(), 0u) << what;
        EXPECT_FLOAT_EQ(anim.GetAnimSpeed(), 0.0f) << what;
        // The resource can be loaded again.
        ASSERT_EQ(Load(anim, bytes), Resource::kInitOk) << what;
        EXPECT_EQ(anim.GetNumBones(), 2u) << what;
    }
    // The second load in each pass is not destroyed by hand, so the counter reaches 0 here just
    // because the destructor returns the bytes too.
    EXPECT_EQ(mManager.GetMemoryUsage(), 0u) << "each animation gave its bytes back when deleted";
}

TEST_F(AnimTest, SamplingBeforeBetweenPastAndAroundTheLoop)
{
    // Root travels 4 along x over its five keys, not evenly; Still holds one key.
    AnmFile file;
    // At 10 frames per second a frame lasts 100 ms, which turns the 150 ms and 600 ms below into
    // frames 1.5 and 6.
    file.frameRate = 10;
    file.tracks = {Track("Root", {0, 3, 1, 2, 4})};
    const auto anim = Loaded(file);
    AnmFile oneKey;
    oneKey.tracks = {Track("Still", {5})};
    const auto still = Loaded(oneKey, "anims/still.anm");
    // A comparison such as frame < 0 is false for this value, so it needs handling of its own to
    // end up at the identity like a negative frame.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float frame;
        bool loop;
        float x;     // of Root
        bool placed; // false: the identity
    };
    // Five keys make a loop of four frames, because the last key closes the loop instead of taking
    // a frame of its own. Frame 12.25 is three loops (3 * 4 = 12 units of travel) plus 0.25 of the
    // way from 0 to 3, which is 12.75. Frame 19.5 is four loops (16) plus the midpoint of 2 and 4,
    // which is 19.
    const Case cases[] = {
        {-0.5f, false, 0.0f, false},  {-0.5f, true, 0.0f, false}, {nan, true, 0.0f, false},
        {0.0f, false, 0.0f, true},    {1.5f, false, 2.0f, true},  {3.5f, false, 3.0f, true},
        {4.0f, false, 4.0f, true},    {7.25f, false, 4.0f, true}, // past the end: the last key
        {1.5f, true, 2.0f, true},     {3.5f, true, 3.0f, true},   // towards the first key of the next loop
        {4.0f, true, 4.0f, true},     // one loop done: the first key moved by the net movement
        {6.0f, true, 5.0f, true},     // key 2 plus one loop
        {12.25f, true, 12.75f, true}, // three loops, between keys 0 and 1
        {19.5f, true, 19.0f, true},   // four loops, between keys 3 and the loop's close
    };
    for (const Case& c : cases)
    {
        const std::string what = "frame " + std::to_string(c.frame) + (c.loop ? " looping" : "");
        SkeletalPose pose;
        anim->GetFramePose(pose, c.frame, c.loop);
        // The bone must be in the pose even for a refused frame: the identity is stored for it, it
        // is not left out.
        ASSERT_TRUE(pose.ContainsBone(kRootBone)) << what;
        const SkeletalPose::AffineParts& root = pose.GetBone(kRootBone);
        ExpectAnimNear(root.translation, Vec3(c.x, 0, 0), what);
        // The matrix is held beside the separate parts, so both have to show the same position.
        ExpectAnimNear(root.coords.origin, Vec3(c.x, 0, 0), what);
        still->GetFramePose(pose, c.frame, c.loop);
        const Vec3 held = pose.GetBone(Name::Create("Still")).translation;
        // One key has no net movement, so looping adds nothing: at frame 19.5 the bone is still at
        // 5.
        ExpectAnimNear(held, c.placed ? Vec3(5, 0, 0) : Vec3(0, 0, 0), what + ", one key");
    }

    // Milliseconds at the frame rate; one bone alone.
    SkeletalPose pose;
    // Frame 1.5 lies halfway between keys 1 and 2, at x 3 and 1, which gives 2.
    anim->GetPose(pose, 150.0f, false);
    ExpectAnimNear(pose.GetBone(kRootBone).translation, Vec3(2, 0, 0), "150 ms");
    SkeletalPose only;
    // Frame 6 is one loop of four frames plus key 2, so x is 4 + 1 = 5.
    anim->GetPose(only, 600.0f, true, kRootBone);
    ExpectAnimNear(only.GetBone(kRootBone).translation, Vec3(5, 0, 0), "600 ms looping, root only");
    anim->GetPose(only, 600.0f, true, kArmBone);
    ExpectAnimNear(only.GetBone(kRootBone).translation, Vec3(5, 0, 0), "another bone leaves the pose alone");

    // The nines show that the call writes y and z as well. The movement is the last key minus the
    // first, whatever the keys between do.
    Vec3 travel(9, 9, 9);
    anim->GetBoneCoords(kRootBone, travel, false);
    ExpectAnimNear(travel, Vec3(4, 0, 0), "net movement");
    anim->GetBoneCoords(kArmBone, travel, false);
    ExpectAnimNear(travel, Vec3(4, 0, 0), "a missing bone leaves it");
}

TEST_F(AnimTest, RotationsBlendAlongTheShorterArc)
{
    AnmFile file;
    AnmTrack track{"Root", {At(0), At(0)}};
    // Stored inverted: a quarter turn about y in the pose.
    track.keys[1].rotation = Quat(0.0f, -std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    file.tracks = {track};
    const auto anim = Loaded(file);
    SkeletalPose pose;
    anim->GetFramePose(pose, 0.5f, false);
    // Halfway to a quarter turn is 45 degrees, and a quaternion holds the sine and cosine of half
    // the angle, here pi / 8.
    const float s = std::sin(float(M_PI) / 8.0f);
    const float c = std::cos(float(M_PI) / 8.0f);
    ExpectAnimNear(pose.GetBone(kRootBone).rotation, Quat(0, s, 0, c), "an eighth turn");
}

TEST_F(AnimTest, TheTextTailKeepsDropsAndRefusesBlocks)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool loads;
        std::vector<std::string> callbacks; // "name@frame"
        std::vector<std::string> creates;   // "frame:file:attach"
        std::vector<std::string> ragDoll;
    };
    // The entity path is written with capitals and backslashes on purpose: the cases expect it
    // back in lower case with forward slashes.
    const std::string both = AnmCallbackPointText("Step", 3) +
                             AnmCreateEntityText(5, "Records\\FX\\Dust.DBR", "foot") +
                             AnmRagDollText("blood", "Pull", "Upward", "Left");
    // Two cases hang on how an unknown key is passed over: the key and its equals sign are
    // consumed, and the next word is taken as a key. After "Name =" that word is "frame", followed
    // by "= 2", so the block reads on. After "colour =" it is "red", followed by "name" where an
    // equals sign is needed, so the file is refused.
    const Case cases[] = {
        {"every block",
         both,
         true,
         {"Step@3"},
         {"5:records/fx/dust.dbr:foot"},
         {"blood", "Pull", "Upward", "Left"}},
        {"unknown tokens and comments between blocks",
         "junk // note\n" + both + " 12 trailing",
         true,
         {"Step@3"},
         {"5:records/fx/dust.dbr:foot"},
         {"blood", "Pull", "Upward", "Left"}},
        {"a callback without a name", "CallbackPoint { frame = 4 }", true, {}, {}, {"", "", "", ""}},
        {"a callback's frame defaults to 0",
         "CallbackPoint { name = \"Hit\" }",
         true,
         {"Hit@0"},
         {},
         {"", "", "", ""}},
        {"a create-entity without a frame",
         "CreateEntity { entity = \"a.dbr\" attach = \"hand\" }",
         true,
         {},
         {},
         {"", "", "", ""}},
        {"a block cut short at the end",
         "CallbackPoint { name = \"Late\" frame = 7",
         true,
         {"Late@7"},
         {},
         {"", "", "", ""}},
        {"an illegal rag-doll value is kept",
         AnmRagDollText("", "Sideways", "Downward", "Right"),
         true,
         {},
         {},
         {"", "Sideways", "Downward", "Right"}},
        {"keys are case-sensitive: the value becomes the next key",
         "CallbackPoint { Name = frame = 2 name = \"Ok\" }",
         true,
         {"Ok@2"},
         {},
         {"", "", "", ""}},
        {"a keyword without its brace", "CallbackPoint name = \"x\"", false, {}, {}, {}},
        {"a key without its equals sign", "CreateEntity { frame 4 }", false, {}, {}, {}},
        {"an unknown key's value needs an equals sign",
         "CallbackPoint { colour = red name = \"x\" }",
         false,
         {},
         {},
         {}},
        {"a keyword at the very end", "RagDollData", false, {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        AnmFile file;
        file.tracks = {Track("Root", {0, 1})};
        file.text = c.text;
        // Made anew for each case, so its records hold the lines of this load alone.
        test::CapturingEngine log;
        GraphicsAnim anim(&mManager, "anims/text.anm");
        const Resource::InitResult result = Load(anim, BuildAnmFile(file));
        ASSERT_EQ(result, c.loads ? Resource::kInitOk : Resource::kInitNotInitialized) << c.what;
        if (!c.loads)
        {
            // The tracks stand before the text in the file, so bones read earlier have to be
            // dropped again when the text is refused.
            EXPECT_EQ(anim.GetNumBones(), 0u) << c.what << ": a refused file keeps nothing";
            EXPECT_TRUE(log.Logged("'anims/text.anm'")) << c.what;
            EXPECT_EQ(mManager.GetMemoryUsage(), 0u) << c.what;
            // The expected lists of a refused case are empty fillers and are not compared.
            continue;
        }
        std::vector<std::string> callbacks;
        for (unsigned i = 0; i < anim.GetNumCallbackPoints(); ++i)
        {
            const GraphicsAnim::CallbackPoint& point = anim.GetCallbackPoint(i);
            EXPECT_EQ(point.name, Name::Create(point.nameText.c_str())) << c.what;
            callbacks.push_back(point.nameText + "@" + std::to_string(point.frame));
        }
        std::vector<std::string> creates;
        for (unsigned i = 0; i < anim.GetNumCreateEntity(); ++i)
        {
            const GraphicsAnim::CreateEntity& create = anim.GetCreateEntity(i);
            creates.push_back(std::to_string(create.frame) + ":" + create.entityFile + ":" +
                              create.attachPoint);
        }
        EXPECT_EQ(callbacks, c.callbacks) << c.what;
        EXPECT_EQ(creates, c.creates) << c.what;
        // This order of getters fixes the order of the ragDoll lists in the table: effect type,
        // direction, elevation, push.
        const std::vector<std::string> ragDoll = {anim.GetRagDollEffectType(), anim.GetRagDollDirection(),
                                                  anim.GetRagDollElevation(), anim.GetRagDollPush()};
        EXPECT_EQ(ragDoll, c.ragDoll) << c.what;
        // Past the counts: empty records.
        EXPECT_EQ(anim.GetCallbackPoint(anim.GetNumCallbackPoints()).name, Name::noName) << c.what;
        EXPECT_EQ(anim.GetCallbackPoint(99).nameText, "") << c.what;
        EXPECT_EQ(anim.GetCreateEntity(anim.GetNumCreateEntity()).entityFile, "") << c.what;
    }

    // Loaded again from a file without text, nothing of the old text stays.
    AnmFile file;
    file.tracks = {Track("Root", {0, 1})};
    file.text = both;
    GraphicsAnim anim(&mManager, "anims/reloaded.anm");
    ASSERT_EQ(Load(anim, BuildAnmFile(file)), Resource::kInitOk);
    file.text.clear();
    anim.Destroy();
    ASSERT_EQ(Load(anim, BuildAnmFile(file)), Resource::kInitOk);
    // Both counts are unsigned, so the sum is 0 only if neither list kept an entry. The joined
    // strings below work the same way.
    EXPECT_EQ(anim.GetNumCallbackPoints() + anim.GetNumCreateEntity(), 0u);
    EXPECT_EQ(anim.GetRagDollEffectType() + anim.GetRagDollDirection() + anim.GetRagDollElevation() +
                  anim.GetRagDollPush(),
              "");
}

TEST_F(AnimTest, RefusedFilesGiveFourWithOneLineAndNothingKept)
{
    AnmFile good;
    good.tracks = {Track("Root", {0, 1, 2}), Track("Arm", {0, 1, 2})};
    const std::string bytes = BuildAnmFile(good);
    AnmFile version1 = good;
    version1.version = 1;
    const std::string oldBytes = BuildAnmFile(version1);
    AnmFile negative = good;
    negative.boneCount = -1;
    AnmFile manyBones = good;
    // Two huge counts at once: their product is just under 2^63, and multiplied by 56 bytes a key
    // it no longer fits 64 bits, so the size check cannot rely on a plain product.
    manyBones.boneCount = 0x7FFFFFFF;
    manyBones.frameCount = 0xFFFFFFFFu;
    AnmFile manyFrames = good;
    // With two bones and 56 bytes a key this comes to 7 * 2^32 bytes, which is 0 when cut to 32
    // bits.
    manyFrames.frameCount = 0x10000000u;
    std::string longName = bytes;
    // Added to a read position of 20 in 32 bits, this length wraps round to 4, which would look
    // like a place inside the file.
    const uint32_t nameLength = 0xFFFFFFF0u;
    std::memcpy(&longName[16], &nameLength, 4); // the first bone's name length
    std::string wrongVersion = bytes;
    wrongVersion[3] = 3;
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"the version after the tag", wrongVersion},
        {"only the tag", "ANM"},
        {"a header cut short", bytes.substr(0, 12)},
        {"a negative bone count", BuildAnmFile(negative)},
        {"bones times frames past the bytes", BuildAnmFile(manyBones)},
        {"frames past the bytes", BuildAnmFile(manyFrames)},
        {"a name longer than the file", longName},
        {"keys cut short", bytes.substr(0, bytes.size() - 1 - 56)},
        {"version 1 keys cut short", oldBytes.substr(0, oldBytes.size() - 30)},
    };
    for (const Case& c : cases)
    {
        test::CapturingEngine log;
        GraphicsAnim anim(&mManager, "anims/broken.anm");
        EXPECT_EQ(Load(anim, c.bytes), Resource::kInitNotInitialized) << c.what;
        EXPECT_EQ(anim.GetNumBones(), 0u) << c.what;
        EXPECT_EQ(anim.GetLength(), 0u) << c.what;
        EXPECT_EQ(mManager.GetMemoryUsage(), 0u) << c.what;
        int lines = 0;
        for (const auto& record : log.Records())
        {
            lines += record.mText.find("'anims/broken.anm'") != std::string::npos ? 1 : 0;
        }
        // One refusal leaves one line naming the file: neither silence nor a second message from a
        // later step passes.
        EXPECT_EQ(lines, 1) << c.what;
    }
    // Text that is not the tag is a version 1 body.
    GraphicsAnim anim(&mManager, "anims/old.anm");
    EXPECT_EQ(Load(anim, oldBytes), Resource::kInitOk);
    EXPECT_EQ(anim.GetBoneName(1), "Arm");
}

TEST_F(AnimTest, CreateEntityRecordsAreHeldInTheObjectCacheOnce)
{
    DatabaseWriter writer;
    writer.AddTextRecord("records/fx/dust.dbr", "Class,Entity,");
    GAME::test::EntityWorld world(writer);
    AnmFile file;
    file.tracks = {Track("Root", {0, 1})};
    // Both records name the same file in different spellings, so they have to lead to one object.
    file.text = AnmCreateEntityText(0, "records/fx/dust.dbr", "foot") +
                AnmCreateEntityText(1, "Records/FX/Dust.dbr", "hand");
    const auto anim = Loaded(file);
    anim->CacheCreateEntities();
    // The second call must take no further references, or the single effective release below would
    // leave the object held.
    anim->CacheCreateEntities();
    EXPECT_TRUE(anim->AreCreateEntitiesCached());
    Object* dust = world.manager->CacheObject("records/fx/dust.dbr");
    ASSERT_NE(dust, nullptr);
    // Gives back the reference taken by the CacheObject call above, so that from here on just the
    // animation holds the object.
    world.manager->Release("records/fx/dust.dbr");
    // Reloading leaves the references held; releasing gives back exactly those taken.
    anim->Destroy();
    // Destroy has already dropped the records, so the release has to work from what was taken, not
    // from the current list. The second call finds nothing left to give back.
    anim->ReleaseCreateEntities();
    anim->ReleaseCreateEntities();
    EXPECT_FALSE(anim->AreCreateEntitiesCached());
    // The object reaches the deleted list once its last reference is gone, which shows that the
    // animation returned as many as it took.
    EXPECT_TRUE(world.manager->IsObjectOnDeletedList(dust));
}

} // namespace
