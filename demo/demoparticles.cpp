/*
 * Sends an emitter definition through its binary form and runs an emitter on the copy that was
 * read back, stepping the game clock by hand. The emitter travels along a circle inside a region
 * while the number of live particles is printed at intervals. The clock's pause state is saved
 * before the stepping and restored after it.
 */
#include "demoparticles.h"

#include "engine/core/timer.h"
#include "engine/math/abbox.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/region.h"

#include <cmath>
#include <cstdio>

namespace
{

// 120 frames of 33 ms cover 3.96 seconds, with six reports.
constexpr int kParticleFrames = 120;
constexpr int kParticleFrameMs = 33;
constexpr int kParticleReportEvery = 20;

// A looping fountain: 120 sparks a second from a small disc, thrown upwards and pulled back down.
GAME::EmitterData FountainDefinition()
{
    using GAME::EmitterCurveParam;
    GAME::EmitterData data;
    data.SetLoop(true);
    data.SetInteger(int(GAME::EmitterIntParam::SpawnShape), int(GAME::SpawnShape::Disc));
    // At 120 sparks a second and a life of two seconds, the fountain should level off near 240
    // live particles, about halfway through the run.
    data.SetFloat(int(GAME::EmitterFloatParam::Life), 2.0f);
    data.GetCurve(int(EmitterCurveParam::Rate))->SetFirstLastY(120.0f, 120.0f);
    data.GetCurve(int(EmitterCurveParam::Speed))->SetFirstLastY(4.0f, 4.0f);
    data.GetCurve(int(EmitterCurveParam::Spread))->SetFirstLastY(30.0f, 30.0f);
    data.SetDropDecalName("Effects\\Decals\\Scorch.dbr");
    return data;
}

} // namespace

bool RunDemoParticles()
{
    const GAME::EmitterData source = FountainDefinition();
    GAME::BinaryWriter writer;
    source.BinaryWrite(writer);
    GAME::BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    GAME::EmitterData data;
    // The emitter below uses this copy, so a field lost in writing or reading would show in its
    // behaviour.
    if (writer.HasFailed() || !data.BinaryRead(reader))
    {
        return false;
    }
    std::printf("demo: particles: emitter block of %u bytes read back, drop decal \"%s\"\n",
                writer.GetLength(), data.GetDropDecalName().c_str());

    // The emitter reads the game clock: step it by whole frames here and give the engine its own
    // clock back afterwards.
    const bool wasPaused = GAME::IsGameTimePaused();
    GAME::SetGameClockPaused(false);
    int now = GAME::GetSystemTime();

    GAME::Region region(GAME::ABBox(GAME::Vec3(), GAME::Vec3(64.0f, 64.0f, 64.0f)));
    // The emitter is given the address of the definition, which is declared earlier and therefore
    // outlives it.
    GAME::Emitter emitter(&data);
    GAME::ABBox bounds;
    for (int frame = 1; frame <= kParticleFrames; ++frame)
    {
        now += kParticleFrameMs;
        GAME::UpdateTimeTo(now);
        // 0.05 radians a frame adds up to 6 over the run, just short of a full circle of radius 5.
        const float angle = float(frame) * 0.05f;
        const GAME::WorldCoords coords(
            GAME::WorldVec3(&region, GAME::Vec3(std::cos(angle) * 5.0f, 0.0f, std::sin(angle) * 5.0f)),
            GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1));
        emitter.Update(coords, bounds, &data, nullptr);
        if (frame % kParticleReportEvery == 0)
        {
            std::printf("demo: particles: frame %d, %d live particles of %u slots, emitter clock %.2f s\n",
                        frame, emitter.GetNumParticles(), emitter.GetCapacity(), emitter.GetEmitterTime());
        }
    }

    // The clock is paused while it moves to the machine's time, and the caller's pause state
    // returns only after that, so the order of these three calls matters.
    GAME::SetGameClockPaused(true);
    GAME::UpdateTimeTo(GAME::GetMachineTime());
    GAME::SetGameClockPaused(wasPaused);
    return true;
}
