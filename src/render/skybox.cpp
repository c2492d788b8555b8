/*
 * Builds one mesh instance from a sky record and lends it to a scene each time the sky is added.
 * Setup happens once, in the constructor; AddToScene only places the instance, and a null instance
 * marks an empty sky.
 */
#include "render/skybox.h"

#include "io/loadtable.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/objectmanager.h"
#include "render/graphicsscene.h"

namespace GAME
{

Skybox::Skybox(std::string recordFile)
{
    const LoadTable* record = ObjectManager::Get()->LoadTableFile(recordFile);
    if (record == nullptr)
    {
        return;
    }
    const std::string mesh = record->GetValue("mesh", "");
    if (mesh.empty())
    {
        return;
    }
    mMeshInstance = std::make_unique<GraphicsMeshInstance>();
    mMeshInstance->SetMesh(mesh.c_str());
    const std::string texture = record->GetValue("texture", "");
    if (!texture.empty())
    {
        mMeshInstance->SetBaseTexture(texture.c_str());
    }
    const std::string shader = record->GetValue("shader", "");
    if (!shader.empty())
    {
        mMeshInstance->SetOverrideShader(shader.c_str());
    }
    const float scale = record->GetFloat("scale", 1.0f);
    mMeshInstance->SetScale(Vec3(scale, scale, scale));
    // Left until last, when the mesh and the scale that shape the box are both set.
    mMeshInstance->UpdateBoundingBox(true);
}

Skybox::~Skybox() = default;

void Skybox::AddToScene(Region* region, const Coords& coords, GraphicsScene& scene) const
{
    if (mMeshInstance == nullptr)
    {
        return;
    }
    mMeshInstance->SetObjectToRegionCoords(coords);
    mMeshInstance->PrepareForRendering();
    // The scene gets a raw pointer and the sky keeps ownership, so the sky must outlive its use.
    scene.AddRenderable(mMeshInstance.get(), region);
}

} // namespace GAME
