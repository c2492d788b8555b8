// The physics engine's statistics lines on a started engine's display.
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "physics/iphysics2.h"
#include "physics/physicsengine2.h"
#include "physics/physicsobject2.h"
#include "physics/physicssystem2.h"
#include "ui/debugrendermanager.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Makes one unit box during setup and then accepts or refuses the simulation. The box is made
// before the answer is given, so a refusing owner also leaves a body behind for the engine to deal
// with.
class BoxOwner : public IPhysics2
{
public:
    explicit BoxOwner(bool accept) : mAccept(accept) {}
    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        PhysicsShapeBodyDescription desc;
        desc.motionType = 1;
        desc.mass = 1.0f;
        desc.shape.extents = Vec3(0.5f, 0.5f, 0.5f);
        system->CreateShapeRigidBody(Name::noName, desc);
        return mAccept;
    }

private:
    bool mAccept;
};

// Returns the display's texts and empties it, so the next call sees just what was written in
// between.
std::vector<std::string> Lines(StatisticsDisplay* display)
{
    std::vector<std::string> texts;
    for (const StatisticsDisplay::Line& line : display->GetLines())
    {
        texts.push_back(line.text);
    }
    display->Clear();
    return texts;
}

TEST(PhysicsStatistics, DebugFramesWriteTheLinesInOrderPausedOrNot)
{
    const std::filesystem::path folder = test::FreshFolder("physicsstatistics");
    Engine* engine = test::CreateGameEngine(folder);
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    engine->Initialize(&window, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                       "nosound", false, false);
    StatisticsDisplay* display = engine->GetStatisticsDisplay();
    ASSERT_NE(display, nullptr);
    {
        // The inner block makes the physics engine go before the game engine is destroyed further
        // down, since its debug frames write to that engine's display.
        PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, false);
        ASSERT_TRUE(physics.Initialize());
        BoxOwner accepted(true), refused(false), waiting(true);
        PhysicsObject2* objects[] = {physics.AddToSimulation(&accepted, true),
                                     physics.AddToSimulation(&refused, false), nullptr};
        physics.BeginUpdate(16);
        physics.EndUpdate(16);
        // Added after the first frame has ended, so the paused debug frame is the first to meet
        // this owner. Three owners have been added by then, yet the lines count two systems and
        // two bodies.
        objects[2] = physics.AddToSimulation(&waiting, false);
        display->Clear();

        physics.SetDebug(true);
        // A paused frame still writes its lines; the pause shows in them as one static update and
        // no dynamic one.
        physics.SetPaused(true);
        physics.BeginUpdate(16);
        physics.EndUpdate(16);
        const std::vector<std::string> lines = Lines(display);
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[1], "1 Callback Objects");
        EXPECT_EQ(lines[2], "Static Updates: 1");
        EXPECT_EQ(lines[3], "Dynamic Updates: 0");
        EXPECT_EQ(lines[4], "2 Bodies, 0 Constraints");
        EXPECT_EQ(lines[5], "2 Systems");
        EXPECT_EQ(lines[6], "0 Total Contacts");
        EXPECT_EQ(lines[7], "0 New Collisions");
        // The mesh count and the time can differ from run to run, so these two lines are compared
        // from the first space and the first 'm' on, leaving the number out.
        EXPECT_EQ(lines[8].substr(lines[8].find(' ')), " physics meshes");
        EXPECT_EQ(lines[0].substr(lines[0].find('m')), "ms Update Time");

        for (PhysicsObject2* object : objects)
        {
            physics.RemoveFromSimulation(object);
        }
        physics.SetDebug(false);
        physics.SetPaused(false);
        physics.BeginUpdate(16);
        physics.EndUpdate(16);
        EXPECT_TRUE(Lines(display).empty());
        physics.Shutdown();
    }
    // The queue belongs to a singleton that outlives this test, so drawings left by the debug
    // frame are dropped here.
    Singleton<DebugRenderManager>::Get()->ClearQueue();
    test::DestroyGameEngine(engine);
    std::filesystem::remove_all(folder);
}

} // namespace
