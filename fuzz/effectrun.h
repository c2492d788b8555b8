#pragma once
// Drives an effect read from outside bytes through its first use: one emitter per definition,
// updated a few times on a held clock in a region of its own, then again between two anchors.
// A definition whose update work comes from its data (a huge rate, say) shows up here as a slow
// input; what it may hold is checked after every update: no emitter holds more particles than
// its array, nor an array past the cap.
#include "engine/core/timer.h"
#include "engine/worldcoords.h"
#include "fx/effect.h"
#include "fx/effectdata.h"
#include "fx/emitter.h"
#include "platform/clock.h"
#include "world/region.h"

namespace GAME::fuzz
{

inline void RequireBoundedEmitters(const Effect& effect)
{
    for (int i = 0; i < effect.GetNumEmitters(); ++i)
    {
        const Emitter* emitter = effect.GetEmitter(i);
        if (emitter->GetCapacity() > Emitter::kMaxParticles + Emitter::kCapacitySlack ||
            emitter->GetNumParticles() < 0 || uint32_t(emitter->GetNumParticles()) > emitter->GetCapacity())
        {
            __builtin_trap();
        }
    }
}

inline void RunEffect(const EffectData& data)
{
    static Region* region = []
    {
        Platform::HoldClock();
        SetGameClockPaused(false);
        return new Region(ABBox(Vec3(), Vec3(512.0f, 512.0f, 512.0f)));
    }();
    const auto step = [&](Effect& effect, const Vec3& at)
    {
        Platform::AdvanceHeldClock(100);
        UpdateTime();
        ABBox box;
        effect.Update(WorldCoords(WorldVec3(region, at), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)), &data,
                      box);
        RequireBoundedEmitters(effect);
    };
    Effect effect(&data);
    for (int i = 0; i < 3; ++i)
    {
        step(effect, Vec3(float(i), 0.0f, 0.0f));
    }
    effect.GetProgress(&data);
    effect.IsComplete();

    Effect beam(&data);
    beam.SetAnchored(true);
    for (int i = 0; i < 3; ++i)
    {
        beam.SetAnchor1(WorldVec3(region, Vec3(0.0f, 5.0f, float(i))));
        beam.SetAnchor2(WorldVec3(region, Vec3(10.0f, 5.0f, float(i))));
        step(beam, Vec3());
    }
    beam.Reset(&data);
    step(beam, Vec3());
}

} // namespace GAME::fuzz
