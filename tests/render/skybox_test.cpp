// Skies made from their records: which keys make an instance and how it is set up.
#include "render/skybox.h"

#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "mesh/graphicsmeshinstance.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace GAME;

namespace
{

DatabaseWriter& SkyRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord(
        "records/sky/full.dbr",
        "Class,Sky,\nmesh,sky/dome.msh,\ntexture,sky/night.tex,\nshader,sky/sky.ssh,\nscale,250.0,\n");
    writer.AddTextRecord("records/sky/plain.dbr", "Class,Sky,\nmesh,sky/dome.msh,\n");
    writer.AddTextRecord("records/sky/nomesh.dbr", "Class,Sky,\ntexture,sky/night.tex,\nscale,250.0,\n");
    return writer;
}

TEST(Skybox, TheRecordDecidesWhetherAndHowTheSkyIsMade)
{
    test::CapturingEngine log;
    // Textures are held through the graphics engine's texture manager.
    log.Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true, "nosound",
                   false, false);
    {
        DatabaseWriter writer;
        GAME::test::EntityWorld kit(SkyRecords(writer));
        struct Case
        {
            const char* record;
            bool instance;
            float scale;
            const char* texture;
        };
        const Case cases[] = {
            {"records/sky/full.dbr", true, 250.0f, "sky/night.tex"},
            {"records/sky/plain.dbr", true, 1.0f, ""},
            {"records/sky/nomesh.dbr", false, 0.0f, nullptr},
            {"records/sky/missing.dbr", false, 0.0f, nullptr},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.record);
            const Skybox sky(c.record);
            GraphicsMeshInstance* instance = sky.GetMeshInstance();
            ASSERT_EQ(instance != nullptr, c.instance);
            if (instance != nullptr)
            {
                EXPECT_EQ(instance->GetScale(), Vec3(c.scale, c.scale, c.scale));
                EXPECT_EQ(instance->GetTextureName(GraphicsMeshInstance::kTextureBase), c.texture);
            }
        }
    }
    // The engine goes as a game ends it, taking what start-up made on the device with it.
    log.Shutdown();
    static_assert(!std::is_copy_constructible_v<Skybox> && !std::is_copy_assignable_v<Skybox>,
                  "two skies would own one instance");
}

} // namespace
