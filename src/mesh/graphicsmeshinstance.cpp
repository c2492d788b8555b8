#include "mesh/graphicsmeshinstance.h"

#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/obbox.h"
#include "engine/math/ray.h"
#include "engine/uncategorisedlog.h"
#include "io/baseresourcemanager.h"
#include "io/binaryreader.h"
#include "mesh/graphicsmesh.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME
{

namespace
{

BaseResourceManager* MeshManager()
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetMeshManager() : nullptr;
}

// Opacity moves at this rate per millisecond: a full fade takes half a second.
constexpr float kFadeRate = 1.0f / 500.0f;

} // namespace

GraphicsMeshInstance::GraphicsMeshInstance() : objectBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)) {}

int GraphicsMeshInstance::GetNumRenderPasses(const Name&, RenderGenerationId) const
{
    return 0;
}

int GraphicsMeshInstance::GetRenderPassSortOrder(int, const Name&, unsigned, RenderGenerationId) const
{
    return 0;
}

const GraphicsShader2* GraphicsMeshInstance::GetShader2(int, const Name&) const
{
    return mOverrideShader;
}

const Name& GraphicsMeshInstance::GetShaderStyle(int, const Name& style, RenderGenerationId,
                                                 const GraphicsLight*) const
{
    return style;
}

const GraphicsTexture* GraphicsMeshInstance::GetTexture(int, const Name&) const
{
    return nullptr;
}

bool GraphicsMeshInstance::GetCastsShadows(unsigned) const
{
    return castsShadows;
}

void GraphicsMeshInstance::RenderPass(const RenderablePass&, const Name&, GraphicsCanvas&,
                                      const GraphicsScene&) const
{
}

void GraphicsMeshInstance::LogInfo() const
{
    LogUncategorised(kLogNormal, "Mesh instance with %s", mMesh != nullptr ? "a mesh" : "no mesh");
}

GraphicsMeshInstance::~GraphicsMeshInstance()
{
    SetOverrideShader(nullptr);
    ReleaseMesh();
}

GraphicsShader2* GraphicsMeshInstance::SetOverrideShader(const char* fileName)
{
    if (mOverrideShader != nullptr && mOverrideShader->GetResourceManager() != nullptr)
    {
        mOverrideShader->GetResourceManager()->UnloadResource(mOverrideShader);
    }
    mOverrideShader = nullptr;
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    if (fileName != nullptr && graphics != nullptr)
    {
        mOverrideShader = graphics->LoadShader2(fileName);
    }
    return mOverrideShader;
}

void GraphicsMeshInstance::ReleaseMesh()
{
    if (mOwnsReference && mMesh != nullptr && mMesh->GetResourceManager() != nullptr)
    {
        mMesh->GetResourceManager()->UnloadResource(mMesh);
    }
    mMesh = nullptr;
    mOwnsReference = false;
    mPoseSetUp = false;
}

void GraphicsMeshInstance::SetMesh(const char* fileName)
{
    ReleaseMesh();
    BaseResourceManager* manager = MeshManager();
    if (fileName == nullptr || fileName[0] == '\0' || manager == nullptr)
    {
        return;
    }
    mMesh = static_cast<GraphicsMesh*>(manager->LoadResource(fileName));
    mOwnsReference = mMesh != nullptr;
}

void GraphicsMeshInstance::SetMesh(GraphicsMesh* mesh)
{
    ReleaseMesh();
    mMesh = mesh;
}

bool GraphicsMeshInstance::IsMeshLoaded() const
{
    return mMesh != nullptr && mMesh->GetLoadedState() == Resource::kLoaded;
}

void GraphicsMeshInstance::SetTexture(TextureKind kind, const char* name)
{
    mTextures[kind] = name != nullptr ? name : "";
}

void GraphicsMeshInstance::SetTexture(TextureKind kind, const char* name, unsigned section)
{
    mem::vector<std::string>& list = mSectionTextures[kind];
    if (section >= list.size())
    {
        list.resize(size_t(section) + 1);
    }
    list[section] = name != nullptr ? name : "";
}

void GraphicsMeshInstance::ClearTextures(TextureKind kind)
{
    mTextures[kind].clear();
    mSectionTextures[kind].clear();
}

std::string GraphicsMeshInstance::GetTexture(TextureKind kind, unsigned section) const
{
    const mem::vector<std::string>& list = mSectionTextures[kind];
    return section < list.size() ? list[section] : std::string();
}

void GraphicsMeshInstance::Update(int elapsed, Vec3& rootMotion, bool timeOnly)
{
    mChannel.Update(elapsed);
    // Root motion is sampled from the animation's root bone, which comes with the animations.
    rootMotion = Vec3();
    if (!timeOnly && mChannel.IsPlaying())
    {
        mPoseSetUp = false;
    }
}

void GraphicsMeshInstance::UpdateSectionOpacities(int elapsed, float floor)
{
    const float target = mTransparent ? floor : 1.0f;
    const float step = float(std::max(elapsed, 0)) * kFadeRate;
    float& opacity = fadeOpacity[0];
    opacity = opacity < target ? std::min(opacity + step, target) : std::max(opacity - step, target);
}

void GraphicsMeshInstance::UpdatePose(const GraphicsMeshInstance* parent, bool)
{
    // A bone the pose lacks stands in its bind frame; sampling joins with the animations.
    (void)parent;
    mPoseSetUp = true;
}

void GraphicsMeshInstance::UpdateBoundingBox(bool)
{
    if (IsMeshLoaded())
    {
        const ABBox& box = mMesh->GetBoundingBox();
        objectBox = ABBox(Modulate(box.center, scale), Modulate(box.halfExtents, scale));
    }
    else
    {
        objectBox = ABBox(Vec3(), Vec3(unloadedExtents, unloadedExtents, unloadedExtents));
    }
}

void GraphicsMeshInstance::UpdateRegionSpaceBoundingBox()
{
    mRegionBox = objectBox.Transformed(coords);
}

bool GraphicsMeshInstance::RestoreState(BinaryReader& reader)
{
    SkeletalPose pose;
    if (!pose.ReadData(reader))
    {
        return false;
    }
    ABBox box;
    reader.ReadVec3(box.center);
    reader.ReadVec3(box.halfExtents);
    if (reader.HasFailed())
    {
        return false;
    }
    mPose = pose;
    mPoseSetUp = true;
    objectBox = box;
    UpdateRegionSpaceBoundingBox();
    return true;
}

void GraphicsMeshInstance::PreLoad(bool)
{
    if (mMesh != nullptr && mMesh->GetResourceManager() != nullptr)
    {
        mMesh->GetResourceManager()->PreLoadResource(mMesh);
    }
}

void GraphicsMeshInstance::SetTransparency(const Frustum& frustum, Region*, const Color&, bool)
{
    OBBox box;
    box.center = mRegionBox.center;
    box.halfExtents = mRegionBox.halfExtents;
    mTransparent = frustum.GetNumPlanes() > 0 && box.IntersectsFrustum(frustum);
}

void GraphicsMeshInstance::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface) const
{
    out.distance = objectBox.GetIntersection(ray);
    out.surface = surface;
    if (out.distance < std::numeric_limits<float>::infinity())
    {
        out.point = ray.GetPoint(out.distance);
    }
}

bool GraphicsMeshInstance::CheckLOS(const Ray& ray, float distance) const
{
    return !(objectBox.GetIntersection(ray) < distance);
}

bool GraphicsMeshInstance::GetNormal(const Ray& ray, Vec3& normal) const
{
    const float t = objectBox.GetIntersection(ray);
    if (!(t < std::numeric_limits<float>::infinity()))
    {
        return false;
    }
    // The face whose plane the entry point lies nearest to, relative to the box's size.
    const Vec3 local = ray.GetPoint(t) - objectBox.center;
    int axis = 0;
    float best = -1.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float extent = objectBox.halfExtents[i] > 0.0f ? objectBox.halfExtents[i] : 1.0f;
        const float along = std::fabs(local[i]) / extent;
        if (along > best)
        {
            best = along;
            axis = i;
        }
    }
    normal = Vec3();
    normal[axis] = local[axis] < 0.0f ? -1.0f : 1.0f;
    return true;
}

} // namespace GAME
