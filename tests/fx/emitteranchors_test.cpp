// Anchored emission fills the space between two moving anchors along their splines; bone
// emission shares an emitter's particles out over a skeleton's bones by length.
#include "engine/core/random.h"
#include "fixtures/emitterkit.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace GAME;
using GAME::test::EmitterRig;
using GAME::test::StillDefinition;

namespace
{

Vec3 X(float x)
{
    return Vec3(x, 0.0f, 0.0f);
}

EmitterBone Bone(const Vec3& start, const Vec3& end, bool emits = true)
{
    EmitterBone bone;
    bone.startPoint = start;
    bone.endPoint = end;
    bone.length = (start - end).Length();
    bone.emitFlag = emits;
    return bone;
}

// Distance from p to the segment from a to b.
float OffSegment(const Vec3& p, const Vec3& a, const Vec3& b)
{
    const Vec3 ab = b - a;
    const float t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0f, 1.0f);
    return (p - (a + ab * t)).Length();
}

int CountNear(const Emitter& emitter, const Vec3& a, const Vec3& b)
{
    int near = 0;
    for (int i = 0; i < emitter.GetNumParticles(); ++i)
    {
        near += OffSegment(emitter.GetParticles()[i].position, a, b) < 1e-4f ? 1 : 0;
    }
    return near;
}

} // namespace

TEST(EmitterAnchors, TheSplineRunsFromTheSecondPointToTheThird)
{
    const struct
    {
        float t;
        float x;
    } cases[] = {{0.0f, 2.0f}, {0.5f, 2.5f}, {1.0f, 3.0f}, {0.25f, 2.25f}};
    for (const auto& c : cases)
    {
        EXPECT_NEAR(CatmullRomPoint(c.t, X(1), X(2), X(3), X(4)).x, c.x, 1e-6f) << c.t;
    }
    // Uneven spacing bends the curve: halfway between 0 and 1 it overshoots towards the far point.
    const Vec3 bent = CatmullRomPoint(0.5f, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 4, 0));
    EXPECT_NEAR(bent.x, 0.5f, 1e-6f);
    EXPECT_NEAR(bent.y, -0.25f, 1e-6f);
}

TEST(EmitterAnchors, AnchoredParticlesFollowTheAnchorsOnePositionBehindTheNewest)
{
    struct Case
    {
        const char* what;
        int positions; // given to both anchors at x = 0, 1, 2, ...
        float from;    // the spline's start and end in x
        float to;
    } const cases[] = {
        {"three positions: the anchor still stands at its first", 3, 0.0f, 0.0f},
        {"five positions: from the third newest to the second newest", 5, 2.0f, 3.0f},
        {"seven positions", 7, 4.0f, 5.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmitterRig rig;
        EmitterData data = StillDefinition(100.0f, 0);
        Emitter emitter(&data);
        emitter.SetAnchored(true);
        for (int i = 0; i < c.positions; ++i)
        {
            emitter.SetAnchor1(WorldVec3(&rig.region, X(float(i))));
            emitter.SetAnchor2(WorldVec3(&rig.region, X(float(i))));
        }
        rig.Step(emitter, data, 0, Vec3(100, 0, 0));
        // Touching anchors are 0.1 apart for the rate: 100 a second x 0.1 s x 0.1 = 1 particle.
        rig.Step(emitter, data, 100, Vec3(100, 0, 0));
        rig.Step(emitter, data, 100, Vec3(100, 0, 0));
        ASSERT_GE(emitter.GetNumParticles(), 1);
        for (int i = 0; i < emitter.GetNumParticles(); ++i)
        {
            // Both anchors at one point spread their particles over 0.01 in x; the spawn shape
            // adds nothing.
            const Vec3& p = emitter.GetParticles()[i].position;
            EXPECT_GE(p.x, c.from - 1e-4f);
            EXPECT_LE(p.x, c.to + 0.01f + 1e-4f);
            EXPECT_EQ(p.y, 0.0f);
            EXPECT_EQ(p.z, 0.0f);
        }
    }
}

TEST(EmitterAnchors, ParticlesFillTheBeamAndItsRateGrowsWithItsLength)
{
    EmitterRig rig;
    SRand(3);
    EmitterData data = StillDefinition(100.0f, 0);
    Emitter emitter(&data);
    emitter.SetAnchored(true);
    emitter.SetAnchor1(WorldVec3(&rig.region, Vec3(0, 5, 0)));
    emitter.SetAnchor2(WorldVec3(&rig.region, Vec3(10, 5, 0)));
    rig.Step(emitter, data, 0, Vec3(100, 0, 0));
    rig.Step(emitter, data, 100, Vec3(100, 0, 0));
    // 100 a second over 0.1 s, times the 10 units between the anchors.
    ASSERT_EQ(emitter.GetNumParticles(), 100);
    EXPECT_EQ(CountNear(emitter, Vec3(0, 5, 0), Vec3(10, 5, 0)), 100);
}

TEST(EmitterAnchors, ABeamWaitsWithItsDebtUntilBothAnchorsHaveAPlace)
{
    EmitterRig rig;
    EmitterData data = StillDefinition(100.0f, 0);
    Emitter emitter(&data);
    emitter.SetAnchored(true);
    rig.Step(emitter, data, 0, Vec3());
    rig.Step(emitter, data, 100, Vec3());
    EXPECT_EQ(emitter.GetNumParticles(), 0);

    emitter.SetAnchor1(WorldVec3(&rig.region, Vec3(0, 0, 0)));
    rig.Step(emitter, data, 100, Vec3());
    EXPECT_EQ(emitter.GetNumParticles(), 0);
    EXPECT_FALSE(emitter.HasEmittedParticles());

    // 20 owed while waiting, then 100 a second x 0.1 s x 10 units.
    emitter.SetAnchor2(WorldVec3(&rig.region, Vec3(10, 0, 0)));
    rig.Step(emitter, data, 100, Vec3());
    EXPECT_EQ(emitter.GetNumParticles(), 120);
    EXPECT_EQ(CountNear(emitter, Vec3(0, 0, 0), Vec3(10, 0, 0)), 120);
}

TEST(EmitterBones, ParticlesAreSharedByBoneLengthAlongEachBone)
{
    struct Case
    {
        const char* what;
        EmitterBone bone;
        int perUpdate; // particles on the bone after one update of 3 particles
    } const cases[] = {
        {"a bone of length 2 owes twice the emitter's count", Bone(Vec3(0, 2, 0), Vec3(0, 0, 0)), 6},
        {"a bone of length 0.5 owes half", Bone(Vec3(5, 0, 0), Vec3(5, 0.5f, 0)), 1},
        {"a bone whose flag is clear emits nothing", Bone(Vec3(0, 0, 7), Vec3(0, 0, 9), false), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmitterRig rig;
        EmitterData data = StillDefinition(30.0f, 0);
        Emitter emitter(&data);
        mem::vector<EmitterBone> bones{c.bone};
        rig.Step(emitter, data, 0, Vec3(), nullptr, &bones);
        rig.Step(emitter, data, 100, Vec3(), nullptr, &bones);
        EXPECT_EQ(emitter.GetNumParticles(), c.perUpdate);
        EXPECT_EQ(CountNear(emitter, c.bone.endPoint, c.bone.startPoint), c.perUpdate);
        // The emitter's own count moves on by 3 whatever its bones did.
        EXPECT_TRUE(emitter.HasEmittedParticles());
    }
}

TEST(EmitterBones, ABoneShorterThanAThousandthSpawnsAtItsEndPoint)
{
    EmitterRig rig;
    // 3000 particles an update owe the bone 1.5 of them.
    EmitterData data = StillDefinition(30000.0f, 0);
    Emitter emitter(&data);
    const mem::vector<EmitterBone> bones{Bone(Vec3(9, 0, 0), Vec3(9.0005f, 0, 0))};
    rig.Step(emitter, data, 0, Vec3(), nullptr, &bones);
    rig.Step(emitter, data, 100, Vec3(), nullptr, &bones);
    rig.Step(emitter, data, 100, Vec3(), nullptr, &bones);
    ASSERT_GE(emitter.GetNumParticles(), 2);
    for (int i = 0; i < emitter.GetNumParticles(); ++i)
    {
        EXPECT_EQ(emitter.GetParticles()[i].position, Vec3(9.0005f, 0, 0));
    }
}

TEST(EmitterBones, EachBoneKeepsItsDebtWhileTheCallersListChanges)
{
    EmitterRig rig;
    EmitterData data = StillDefinition(10.0f, 0);
    Emitter emitter(&data);
    // One particle an update; the middle bone of length 0.5 is due one every second update.
    const mem::vector<EmitterBone> three{Bone(Vec3(0, 0, 0), Vec3(0, 0.001f, 0)),
                                         Bone(Vec3(20, 0, 0), Vec3(20, 0.5f, 0)),
                                         Bone(Vec3(40, 0, 0), Vec3(40, 0.001f, 0))};
    const mem::vector<EmitterBone> two(three.begin(), three.begin() + 2);
    rig.Step(emitter, data, 0, Vec3(), nullptr, &three);
    for (int i = 0; i < 8; ++i)
    {
        // The caller hands fresh bones, with empty counters, every frame; the emitter's own keep
        // counting.
        rig.Step(emitter, data, 100, Vec3(), nullptr, i % 2 == 0 ? &three : &two);
    }
    EXPECT_EQ(CountNear(emitter, Vec3(20, 0.5f, 0), Vec3(20, 0, 0)), 4);
}
