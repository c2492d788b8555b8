#pragma once
// A region's sky: one mesh instance made from a sky record and drawn around the camera. Keys of
// the record: "mesh" (without it the sky is empty), "texture" (base texture override), "shader"
// (override shader) and "scale" (uniform, default 1).
#include <memory>
#include <string>

namespace GAME
{

class GraphicsMeshInstance;
class GraphicsScene;
class Region;
struct Coords;

class Skybox
{
public:
    // Reads the record through the object manager's table depot; a missing record, like one
    // without a mesh, makes an empty sky.
    explicit Skybox(std::string recordFile);
    ~Skybox();
    // One instance has one owner: two skies must never share it.
    Skybox(const Skybox&) = delete;
    Skybox& operator=(const Skybox&) = delete;

    // Places the sky at the coords (in the region's frame) and adds it to the scene; an empty sky
    // adds nothing.
    void AddToScene(Region* region, const Coords& coords, GraphicsScene& scene) const;

    // Null for an empty sky.
    GraphicsMeshInstance* GetMeshInstance() const { return mMeshInstance.get(); }

private:
    std::unique_ptr<GraphicsMeshInstance> mMeshInstance;
};

} // namespace GAME
