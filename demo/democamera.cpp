/*
 * Moves a player along a quarter circle and checks that a world camera keeps up with it, printing
 * the eye and the listener at each step. The region it uses lives only inside RunDemoCamera, so
 * the sound manager's listener is saved first and put back before the region is destroyed.
 */
#include "democamera.h"

#include "audio/soundmanager.h"
#include "engine/engine.h"
#include "render/worldcamera.h"
#include "world/region.h"

#include <cmath>
#include <cstdio>

namespace
{

// The game's camera: it looks at the player's chest and has no input of its own.
class PlayerCamera final : public GAME::WorldCamera
{
public:
    GAME::WorldVec3 player;

    GAME::WorldVec3 GetTarget() const override
    {
        // The target is 1.5 units above the player's position and stays in the player's region.
        return GAME::WorldVec3(player.region, player.position + GAME::Vec3(0.0f, 1.5f, 0.0f));
    }

protected:
    // Empty because RunDemoCamera moves the player itself between updates.
    void OnUpdateFromInput() override {}
};

} // namespace

bool RunDemoCamera(GAME::Engine& engine)
{
    GAME::Region field(GAME::ABBox(GAME::Vec3(), GAME::Vec3(200.0f, 50.0f, 200.0f)));
    GAME::SoundManager* sound = engine.GetSoundManager();
    // Held by value, since SetListenerPosition changes the listener during the walk.
    const GAME::WorldVec3 ears = sound != nullptr ? sound->GetEarsPosition() : GAME::WorldVec3();
    const GAME::Vec3 up = sound != nullptr ? sound->GetEarsUp() : GAME::Vec3();
    const GAME::Vec3 forward = sound != nullptr ? sound->GetEarsForward() : GAME::Vec3();

    PlayerCamera camera;
    camera.SetCameraDistance(20.0f);
    camera.player = GAME::WorldVec3(&field, GAME::Vec3(10.0f, 0.0f, 0.0f));
    camera.Update();
    camera.SetAcceleration(0.5f);
    const float radius = 10.0f;
    bool followed = true;
    for (int step = 1; step <= 4; ++step)
    {
        // An eighth of pi per step: the player goes from (10, 0) through (7.07, 7.07) at step 2 to
        // (0, 10) at step 4.
        const float angle = 0.3926991f * float(step);
        camera.player.position = GAME::Vec3(std::cos(angle) * radius, 0.0f, std::sin(angle) * radius);
        camera.UpdateFromInput();
        camera.Update();
        camera.SetListenerPosition();
        const GAME::Vec3& eye = camera.GetRegionCamera().GetCoords().origin;
        const GAME::Vec3 behind = eye - camera.GetTarget().position;
        // The eye may be at most 5 units beyond the set distance, so under 25 from the target. One
        // step out of range makes the whole result false.
        followed = followed && behind.Length() < camera.GetCameraDistance() + 5.0f;
        // The region shows whether the listener was really moved into this field; if not, its
        // facing would say nothing about this camera.
        if (sound != nullptr && sound->GetEarsPosition().region == &field)
        {
            const GAME::Vec3& facing = sound->GetEarsForward();
            std::printf(
                "demo: camera step %d: player at (%.2f, %.2f), eye at (%.2f, %.2f, %.2f), listener facing "
                "(%.2f, %.2f, %.2f)\n",
                step, camera.player.position.x, camera.player.position.z, eye.x, eye.y, eye.z, facing.x,
                facing.y, facing.z);
        }
        else
        {
            std::printf(
                "demo: camera step %d: player at (%.2f, %.2f), eye at (%.2f, %.2f, %.2f), no listener "
                "(sound off)\n",
                step, camera.player.position.x, camera.player.position.z, eye.x, eye.y, eye.z);
        }
    }
    // Without this the sound manager would be left with a position in a region that is gone once
    // the function returns.
    if (sound != nullptr)
    {
        // The region goes away with this part: the listener goes back to where the game had it.
        sound->SetEarsPosition(ears);
        sound->SetEarsOrientation(up, forward);
    }
    return followed;
}
