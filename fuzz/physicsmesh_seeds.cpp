// Seeds for the collision payload: both versions of small meshes written by the tools' writer,
// with a box tree of a few depths, and an empty mesh.
#include "lib/physicsmeshwriter.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

// A grid of n x n unit squares at y = 0, two triangles each, surfaces cycling through stone,
// grass and water.
PhysicsMeshSource Grid(int n)
{
    PhysicsMeshSource mesh;
    for (int z = 0; z <= n; ++z)
    {
        for (int x = 0; x <= n; ++x)
        {
            mesh.vertices.emplace_back(float(x), float((x * z) % 3) * 0.25f, float(z));
        }
    }
    const PhysicsSurface kinds[] = {static_cast<PhysicsSurface>(5), static_cast<PhysicsSurface>(1),
                                    static_cast<PhysicsSurface>(7)};
    for (int z = 0; z < n; ++z)
    {
        for (int x = 0; x < n; ++x)
        {
            const int32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            mesh.faces.push_back({{a, c, d}, kinds[(x + z) % 3]});
            mesh.faces.push_back({{a, d, b}, kinds[(x + z + 1) % 3]});
        }
    }
    return mesh;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    int index = 0;
    auto put = [&](const std::string& bytes)
    {
        std::ofstream(dir / ("payload_" + std::to_string(index++)), std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
    };
    put(WritePhysicsMesh(PhysicsMeshSource(), 1));
    put(WritePhysicsMesh(PhysicsMeshSource(), 2));
    for (const int n : {1, 3, 6})
    {
        PhysicsMeshSource mesh = Grid(n);
        put(WritePhysicsMesh(mesh, 1));
        for (const int leaf : {1, 4})
        {
            BuildPhysicsMeshTree(mesh, leaf);
            put(WritePhysicsMesh(mesh, 2));
        }
    }
    return 0;
}
