// The weather manager putting its live systems into a scene.
#include "fx/weathermanager.h"

#include "fixtures/enginefixture.h"
#include "fixtures/scenekit.h"
#include "fx/weathersystem.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

// Notes every scene it is asked into, by name.
class NotingSystem : public WeatherSystem
{
public:
    NotingSystem(std::string name, std::vector<std::string>& journal)
        : mName(std::move(name)), mJournal(journal)
    {
    }
    void AddToScene(GraphicsScene& scene, Region* region) override
    {
        mJournal.push_back(mName);
        scene.AddRenderable(&renderable, region);
    }

    test::TestRenderable renderable;

private:
    std::string mName;
    std::vector<std::string>& mJournal;
};

// A manager whose climate started two systems.
class TwoSystemManager : public WeatherManager
{
public:
    explicit TwoSystemManager(std::vector<std::string>& journal)
    {
        mSystems.push_back(new NotingSystem("rain", journal));
        mSystems.push_back(new NotingSystem("mist", journal));
    }
};

} // namespace

TEST(WeatherManager, SystemsJoinOnlyScenesThatAdmitWeatherAndHaveAViewer)
{
    test::CapturingEngine log;
    test::SceneKit kit;
    Region viewer(ABBox(Vec3(), Vec3(32, 32, 32)));
    struct Case
    {
        const char* what;
        uint32_t flags;
        Region* region;
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {"everything", kRenderAll, &viewer, {"rain", "mist"}},
        {"weather only", kRenderWeather, &viewer, {"rain", "mist"}},
        {"all but weather", kRenderAll & ~uint32_t(kRenderWeather), &viewer, {}},
        {"no viewer", kRenderAll, nullptr, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> journal;
        TwoSystemManager manager(journal);
        GraphicsScene scene(kit.renderer);
        scene.SetViewer(Camera(), &viewer, Viewport(0, 0, 64, 64), Frustum());
        scene.SetRenderFlags(c.flags);
        manager.AddToScene(scene, c.region);
        EXPECT_EQ(journal, c.journal);
        EXPECT_EQ(scene.GetRenderables().size(), c.journal.size());
    }
}
