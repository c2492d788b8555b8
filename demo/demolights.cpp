/*
 * Builds light objects from a table of records, animates them for a few frames and prints the
 * values they take. The table drives the whole run: it is written out as the database, walked
 * again to create the lights, and counted at the end to decide the result. Within a frame each
 * light is updated before it joins that frame's scene, so the line printed afterwards shows the
 * state that was submitted. The lights stand in a region on the stack, so they have to be
 * destroyed before the function returns.
 */
#include "demolights.h"

#include "demodatabase.h"

#include "audio/ambiancemanager.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "fx/light.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <cstdio>
#include <vector>

namespace
{

// Each text is a run of name,value pairs closed by a comma and a newline. Class picks the type of
// light that is created, and the remaining pairs are fields for that type.
const DemoRecord kLightRecords[] = {
    {"records/lights/lantern.dbr", "Class,Light,radius,6.0,color.r,1.0,color.g,0.9,color.b,0.7,\n"},
    {"records/lights/campfire.dbr",
     "Class,FireLight,color.r,0.9,color.g,0.5,color.b,0.2,flickerMin,-0.2,flickerMax,0.1,minOff,0.2,"
     "minOn,0.4,maxOff,0.05,maxOn,0.15,minRadius,4.0,maxRadius,5.0,expandSpeed,3.0,\n"},
    {"records/lights/faultylamp.dbr", "Class,FlickerLight,radius,5.0,color.r,0.6,color.g,0.8,color.b,1.0,"
                                      "minOff,0.1,minOn,0.3,maxOff,0.05,maxOn,0.2,\n"},
    {"records/lights/crystal.dbr", "Class,PulseLight,firstColor.r,0.2,firstColor.g,0.2,firstColor.b,1.0,"
                                   "secondColor.r,0.8,secondColor.g,0.2,secondColor.b,1.0,colorPeriod,0.5,"
                                   "minRadius,3.0,maxRadius,4.0,expandSpeed,2.0,\n"},
    {"records/lights/streetlamp.dbr", "Class,NightLight,radius,8.0,color.r,1.0,color.g,0.8,color.b,0.5,\n"},
    {"records/lights/window.dbr",
     "Class,DayNightLight,radius,4.0,dayColor.r,0.3,dayColor.g,0.3,dayColor.b,0.3,"
     "nightColor.r,1.0,nightColor.g,0.7,nightColor.b,0.3,\n"},
};

constexpr int kLightFrames = 4;
constexpr int kLightFrameMs = 60;

} // namespace

bool RunDemoLights(const std::string& dataDir)
{
    GAME::Engine* engine = GAME::gEngine;
    GAME::GraphicsEngine* graphics = engine != nullptr ? engine->GetGraphicsEngine() : nullptr;
    GAME::GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    if (canvas == nullptr)
    {
        std::fprintf(stderr, "demo: the engine has no canvas for the lights\n");
        return false;
    }
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/lights/lights.arz", kLightRecords))
    {
        return false;
    }
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();
    GAME::Region region(GAME::ABBox(GAME::Vec3(32.0f, 8.0f, 32.0f), GAME::Vec3(32.0f, 8.0f, 32.0f)));
    std::vector<GAME::Light*> lights;
    for (const DemoRecord& record : kLightRecords)
    {
        if (GAME::Light* light = objects->CreateObjectFromFile<GAME::Light>(record.name))
        {
            // Spaced by the lights made so far, not by the record's index, so a record that fails
            // leaves no gap. Six lights stand at x = 8, 16 and so on to 48, inside the region's 0
            // to 64.
            const float x = 8.0f + 8.0f * float(lights.size());
            light->SetCoords(
                GAME::WorldCoords::Translation(GAME::WorldVec3(&region, GAME::Vec3(x, 2.0f, 32.0f))));
            lights.push_back(light);
        }
    }
    for (int frame = 0; frame < kLightFrames; ++frame)
    {
        // Made anew in each frame, so the count printed below covers this frame's lights alone.
        GAME::GraphicsScene scene(canvas->GetSceneRenderer());
        for (GAME::Light* light : lights)
        {
            light->Update(kLightFrameMs);
            light->AddToScene(scene, nullptr);
        }
        std::printf("demo: lights: frame %d, %zu of %zu lights in the scene:", frame,
                    scene.GetLights().size(), lights.size());
        for (const GAME::Light* light : lights)
        {
            const GAME::Color& c = light->GetColor();
            std::printf(" %s (%.2f %.2f %.2f) x%.2f r%.2f;", light->GetRTTIClassInfo().GetName(), double(c.r),
                        double(c.g), double(c.b), double(light->GetIntensity()), double(light->GetRadius()));
        }
        std::printf("\n");
    }
    if (const GAME::AmbianceManager* ambiance = engine->GetAmbianceManager())
    {
        std::printf(
            "demo: lights: the night and day-night lights follow the outdoor night-light scale %.2f\n",
            double(ambiance->GetNightLightScale(GAME::AmbianceManager::kOutdoor)));
    }
    for (GAME::Light* light : lights)
    {
        objects->DestroyObject(light);
    }
    // Empties the destruction queue while the region still exists; it goes out of scope at the
    // return.
    objects->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    // Reads only the size, since the pointers in the list are no longer valid. Five lights from
    // six records would return false.
    return lights.size() == sizeof kLightRecords / sizeof kLightRecords[0];
}
