// The live particle emitter on a test clock: array sizing, emission along its path, spawn shapes,
// the emitter clock, region changes and the particle editor's debug lines.
#include "fx/emitter.h"

#include "engine/core/random.h"
#include "engine/core/timer.h"
#include "fixtures/emitterkit.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "fx/effectentity.h"
#include "fx/emitterdata.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
#include "objects/objectmanager.h"
#include "ui/debugrendermanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace GAME;
using GAME::test::EmitterRig;
using GAME::test::SetFlat;
using GAME::test::StillDefinition;

// ---- Array sizing ----

TEST(Emitter, TheParticleArrayIsSizedByRateLifeAndFxQualityWithinTheCap)
{
    // The capacities work out as 12.5 slots per unit of rate plus 100 spare. A rate of 80 asks for
    // 1000 and gets 1100, and low quality keeps 330 of those 1000 and gets 430. A rate of 1000
    // asks for 12500, is held to 10000 and gets 10100. A rate of zero falls back to 10 and gets
    // 110.
    struct Case
    {
        const char* what;
        int fxQuality; // -1 keeps the engine's full quality
        float rate;
        uint32_t capacity;
        bool capped;
    } const cases[] = {
        {"default definition", -1, 80.0f, 1100, false},
        {"low fx quality", 0, 80.0f, 430, false},
        {"a rate past the cap", -1, 1000.0f, 10100, true},
        {"a rate of zero still keeps ten slots", -1, 0.0f, 110, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmitterRig rig;
        if (c.fxQuality >= 0)
        {
            rig.engine.SetFxQualityModifier(c.fxQuality);
        }
        EmitterData data;
        SetFlat(data, EmitterCurveParam::Rate, c.rate);
        Emitter emitter(&data);
        rig.Step(emitter, data, 16, Vec3());
        EXPECT_EQ(emitter.GetCapacity(), c.capacity);
        // Comparing the log with the flag checks both directions: the warning must appear when the
        // request is cut and must stay out of the log in the other cases.
        EXPECT_EQ(
            rig.engine.LoggedAnywhere("Emitter has requested 12500 particles which is more than the maximum "
                                      "of 10000."),
            c.capped);
    }
}

// At 200000 a second a 100 ms update owes 20000 particles, about twice the slots, so the array is
// under pressure from the first update that emits. The bound is 10100 rather than 10000 because
// the spare slots can hold particles too.
TEST(Emitter, AtTheCapNoMoreThanTenThousandParticlesLive)
{
    EmitterRig rig;
    EmitterData data = StillDefinition(200000.0f, 99);
    Emitter emitter(&data);
    for (int i = 0; i < 5; ++i)
    {
        rig.Step(emitter, data, 100, Vec3());
    }
    EXPECT_EQ(emitter.GetCapacity(), 10100u);
    EXPECT_LE(emitter.GetNumParticles(), 10100);
    EXPECT_GT(emitter.GetNumParticles(), 0);
}

TEST(Emitter, AHugeRateFillsTheFreeSlotsWithoutAPassPerOwedParticle)
{
    // 1e11 a second over 0.1 s owes more particles than an int holds, so INT_MAX an update: the
    // free slots take what they can and the rest is dropped at once. A pass per owed particle made
    // nothing past the free slots, yet took over half a minute an update for the beam, whose
    // passes pick two points along its anchors; filling the free slots takes milliseconds, far
    // below the bound even under a sanitizer on a loaded machine.
    constexpr auto kUpdateBound = std::chrono::seconds(10);
    // Both spawn paths are run because the beam places its particles between two anchors, here 10
    // units apart, while the point emitter has one place to spawn.
    for (const bool beam : {true, false})
    {
        SCOPED_TRACE(beam ? "beam" : "point");
        EmitterRig rig;
        EmitterData data = StillDefinition(1.0e11f, 0);
        Emitter emitter(&data);
        if (beam)
        {
            emitter.SetAnchored(true);
            emitter.SetAnchor1(WorldVec3(&rig.region, Vec3(0, 5, 0)));
            emitter.SetAnchor2(WorldVec3(&rig.region, Vec3(10, 5, 0)));
        }
        // A step of no time comes first so that the updates below are measured from a known clock
        // and position. It owes no particles itself.
        rig.Step(emitter, data, 0, Vec3());
        for (int update = 0; update < 5; ++update)
        {
            SCOPED_TRACE(update);
            const auto start = std::chrono::steady_clock::now();
            rig.Step(emitter, data, 100, Vec3());
            // Only the update is timed, not the set-up. The fatal assertion ends the test at the
            // first slow update instead of waiting through the remaining ones.
            ASSERT_LT(std::chrono::steady_clock::now() - start, kUpdateBound);
            ASSERT_EQ(emitter.GetCapacity(), 10100u);
            // The array must be completely full after the first update and stay full, so dropping
            // the surplus may not cost a single free slot.
            EXPECT_EQ(emitter.GetNumParticles(), 10100);
        }
        EXPECT_TRUE(emitter.HasEmittedParticles());
    }
}

// ---- Emission ----

TEST(Emitter, EmissionOwesFractionsAndSpreadsParticlesAlongThePathMoved)
{
    EmitterRig rig;
    EmitterData data = StillDefinition(100.0f, 99);
    Emitter emitter(&data);
    // The first update only gives the emitter its starting position and time. Without it the next
    // step would have no previous position to spread particles from.
    rig.Step(emitter, data, 0, Vec3());
    ASSERT_EQ(emitter.GetNumParticles(), 0);

    // 100 particles a second over 0.1 s, while the emitter moves from x = 0 to x = 10: the first at the
    // previous position, one per unit.
    rig.Step(emitter, data, 100, Vec3(10, 0, 0));
    ASSERT_EQ(emitter.GetNumParticles(), 10);
    // Ten particles over ten units put particle i at x = i, so the last sits at 9. The end point x
    // = 10 is left for the first particle of the following update, which keeps the spacing even
    // across updates.
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_NEAR(emitter.GetParticles()[i].position.x, float(i), 1e-4f) << i;
    }

    // 40 ms at 100 a second owes 4; 5 ms owes half of one, carried to the next update.
    rig.Step(emitter, data, 40, Vec3(10, 0, 0));
    EXPECT_EQ(emitter.GetNumParticles(), 14);
    rig.Step(emitter, data, 5, Vec3(10, 0, 0));
    // The count stays at 14 because half a particle is not emitted. The second 5 ms step completes
    // it and gives 15; if the fraction were dropped at each update, short frames would never emit
    // at this rate.
    EXPECT_EQ(emitter.GetNumParticles(), 14);
    rig.Step(emitter, data, 5, Vec3(10, 0, 0));
    EXPECT_EQ(emitter.GetNumParticles(), 15);
    EXPECT_TRUE(emitter.HasEmittedParticles());
}

TEST(Emitter, SpawnShapesKeepParticlesWithinTheirRadius)
{
    // Each predicate takes a particle's position and the scaled radius. The lambdas capture
    // nothing, which is what lets them convert to a plain function pointer. Heights are compared
    // exactly where the shape is flat, while lengths get a small tolerance for rounding.
    struct Case
    {
        const char* what;
        int shape;
        bool (*inside)(const Vec3& p, float r);
    } const cases[] = {
        {"sphere", 0, [](const Vec3& p, float r) { return p.Length() <= r + 1e-4f; }},
        {"disc", 1, [](const Vec3& p, float r) { return p.y == 0.0f && std::hypot(p.x, p.z) <= r + 1e-4f; }},
        {"ring", 2,
         [](const Vec3& p, float r) { return p.y == 0.0f && std::fabs(std::hypot(p.x, p.z) - r) < 1e-4f; }},
        {"line", 3,
         [](const Vec3& p, float r) { return p.x == 0.0f && p.z == 0.0f && p.y >= 0.0f && p.y <= r; }},
        {"sphere surface", 4,
         [](const Vec3& p, float r) { return p.Length() == 0.0f || std::fabs(p.Length() - r) < 1e-4f; }},
        {"any other value spawns at the centre", 7, [](const Vec3& p, float) { return p.Length() == 0.0f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmitterRig rig;
        // The seed is fixed before the emitter is built so that a failing particle index can be
        // reproduced.
        SRand(7);
        EmitterData data = StillDefinition(1000.0f, c.shape);
        SetFlat(data, EmitterCurveParam::ShapeSize, 0.75f);
        Emitter emitter(&data);
        // The scale multiplies the shape size, so the radius to test against is 0.75 * 2 = 1.5,
        // the value passed to the predicate below.
        emitter.SetScale(2.0f);
        rig.Step(emitter, data, 0, Vec3());
        rig.Step(emitter, data, 100, Vec3());
        // 1000 a second over 0.1 s gives exactly 100 particles, enough samples to make a stray
        // position likely to show.
        ASSERT_EQ(emitter.GetNumParticles(), 100);
        for (int i = 0; i < emitter.GetNumParticles(); ++i)
        {
            EXPECT_TRUE(c.inside(emitter.GetParticles()[i].position, 1.5f)) << i;
        }
    }
}

// Two independent rigs are seeded alike and the first particle's velocity is kept from each. The
// comparison at the end is exact, so one extra or reordered random draw in only one of the runs
// would fail it.
TEST(Emitter, TheSameSeedEmitsTheSameParticles)
{
    Vec3 first[2];
    for (Vec3& out : first)
    {
        EmitterRig rig;
        SRand(42);
        EmitterData data = StillDefinition(100.0f, 0);
        SetFlat(data, EmitterCurveParam::Speed, 3.0f);
        Emitter emitter(&data);
        rig.Step(emitter, data, 0, Vec3());
        rig.Step(emitter, data, 100, Vec3());
        ASSERT_GT(emitter.GetNumParticles(), 0);
        out = emitter.GetParticles()[0].velocity;
        // The direction is random but the length must equal the speed curve's 3, which also rules
        // out two runs agreeing on a zero velocity.
        EXPECT_NEAR(out.Length(), 3.0f, 1e-4f);
    }
    EXPECT_EQ(first[0], first[1]);
}

// ---- The emitter clock ----

TEST(Emitter, ANonLoopingEmitterFinishesAtItsDurationAndAStepIsAtMostATenth)
{
    EmitterRig rig;
    EmitterData data = StillDefinition(10.0f, 99);
    Emitter emitter(&data);
    rig.Step(emitter, data, 0, Vec3());
    // Half a second of game time moves the emitter clock by 0.1 s.
    rig.Step(emitter, data, 500, Vec3());
    EXPECT_NEAR(emitter.GetEmitterTime(), 0.1f, 1e-5f);
    // 120 steps of 0.1 s add 12 s to the 0.1 s already on the clock, well past the 10 s duration,
    // so the progress is held at 1.
    for (int i = 0; i < 120; ++i)
    {
        rig.Step(emitter, data, 100, Vec3());
    }
    EXPECT_FLOAT_EQ(emitter.GetProgress(&data), 1.0f);
    const int count = emitter.GetNumParticles();
    // 10 a second for 10 s makes 100 particles. One either way is allowed because the owed
    // fraction is summed in floating point.
    EXPECT_NEAR(count, 100, 1);
    rig.Step(emitter, data, 100, Vec3());
    EXPECT_EQ(emitter.GetNumParticles(), count);
    // Emission has ended but its particles are still alive, and an emitter is complete only when
    // none are left.
    EXPECT_FALSE(emitter.IsComplete());

    // Reset restarts the clock without removing the particles.
    emitter.Reset(&data);
    EXPECT_EQ(emitter.GetEmitterTime(), 0.0f);
    EXPECT_EQ(emitter.GetNumParticles(), count);
}

TEST(Emitter, PausingFreezesEmissionWhileTheClockRuns)
{
    EmitterRig rig;
    EmitterData data = StillDefinition(100.0f, 99);
    Emitter emitter(&data);
    rig.Step(emitter, data, 0, Vec3());
    emitter.SetPause(true);
    rig.Step(emitter, data, 100, Vec3());
    EXPECT_EQ(emitter.GetNumParticles(), 0);
    EXPECT_NEAR(emitter.GetEmitterTime(), 0.1f, 1e-5f);
    emitter.SetPause(false);
    rig.Step(emitter, data, 50, Vec3());
    // 50 ms at 100 a second gives 5. The 100 ms spent paused would have added 10 more, so paused
    // time leaves no debt to be emitted on resuming.
    EXPECT_EQ(emitter.GetNumParticles(), 5);
}

TEST(Emitter, AStoppedEmitterWithoutParticlesIsComplete)
{
    EmitterRig rig;
    EmitterData data = StillDefinition(100.0f, 99);
    Emitter emitter(&data);
    emitter.StopEmitting();
    rig.Step(emitter, data, 0, Vec3());
    rig.Step(emitter, data, 100, Vec3());
    EXPECT_EQ(emitter.GetNumParticles(), 0);
    EXPECT_TRUE(emitter.IsComplete());
    emitter.StartEmitting();
    rig.Step(emitter, data, 100, Vec3());
    // Only the 100 ms since restarting counts. The equal time spent stopped is not made up, or
    // this would be 20.
    EXPECT_EQ(emitter.GetNumParticles(), 10);
    EXPECT_FALSE(emitter.IsComplete());
}

TEST(Emitter, ADurationOfZeroNeverDividesByZero)
{
    for (const bool loop : {false, true})
    {
        SCOPED_TRACE(loop ? "looping" : "once");
        EmitterRig rig;
        EmitterData data = StillDefinition(100.0f, 99);
        data.SetLoop(loop);
        // Setting the curve domains to zero removes the time span that progress and wrapping would
        // divide by. Both curves are shortened so that the rate lookup meets the same empty range.
        data.GetCurve(int(EmitterCurveParam::ShapeSize))->SetDomain(0.0f);
        data.GetCurve(int(EmitterCurveParam::Rate))->SetDomain(0.0f);
        Emitter emitter(&data);
        rig.Step(emitter, data, 0, Vec3());
        rig.Step(emitter, data, 100, Vec3());
        EXPECT_TRUE(std::isfinite(emitter.GetEmitterTime()));
        // With no duration an emitter that runs once counts as finished at once, while a looping
        // one reports no progress, as it does with an ordinary duration.
        EXPECT_EQ(emitter.GetProgress(&data), loop ? 0.0f : 1.0f);
    }
}

TEST(Emitter, ALoopingEmitterWrapsItsClockAndKeepsEmitting)
{
    EmitterRig rig;
    EmitterData data = StillDefinition(10.0f, 99);
    data.SetLoop(true);
    Emitter emitter(&data);
    rig.Step(emitter, data, 0, Vec3());
    for (int i = 0; i < 150; ++i)
    {
        rig.Step(emitter, data, 100, Vec3());
    }
    // 150 steps of 0.1 s make 15 s, which wraps once at 10 s and leaves 5 s on the clock.
    EXPECT_NEAR(emitter.GetEmitterTime(), 5.0f, 1e-3f);
    EXPECT_EQ(emitter.GetProgress(&data), 0.0f);
    // The count covers the full 15 s at 10 a second, so the wrap neither removes living particles
    // nor interrupts emission.
    EXPECT_NEAR(emitter.GetNumParticles(), 150, 1);
}

// ---- Regions ----

TEST(Emitter, ParticlesStayPutInTheWorldWhenTheEmitterCrossesIntoAnotherRegion)
{
    EmitterRig rig;
    // The two regions have different world offsets, so one world position has different local
    // coordinates in each: world x = 1000 is 1000 in the first region and 1000 - 1024 = -24 in the
    // second.
    Region east(ABBox(Vec3(), Vec3(512, 512, 512)));
    rig.region.SetOffsetFromWorld(IntVec3(0, 0, 0));
    east.SetOffsetFromWorld(IntVec3(1024, 0, 0));
    EmitterData data = StillDefinition(100.0f, 99);
    Emitter emitter(&data);
    rig.Step(emitter, data, 0, Vec3(1000, 0, 0));
    rig.Step(emitter, data, 10, Vec3(1000, 0, 0));
    ASSERT_EQ(emitter.GetNumParticles(), 1);
    // No time passes in this step, so nothing is emitted or moved by simulation. The changed x
    // comes only from converting the stored particle into the new region's coordinates.
    rig.Step(emitter, data, 0, Vec3(-24, 0, 0), &east);
    EXPECT_NEAR(emitter.GetParticles()[0].position.x, -24.0f, 1e-3f);
}

// ---- Debug lines ----

TEST(Emitter, DebugLinesQueueTheFrameAndTheShapeOutlineInTheParticleEditorOnly)
{
    // Each expected count is the 60 lines of the frame plus the outline of the shape: 96 for both
    // spheres, 4 for the disc, 32 for the ring and none for the line. Past the offset domain the
    // outline is dropped and the frame stays.
    struct Case
    {
        const char* what;
        int shape;
        bool editor;
        bool region;
        bool enabled;
        bool pastDomain;
        size_t lines;
    } const cases[] = {
        {"sphere", 0, true, true, true, false, 60 + 96},
        {"sphere surface", 4, true, true, true, false, 60 + 96},
        {"disc", 1, true, true, true, false, 60 + 4},
        {"ring", 2, true, true, true, false, 60 + 32},
        {"line", 3, true, true, true, false, 60},
        {"past the offset domain", 0, true, true, true, true, 60},
        {"outside the particle editor", 0, false, true, true, false, 0},
        {"without an editor region", 0, true, false, true, false, 0},
        {"with the manager disabled", 0, true, true, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmitterRig rig;
        if (c.editor)
        {
            rig.engine.SetPSEditorMode();
        }
        // The manager is shared by all the cases, so its queue is emptied here and its enabled
        // flag set for each one. Lines or a disabled state left by the previous case would
        // otherwise change the count.
        DebugRenderManager* debug = DebugRenderManager::Get();
        debug->ClearQueue();
        debug->SetEnabled(c.enabled);
        // A rate of zero keeps particles out of the picture, since the lines do not depend on any
        // being alive.
        EmitterData data = StillDefinition(0.0f, c.shape);
        Emitter emitter(&data);
        emitter.SetEditorRegion(c.region ? &rig.region : nullptr);
        rig.Step(emitter, data, 0, Vec3());
        if (c.pastDomain)
        {
            data.GetCurve(int(EmitterCurveParam::OffsetX))->SetDomain(5.0f);
            // 60 steps of 0.1 s bring the emitter clock to 6 s, past the 5 s domain just set on
            // the offset curve.
            for (int i = 0; i < 60; ++i)
            {
                rig.Step(emitter, data, 100, Vec3());
            }
            // Every update queues its own lines, so those of the 60 steps are thrown away and only
            // the last update is counted.
            debug->ClearQueue();
            rig.Step(emitter, data, 100, Vec3());
        }
        EXPECT_EQ(debug->GetQueuedLines().size(), c.lines);
        debug->ClearQueue();
        debug->SetEnabled(true);
    }
    DebugRenderManager::Destroy();
}

// ---- Particle start ----

TEST(Emitter, AParticleMovingToTheCentreFliesThereAndDiesOnArrival)
{
    // The position (3, 0, 4) is 5 units from the centre, so a speed of 2 turned inwards gives
    // (-1.2, 0, -1.6) and an arrival after 5 / 2 = 2.5 s, which becomes the life. From 500 units
    // the flight would take 250 s, so the original 10 s stands.
    struct Case
    {
        const char* what;
        bool moveToCenter;
        Vec3 position;
        Vec3 velocity;
        Vec3 expectedVelocity;
        float expectedLife;
    } const cases[] = {
        {"free particles keep their velocity and life", false, Vec3(3, 0, 4), Vec3(0, 2, 0), Vec3(0, 2, 0),
         10.0f},
        {"the speed is kept, turned towards the centre", true, Vec3(3, 0, 4), Vec3(0, 2, 0),
         Vec3(-1.2f, 0, -1.6f), 2.5f},
        {"a long flight keeps the shorter life", true, Vec3(300, 0, 400), Vec3(0, 2, 0),
         Vec3(-1.2f, 0, -1.6f), 10.0f},
        {"at the centre it stops with no life", true, Vec3(), Vec3(0, 2, 0), Vec3(), 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmitterData data;
        data.SetBoolean(int(EmitterBoolParam::MoveToCenter), c.moveToCenter);
        EmitterParticle particle;
        particle.life = 10.0f;
        // The age starts at a value other than zero so that the check below proves it is reset.
        particle.age = 3.0f;
        EmitterParticleStart(particle, c.position, Vec3(), c.velocity, &data);
        EXPECT_EQ(particle.position, c.position);
        EXPECT_NEAR((particle.velocity - c.expectedVelocity).Length(), 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(particle.life, c.expectedLife);
        EXPECT_EQ(particle.age, 0.0f);
        EXPECT_EQ(particle.rotation, 1.0f);
    }
}

// ---- Simulation: a started engine, so the particles have their texture ----

namespace
{

// Four texture frames under "sparks.tex" in a fresh folder served to a started engine.
class EmitterSimulation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("emitter-simulation");
        const std::string frame = BuildDds(DdsPixels::kBgra8, 4, 4);
        std::ofstream(mFolder / "sparks.tex", std::ios::binary) << BuildTex(0, {frame, frame, frame, frame});
        // The folder is registered as a file source before the engine starts on these files, so
        // the emitter can find its texture by name.
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), nullptr, false, false, false);
        mEngine = test::StartGameEngine(mFolder, mFiles);
        mEngine->SetFxQualityModifier(2);
        SetGameClockPaused(false);
    }
    // The engine goes before the folder, because it reads its files from there. The clock is
    // paused again to undo what SetUp changed.
    void TearDown() override
    {
        SetGameClockPaused(true);
        test::DestroyGameEngine(mEngine);
        std::filesystem::remove_all(mFolder);
    }

    // One particle a tenth of a second, living one second, thrown straight up at speed 2.
    EmitterData Definition() const
    {
        EmitterData data;
        data.SetTextureName("sparks.tex");
        data.SetInteger(int(EmitterIntParam::SpawnShape), 99);
        data.SetFloat(int(EmitterFloatParam::Life), 1.0f);
        data.GetCurve(int(EmitterCurveParam::Rate))->SetFirstLastY(10.0f, 10.0f);
        data.GetCurve(int(EmitterCurveParam::Spread))->SetFirstLastY(0.0f, 0.0f);
        data.GetCurve(int(EmitterCurveParam::Speed))->SetFirstLastY(2.0f, 2.0f);
        return data;
    }

    void Step(Emitter& emitter, const EmitterData& data, int ms)
    {
        test::StepEmitter(mClock, emitter, data, ms, &mRegion);
    }

    std::filesystem::path mFolder;
    FileSystem mFiles;
    // Started in SetUp and destroyed in TearDown. The pointer is raw, so a test must not keep it
    // or delete it.
    Engine* mEngine = nullptr;
    test::TestClock mClock;
    Region mRegion{ABBox(Vec3(), Vec3(512, 512, 512))};
};

} // namespace

// Follows one particle from birth to death. Stopping the emitter after the first particle keeps
// index 0 referring to the same one throughout.
TEST_F(EmitterSimulation, ParticlesAgeMoveColourAnimateAndDie)
{
    EmitterData data = Definition();
    data.GetCurve(int(EmitterCurveParam::Red))->SetFirstLastY(0.0f, 1.0f);
    Emitter emitter(&data);
    Step(emitter, data, 0);
    Step(emitter, data, 100);
    ASSERT_EQ(emitter.GetNumParticles(), 1);
    emitter.StopEmitting();
    // The particle has already aged 0.1 s when the rows begin, so they reach 0.1 + 0.2 = 0.3, then
    // 0.55 and 0.8. Steps of 200 and 250 ms count in full here, unlike on the emitter clock. Four
    // frames over a life of 1 s give the frame as the whole part of age * 4: 1.2, 2.2 and 3.2
    // become 1, 2 and 3.
    struct Row
    {
        int ms;
        float age;
        int frame;
    } const rows[] = {{200, 0.3f, 1}, {250, 0.55f, 2}, {250, 0.8f, 3}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.age);
        Step(emitter, data, row.ms);
        ASSERT_EQ(emitter.GetNumParticles(), 1);
        const EmitterParticle& p = emitter.GetParticles()[0];
        EXPECT_NEAR(p.age, row.age, 1e-5f);
        EXPECT_NEAR(p.position.y, 2.0f * row.age, 1e-3f);
        // The red curve is read at the age in seconds, not at a fraction of the life. It rises
        // from 0 to 1 over 10 s, so an age of 0.3 gives 0.03.
        EXPECT_NEAR(p.color[0], row.age * 0.1f, 1e-4f);
        EXPECT_FLOAT_EQ(p.color[3], 1.0f);
        EXPECT_FLOAT_EQ(p.size, 0.25f);
        EXPECT_EQ(p.frame, row.frame);
    }
    EXPECT_FALSE(emitter.IsComplete());
    // 0.8 + 0.3 = 1.1 s passes the life of 1 s, which removes the last particle and completes the
    // stopped emitter.
    Step(emitter, data, 300);
    EXPECT_EQ(emitter.GetNumParticles(), 0);
    EXPECT_TRUE(emitter.IsComplete());
}

// Every value a particle carries, over frames of uneven length in which particles are born,
// age past several curve points, orbit, turn to the centre and die, hashed per case: the numbers
// come from the emitter as first written, so any change to the integration shows here.
TEST_F(EmitterSimulation, ParticleValuesOverFramesStayExactlyAsTheyWere)
{
    struct Case
    {
        const char* what;
        bool emitLocally;
        bool moveToCenter;
        int frameRate;
        uint64_t hash;
    } const cases[] = {
        {"free particles", false, false, 0, 6371384999823922248ull},
        {"orbiting, animated by frame rate", true, false, 12, 7138607220101338290ull},
        {"flying to the centre", false, true, 5, 9248242526990743854ull},
    };
    const EmitterCurveParam ageCurves[] = {EmitterCurveParam::Alpha,   EmitterCurveParam::Red,
                                           EmitterCurveParam::Green,   EmitterCurveParam::Blue,
                                           EmitterCurveParam::Spin,    EmitterCurveParam::Size,
                                           EmitterCurveParam::Gravity, EmitterCurveParam::Orbit,
                                           EmitterCurveParam::Stretch, EmitterCurveParam::Drag};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case is seeded again, so its hash does not depend on which cases ran before it or
        // on their order.
        SRand(1234);
        EmitterData data = Definition();
        data.SetFloat(int(EmitterFloatParam::Life), 1.7f);
        data.SetBoolean(int(EmitterBoolParam::EmitLocally), c.emitLocally);
        data.SetBoolean(int(EmitterBoolParam::MoveToCenter), c.moveToCenter);
        data.SetInteger(int(EmitterIntParam::FrameRate), c.frameRate);
        data.SetInteger(int(EmitterIntParam::SpawnShape), int(SpawnShape::Sphere));
        data.GetCurve(int(EmitterCurveParam::ShapeSize))->SetFirstLastY(3.0f, 3.0f);
        data.GetCurve(int(EmitterCurveParam::Rate))->SetFirstLastY(400.0f, 150.0f);
        data.GetCurve(int(EmitterCurveParam::Spread))->SetFirstLastY(0.7f, 0.7f);
        // Unevenly spaced points, a step (two points at one x) and a stretch beyond the last
        // particle's life, so lookups land in every kind of segment.
        int k = 0;
        for (EmitterCurveParam param : ageCurves)
        {
            auto& points = *data.GetCurve(int(param))->GetPointList();
            // Every curve gets its own y, from 0 for the first to 0.9 for the last, so swapping
            // two curves in the simulation would change the hash. Alpha, for instance, starts at 0
            // and has 0.9 at its second point, while Drag starts at 0.9 and has 0 there.
            const float y = 0.1f * float(k++);
            points = {Vec2(0.0f, y),         Vec2(0.15f, 0.9f - y), Vec2(0.4f, 0.3f + y * 0.5f),
                      Vec2(0.4f, 0.8f),      Vec2(0.9f, 0.2f),      Vec2(1.3f, 0.6f - y * 0.3f),
                      Vec2(10.0f, 0.05f + y)};
            // The points were replaced directly through the list's pointer, so the segments
            // derived from them must be rebuilt before the curve is evaluated.
            data.GetCurve(int(param))->UpdateSegmentList();
        }
        Emitter emitter(&data);
        uint64_t hash = 14695981039346656037ull;
        // An FNV-1a hash: each byte is xored in and the result multiplied. The running value is
        // captured by reference, so every step builds on the earlier ones and the order of the
        // data matters as well as its content.
        const auto mix = [&hash](const void* bytes, size_t size)
        {
            for (size_t i = 0; i < size; ++i)
            {
                hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
            }
        };
        int particlesSeen = 0;
        int step = 0;
        for (int ms :
             {0,  16,  33,  7,   100, 16, 50,  16, 16,  90,  33,  16,  100, 8,   100, 100, 16,  33, 250,
              16, 100, 100, 100, 16,  16, 300, 33, 100, 100, 300, 300, 300, 300, 300, 300, 300, 300})
        {
            // The first 19 steps emit. The steps from the 20th on add up to about 3.3 s, longer
            // than the 1.7 s life, so every particle dies before the loop ends.
            if (++step == 20)
            {
                emitter.StopEmitting();
            }
            Step(emitter, data, ms);
            const ABBox box = emitter.GetRenderPassBoundingBox();
            mix(&box, sizeof(box));
            // The particles are hashed as raw memory, so adding, removing or reordering a field of
            // EmitterParticle changes the hash even when the simulation behaves the same.
            mix(emitter.GetParticles(), sizeof(EmitterParticle) * size_t(emitter.GetNumParticles()));
            particlesSeen += emitter.GetNumParticles();
        }
        // Guards against a hash that matches while covering hardly any particles. The check after
        // it confirms that the deaths were covered too.
        EXPECT_GT(particlesSeen, 1000) << particlesSeen;
        EXPECT_EQ(emitter.GetNumParticles(), 0);
        EXPECT_EQ(hash, c.hash) << std::hex << hash;
    }
}

namespace
{

// The same path names the record written in SetUp and the decal set on the emitter, so the two
// cannot drift apart.
constexpr const char* kScorchRecord = "records/decals/scorch.dbr";

// The simulation with a world region whose level is loaded and a decal type record for dying
// particles to leave.
class EmitterDropDecals : public EmitterSimulation
{
protected:
    // The base set-up must come first because the world belongs to the engine it starts. The decal
    // record is added to the writer before the entity world is built from it.
    void SetUp() override
    {
        EmitterSimulation::SetUp();
        mWriter.AddTextRecord(kScorchRecord, "Class,DecalType,");
        mKit = std::make_unique<GAME::test::EntityWorld>(mWriter);
        World* world = mEngine->GetWorld();
        ASSERT_NE(world, nullptr);
        world->AddRegion("field", IntVec3(), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
        mField = world->GetRegion(0);
        Level* level = new Level(mField);
        level->NewSpace(Vec2(50, 50));
        level->PostLoad(false);
        mField->SetLevel(level);
        mField->SetBoundingBox(ABBox(Vec3(), Vec3(50, 50, 50)));
        level->NewTerrain(40, 40);
        mEngine->GetOptions()->SetBool(Options::kDetailObjects, true);
        // Building the region may leave requests behind, and the test counts pending decals, so it
        // starts from an empty list.
        world->ClearPendingRequests();
    }
    // Undoes SetUp in reverse: the entity world is released while the engine still exists, and
    // only then does the base class destroy the engine.
    void TearDown() override
    {
        mKit.reset();
        EmitterSimulation::TearDown();
    }

    // Emits one particle at (3, 0, 4) of the field, then lets it die.
    void EmitAndAge(Emitter& emitter, const EmitterData& data)
    {
        const WorldCoords at(WorldVec3(mField, Vec3(3, 0, 4)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
        ABBox box;
        // The first update sets the start and the second, 0.1 s at 10 a second, emits exactly one
        // particle. Update is called directly instead of through Step because the emitter has to
        // stand in the world's field, not in the fixture's own region.
        for (int ms : {0, 100})
        {
            mClock.Advance(ms);
            emitter.Update(at, box, &data, nullptr);
        }
        ASSERT_EQ(emitter.GetNumParticles(), 1);
        emitter.StopEmitting();
        // Two seconds exceed the life of one second, so a single update is enough for the particle
        // to die.
        mClock.Advance(2000);
        emitter.Update(at, box, &data, nullptr);
        EXPECT_EQ(emitter.GetNumParticles(), 0);
    }

    DatabaseWriter mWriter;
    std::unique_ptr<GAME::test::EntityWorld> mKit;
    Region* mField = nullptr;
};

} // namespace

TEST_F(EmitterDropDecals, DyingParticlesLeaveTheirDecalThroughTheWorldOnTheEditorAndTheGamePath)
{
    EmitterData data = Definition();
    // With no speed the particle dies where it was born, so the decal is expected at the emitter's
    // own position.
    data.GetCurve(int(EmitterCurveParam::Speed))->SetFirstLastY(0.0f, 0.0f);
    data.SetDropDecalName(kScorchRecord);
    World* world = mEngine->GetWorld();
    for (const bool editor : {true, false})
    {
        SCOPED_TRACE(editor ? "level editor" : "game");
        mEngine->SetEditorMode(editor);
        world->ClearPendingRequests();
        EffectEntity* effect = static_cast<EffectEntity*>(ObjectManager::Get()->CreateObject("EffectEntity"));
        ASSERT_NE(effect, nullptr);
        effect->SetCoords(
            WorldCoords(WorldVec3(mField, Vec3(3, 0, 4)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)));
        {
            // The emitter lives in an inner scope so that it is gone before the parent entity it
            // points to is destroyed at the end of the pass.
            Emitter emitter(&data);
            emitter.SetParentEntity(effect);
            EmitAndAge(emitter, data);
        }
        // One dead particle must leave exactly one request, on either path.
        ASSERT_EQ(world->GetPendingDecals().size(), 1u);
        const World::DecalRequest& request = world->GetPendingDecals().front();
        EXPECT_NE(request.type, nullptr);
        EXPECT_EQ(request.coords.GetRegion(), mField);
        EXPECT_NEAR(request.coords.origin.position.x, 3.0f, 1e-3f);
        EXPECT_NEAR(request.coords.origin.position.z, 4.0f, 1e-3f);
        // The decal has to face up from the flat ground. Its turn about that axis is left open, so
        // the other two axes are only required to be perpendicular.
        EXPECT_NEAR(request.coords.yAxis.y, 1.0f, 1e-3f);
        EXPECT_NEAR(Dot(request.coords.xAxis, request.coords.zAxis), 0.0f, 1e-4f);
        ObjectManager::Get()->DestroyObject(effect);
    }
    mEngine->SetEditorMode(false);
}
