/*
 * Generates a walk for the demo's archive and later plays it on three actors to measure how far
 * its root motion carries them. The archive has to be built with AddDemoAnimations and mounted
 * before RunDemoAnimations can load the walk. The run requests the golem for each actor, waits for
 * the mesh, then sums the motion of each frame per actor. A failed mesh load skips the frames but
 * still reaches the clean-up, which destroys the actors before unloading the animation they play.
 */
#include "demoanim.h"

#include "demowaits.h"

#include "engine/engine.h"
#include "engine/math/mathconstants.h"
#include "lib/anmwriter.h"
#include "lib/archivewriter.h"
#include "mesh/graphicsanim.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

using namespace GAME;

// The name inside the archive; kDemoWalk is the same file behind the "demo/" prefix, so the two
// must change together.
constexpr const char* kArchiveWalk = "anims/walk.anm";
// As the mounted archive shows it.
constexpr const char* kDemoWalk = "demo/anims/walk.anm";
constexpr const char* kDemoGolem = "demo/meshes/golem.msh";
constexpr int kWalkFrames = 31; // the last closes the loop
constexpr int kWalkRate = 30;
constexpr float kStride = 1.2f; // units along z per loop

// A swing of 0.4 is stored as x -0.199 and w 0.980, the sine and cosine of half the angle with the
// sine negated.
AnmKey Key(const Vec3& translation, float swing)
{
    AnmKey key;
    key.translation = translation;
    // Stored as the inverse of the swing about x the pose uses.
    key.rotation = Quat(-std::sin(swing * 0.5f), 0.0f, 0.0f, std::cos(swing * 0.5f));
    return key;
}

std::string Walk()
{
    AnmFile file;
    file.frameRate = kWalkRate;
    AnmTrack pelvis{"Pelvis", {}};
    AnmTrack left{"LeftLeg", {}};
    AnmTrack right{"RightLeg", {}};
    for (int f = 0; f < kWalkFrames; ++f)
    {
        // Dividing by 30 rather than 31 brings the last frame to a full turn, so its leg pose
        // equals that of frame 0 while the pelvis has moved the whole stride of 1.2.
        const float phase = 2.0f * kPi * float(f) / float(kWalkFrames - 1);
        const float step = kStride * float(f) / float(kWalkFrames - 1);
        // The absolute sine lifts the pelvis twice per loop, from 1.0 to 1.05, once for each leg's
        // swing.
        pelvis.keys.push_back(Key(Vec3(0.0f, 1.0f + 0.05f * std::fabs(std::sin(phase)), step), 0.0f));
        left.keys.push_back(Key(Vec3(-0.3f, 0.0f, 0.0f), 0.4f * std::sin(phase)));
        right.keys.push_back(Key(Vec3(0.3f, 0.0f, 0.0f), -0.4f * std::sin(phase)));
    }
    file.tracks = {pelvis, left, right};
    // Frame 15 is half of the 30-frame loop, where both legs pass through zero again, so the two
    // footfalls are evenly spaced.
    file.text = AnmCallbackPointText("LeftFoot", 0) + AnmCallbackPointText("RightFoot", 15);
    return BuildAnmFile(file);
}

} // namespace

void AddDemoAnimations(ArchiveWriter& writer)
{
    writer.AddFile(kArchiveWalk, Walk());
}

bool RunDemoAnimations()
{
    Engine* engine = gEngine;
    GraphicsEngine* graphics = engine != nullptr ? engine->GetGraphicsEngine() : nullptr;
    const GraphicsAnim* walk = graphics != nullptr ? graphics->LoadAnimation(kDemoWalk) : nullptr;
    if (walk == nullptr || walk->GetNumBones() == 0)
    {
        std::fprintf(stderr, "demo: the walk %s did not load\n", kDemoWalk);
        // A walk that loaded without bones still has to be given back; a null one has nothing to
        // unload, and `graphics` may then be null too.
        if (walk != nullptr)
        {
            graphics->UnloadAnimation(walk);
        }
        return false;
    }
    ObjectManager* objects = ObjectManager::Get();
    const float speeds[] = {0.5f, 1.0f, 1.5f};
    std::vector<Actor*> actors;
    for (const float speed : speeds)
    {
        auto* actor = DynamicCast<Actor>(objects->CreateObject("Actor"));
        // An actor that could not be made is left out, and the run goes on with the others; it
        // fails only when none is left.
        if (actor == nullptr)
        {
            continue;
        }
        actor->GetMeshInstance()->SetMesh(kDemoGolem);
        // Asked of the loader's worker, as a game asks for what it will draw soon.
        actor->GetMeshInstance()->PreLoad(false);
        // Channel 0 is the one read back for the report below.
        actor->PlayAnimation(0, walk, true, speed, 0);
        actors.push_back(actor);
    }
    bool loaded = !actors.empty() && WaitForDemoLoads(*engine->GetResourceLoader(), kDemoGolem);
    for (Actor* actor : actors)
    {
        // Waits for a load still in progress; loads nothing itself.
        const GraphicsMesh* mesh = actor->GetMeshInstance()->GetMesh();
        loaded =
            loaded && mesh != nullptr && mesh->GetIsLoaded(true) && actor->GetMeshInstance()->IsMeshLoaded();
    }
    if (!loaded)
    {
        std::fprintf(stderr, "demo: the golem %s did not load\n", kDemoGolem);
    }

    // Three seconds of 30 frames a second, the motion in units per second.
    constexpr int kFrameMs = 33;
    // 91 frames of 33 ms make 3003 ms. One loop takes a second at speed 1, so 1.2 units a second
    // come to about 3.6 units along z.
    constexpr int kFrames = 91;
    std::vector<Vec3> travelled(actors.size());
    for (int frame = 0; loaded && frame < kFrames; ++frame)
    {
        for (size_t i = 0; i < actors.size(); ++i)
        {
            Vec3 motion;
            actors[i]->GetMeshInstance()->Update(kFrameMs, motion, false);
            // Turns the rate into this frame's distance: 33 ms is 0.033 s.
            travelled[i] += motion * (float(kFrameMs) * 0.001f);
        }
    }
    std::printf("demo: animations: %s has %u bones, %u frames at %d a second, %u callback points\n",
                walk->GetFileName().c_str(), walk->GetNumBones(), walk->GetLength(), walk->GetFrameRate(),
                walk->GetNumCallbackPoints());
    for (size_t i = 0; loaded && i < actors.size(); ++i)
    {
        const AnimChannel* channel = actors[i]->GetMeshInstance()->GetAnimChannel(0);
        std::printf(
            "demo: animations: actor %zu at speed %.1f walked (%.2f, %.2f, %.2f) in %d ms, at frame %d\n", i,
            double(channel->GetSpeed()), double(travelled[i].x), double(travelled[i].y),
            double(travelled[i].z), kFrames * kFrameMs, channel->GetCurrentFrame());
    }
    // Runs after a failed load as well. The actors stop and go first because they were given the
    // walk that is unloaded after them.
    for (Actor* actor : actors)
    {
        actor->StopAnimations();
        objects->DestroyObject(actor);
    }
    graphics->UnloadAnimation(walk);
    return loaded;
}
