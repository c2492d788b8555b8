// Seeds for water type records: the current version as the engine saves it, with and without
// shader textures and with a lava surface, and a record cut short.
#include "io/binarywriter.h"
#include "seedfile.h"
#include "terrain/watertype.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> Saved(const GAME::WaterType& type)
{
    GAME::BinaryWriter writer;
    type.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    GAME::WaterType plain("Lakes/Clear");
    GAME::WaterType textured("Rivers/Brown");
    textured.AddTexture("skyTexture", "level art/water/sky.tex");
    textured.AddTexture("foamTexture", "level art/water/foam.tex");
    textured.Direction() = 30.0f;
    GAME::WaterType lava("Lava");
    lava.ShaderName() = "shaders/water/lavabasic.ssh";
    lava.GetPhysicsSurface() = static_cast<GAME::PhysicsSurface>(9);

    int index = 0;
    for (const GAME::WaterType* type : {&plain, &textured, &lava})
    {
        GAME::fuzz::SaveSeed(dir / ("watertype_" + std::to_string(index++)), Saved(*type));
    }
    std::vector<uint8_t> cut = Saved(textured);
    cut.resize(cut.size() / 2);
    GAME::fuzz::SaveSeed(dir / ("watertype_" + std::to_string(index)), cut);
    return 0;
}
