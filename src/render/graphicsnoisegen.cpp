/*
 * Turns a fixed set of hash-based gradient textures into animated noise textures by drawing a
 * full-target quad through up to three shader styles. The constructor makes the quad, the
 * gradients and the shader; after that, textures enter and leave a counted list through acquire
 * and release, and UpdateNoiseTextures walks that list and draws the flagged ones. The list is the
 * state shared between threads and is covered by mTexturesLock, while texture creation and
 * destruction through the object manager happen outside it. Around a device reset, PreDeviceReset
 * must run before PostDeviceReset, which rebuilds the quad buffers, the gradients and the surfaces
 * of the listed textures.
 */
#include "render/graphicsnoisegen.h"

#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/baseresourcemanager.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "render/viewport.h"
#include "ui/graphicscanvas.h"

#include <algorithm>
#include <strings.h>

namespace GAME
{

namespace
{

constexpr Name kCompositeBaseStyle = Name::Create("compositeBaseStyle");
constexpr Name kCompositeAddStyle = Name::Create("compositeAddStyle");
constexpr Name kConvertStyle = Name::Create("convertStyle");
constexpr Name kTexture0 = Name::Create("texture0");
constexpr const char* kRenderEvent = "GraphicsNoiseGen";

// The quad over the whole target: position and texture coordinate, two floats each.
constexpr RenderVertexElement kQuadElements[] = {{0, 0, 1}, {0, 4, 1}};
constexpr unsigned kQuadStride = 16;
// Each row of four floats is one corner, 4 * 4 = 16 bytes as in kQuadStride. The texture
// coordinate is (position + 1) / 2, so -1 maps to 0 and 1 to 1.
constexpr float kQuadVertices[] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, 1, 1, 1, 1, -1, 1, 0};
// Both triangles share the diagonal from corner 0 (-1, -1) to corner 2 (1, 1).
constexpr uint16_t kNoiseQuadIndices[] = {0, 1, 2, 0, 2, 3};
constexpr int kQuadVertexCount = 4;
constexpr int kQuadTriangles = 2;

// The noise value of a lattice point, -1 to 1, from the classic integer hash.
float LatticeValue(uint32_t row, uint32_t column, uint32_t seed)
{
    // The factor 521 exceeds the largest column remainder, 30, so the 31 * 31 lattice points of
    // one seed get different n, from 0 to 30 * 521 + 30 = 15660 above the seed.
    const uint32_t n = (row % 31) * 521 + column % 31 + seed;
    // Unsigned arithmetic wraps by definition, which the hash relies on; signed overflow would be
    // undefined. The mask leaves 31 bits, so dividing by 2^30 gives 0 to 2 and the result runs
    // from 1 down to -1. For n = 0 the hash is 1376312589 and the value about -0.28.
    const uint32_t hash = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return 1.0f - float(hash) / 1073741824.0f;
}

} // namespace

void GenerateNoiseGradient(unsigned index, uint8_t (&texels)[kNoiseGradientSize * kNoiseGradientSize])
{
    // Seeds lie 67777 apart, more than the 15660 that row and column can add, so no two gradients
    // feed the same n to the hash: index 0 uses 0 to 15660, index 1 uses 67777 to 83437.
    const uint32_t seed = uint32_t(index) * 67777u;
    for (uint32_t r = 0; r < kNoiseGradientSize; ++r)
    {
        for (uint32_t c = 0; c < kNoiseGradientSize; ++c)
        {
            // Unsigned neighbours: the one before row or column 0 is 2^32 - 1, which wraps to 3.
            const float centre = LatticeValue(r, c, seed);
            const float sides = LatticeValue(r - 1, c, seed) + LatticeValue(r + 1, c, seed) +
                                LatticeValue(r, c - 1, seed) + LatticeValue(r, c + 1, seed);
            const float corners = LatticeValue(r - 1, c - 1, seed) + LatticeValue(r - 1, c + 1, seed) +
                                  LatticeValue(r + 1, c - 1, seed) + LatticeValue(r + 1, c + 1, seed);
            // The weights are 127 times 1/4, 1/8 and 1/16, and over one centre, four sides and
            // four corners they add up to 127. All values at -1 therefore give 0 and all at 1 give
            // 254, so the cast to a byte cannot overflow. Changing one weight means rebalancing
            // the others.
            const float value = 127.0f + 31.75f * centre + 15.875f * sides + 7.9375f * corners;
            texels[r * kNoiseGradientSize + c] = uint8_t(int(value));
        }
    }
}

GraphicsNoiseGen::GraphicsNoiseGen()
    : GraphicsNoiseGen(GetEngineRenderDevice(), gEngine != nullptr && gEngine->GetGraphicsEngine() != nullptr
                                                    ? gEngine->GetGraphicsEngine()->GetShaderManager()
                                                    : nullptr)
{
}

GraphicsNoiseGen::GraphicsNoiseGen(RenderDevice* device, BaseResourceManager* shaders)
    : mDevice(device), mShaders(shaders)
{
    // Without a device the quad and gradient pointers stay null, which RenderNoiseTexture, the
    // reset methods and Shutdown each test for in their own way.
    if (mDevice == nullptr)
    {
        return;
    }
    CreateQuad();
    CreateGradients();
    if (mShaders != nullptr)
    {
        mShader = static_cast<GraphicsShader2*>(mShaders->LoadResource(kShaderFile));
    }
    if (mShader == nullptr)
    {
        // The flag set below keeps RenderNoiseTexture from logging the same failure again on each
        // update.
        LogUncategorised(kLogError, "Failed to load shader '%s' for noise texture generation.", kShaderFile);
        mShaderFailureLogged = true;
    }
}

GraphicsNoiseGen::~GraphicsNoiseGen()
{
    Shutdown();
}

// Makes only what is null, so it serves both the constructor and PostDeviceReset. The declaration
// is not released before a reset and is then simply kept. The caller has checked mDevice.
void GraphicsNoiseGen::CreateQuad()
{
    if (mDeclaration == nullptr)
    {
        mDeclaration = mDevice->CreateVertexDeclaration(kQuadElements, unsigned(std::size(kQuadElements)));
    }
    if (mVertexBuffer == nullptr)
    {
        mVertexBuffer = mDevice->CreateVertexBuffer(sizeof kQuadVertices, kQuadVertices, 0);
    }
    if (mIndexBuffer == nullptr)
    {
        mIndexBuffer = mDevice->CreateIndexBuffer(unsigned(std::size(kNoiseQuadIndices)),
                                                  sizeof kNoiseQuadIndices[0], kNoiseQuadIndices, 0);
    }
}

void GraphicsNoiseGen::CreateGradients()
{
    // A reset that was not announced must not leave the old set behind.
    DestroyGradients();
    uint8_t texels[kNoiseGradientSize * kNoiseGradientSize];
    for (unsigned i = 0; i < kNumNoiseGradients; ++i)
    {
        GenerateNoiseGradient(i, texels);
        mGradients[i] =
            mDevice->CreateTexture(kNoiseGradientSize, kNoiseGradientSize, kRenderFormatAlpha8, texels, 0);
    }
}

void GraphicsNoiseGen::DestroyGradients()
{
    for (RenderTexture*& gradient : mGradients)
    {
        if (gradient != nullptr)
        {
            mDevice->DestroyTexture(&gradient);
            gradient = nullptr;
        }
    }
}

// The pointer refers into mTextures, so it is good only while the lock is held and until the next
// push_back, which may move the entries.
GraphicsNoiseGen::Entry* GraphicsNoiseGen::FindEntry(const char* file)
{
    for (Entry& entry : mTextures)
    {
        if (entry.texture != nullptr && strcasecmp(entry.texture->GetObjectName(), file) == 0)
        {
            return &entry;
        }
    }
    return nullptr;
}

// Looks the name up twice: once before creating the texture and again afterwards, because the lock
// is dropped in between and another thread may have added the same record. Each successful call
// adds one user and needs one ReleaseNoiseTexture.
NoiseTexture* GraphicsNoiseGen::AcquireNoiseTexture(const char* file)
{
    if (file == nullptr || *file == '\0')
    {
        return nullptr;
    }
    {
        CriticalSectionLock lock("GraphicsNoiseGen", mTexturesLock);
        if (Entry* entry = FindEntry(file))
        {
            ++entry->users;
            return entry->texture;
        }
    }
    // Made outside the lock: reading the record on the loading thread must not hold up the
    // frame's update of the textures in use.
    NoiseTexture* texture = ObjectManager::Get()->CreateObjectFromFile<NoiseTexture>(file, 0, true);
    // Nothing has been entered in the list, so a later request for the same name tries again.
    if (texture == nullptr)
    {
        return nullptr;
    }
    NoiseTexture* shared = nullptr;
    {
        CriticalSectionLock lock("GraphicsNoiseGen", mTexturesLock);
        if (Entry* entry = FindEntry(file))
        {
            // Another thread made the same texture meanwhile: share that one.
            ++entry->users;
            shared = entry->texture;
        }
        else
        {
            // Slots emptied by ReleaseNoiseTexture are filled first, so the list grows only when
            // all its entries are in use.
            const auto free = std::find_if(mTextures.begin(), mTextures.end(),
                                           [](const Entry& entry) { return entry.texture == nullptr; });
            if (free != mTextures.end())
            {
                *free = {texture, 1};
            }
            else
            {
                mTextures.push_back({texture, 1});
            }
            return texture;
        }
    }
    // Reached only when the second lookup found an entry: this thread's copy was never listed, so
    // nobody else got it from here and it can go.
    ObjectManager::Get()->DestroyObjectEx(texture, __FILE__, __LINE__);
    return shared;
}

// Matches by pointer alone, so a texture that is not in the list, for example after Shutdown has
// cleared it, is left untouched. With two users the first release only lowers the count to 1; the
// second brings it to 0 and destroys the texture.
void GraphicsNoiseGen::ReleaseNoiseTexture(Object* texture)
{
    if (texture == nullptr)
    {
        return;
    }
    NoiseTexture* unused = nullptr;
    {
        CriticalSectionLock lock("GraphicsNoiseGen", mTexturesLock);
        for (Entry& entry : mTextures)
        {
            if (entry.texture == nullptr || entry.texture != texture)
            {
                continue;
            }
            if (entry.users > 0)
            {
                --entry.users;
            }
            if (entry.users <= 0)
            {
                unused = entry.texture;
                // Emptied under the lock before the texture is destroyed, so neither FindEntry nor
                // an update can still reach it. The slot stays in place for reuse.
                entry = {};
            }
            break;
        }
    }
    if (unused != nullptr)
    {
        ObjectManager::Get()->DestroyObjectEx(unused, __FILE__, __LINE__);
    }
}

void GraphicsNoiseGen::UpdateNoiseTextures(GraphicsCanvas& canvas)
{
    // Held through the drawing as well, so a release on another thread waits and cannot destroy a
    // texture halfway through its passes.
    CriticalSectionLock lock("GraphicsNoiseGen", mTexturesLock);
    for (const Entry& entry : mTextures)
    {
        if (entry.texture != nullptr && entry.texture->GetNeedsUpdate())
        {
            RenderNoiseTexture(entry.texture, canvas);
            entry.texture->SetNeedsUpdate(false);
        }
    }
}

void GraphicsNoiseGen::SetTarget(RenderSurface* surface, GraphicsCanvas& canvas) const
{
    // The canvas passes both targets on to the device and remembers them for whoever restores.
    canvas.SetRenderTarget(0, surface);
    canvas.SetDepthTarget(surface);
}

void GraphicsNoiseGen::RenderNoiseTexture(NoiseTexture* texture, GraphicsCanvas& canvas)
{
    if (texture == nullptr || mDeclaration == nullptr || mVertexBuffer == nullptr || mIndexBuffer == nullptr)
    {
        return;
    }
    // Without the shader's styles there is nothing to draw the layers with: leave the device as
    // it is rather than switching targets for no draw.
    const unsigned baseStyle =
        mShader != nullptr ? mShader->FindStyleByName(kCompositeBaseStyle) : GraphicsShader2::kNoStyle;
    const unsigned addStyle =
        mShader != nullptr ? mShader->FindStyleByName(kCompositeAddStyle) : GraphicsShader2::kNoStyle;
    const unsigned convertStyle =
        mShader != nullptr ? mShader->FindStyleByName(kConvertStyle) : GraphicsShader2::kNoStyle;
    // A null shader gives kNoStyle for every style and leaves here, so mShader is not null below
    // this point. One of the two styles is enough to go on; each pass tests its own.
    if (baseStyle == GraphicsShader2::kNoStyle && addStyle == GraphicsShader2::kNoStyle)
    {
        if (!mShaderFailureLogged)
        {
            LogUncategorised(kLogError, "Failed to load shader '%s' for noise texture generation.",
                             kShaderFile);
            mShaderFailureLogged = true;
        }
        return;
    }

    const Viewport savedViewport = mDevice->GetViewport();
    RenderSurface* const savedColor = canvas.GetColorTarget();
    RenderSurface* const savedDepth = canvas.GetDepthTarget();

    texture->UpdateLayers(kNumNoiseGradients);
    canvas.SetDefaultState();
    mDevice->SetVertexDeclaration(mDeclaration);
    mDevice->SetStreamSource(0, mVertexBuffer, 0, kQuadStride);
    mDevice->SetIndices(mIndexBuffer);

    const int size = texture->GetSize();
    // A normal map without the convert style is drawn straight into its own surface, like any
    // other texture.
    const bool convert = texture->IsNormalMap() && convertStyle != GraphicsShader2::kNoStyle;
    RenderSurface* const target =
        convert
            ? canvas.CreateTemporaryTextureSurface(size, size, kRenderFormatColor32, kRenderFormatNone, false)
            : texture->GetSurface();
    // SetTarget has not been called yet, so there are no targets or viewport to put back.
    if (target == nullptr)
    {
        return;
    }
    const Viewport full(0, 0, size, size);
    SetTarget(target, canvas);
    mDevice->SetViewport(full);

    if (baseStyle != GraphicsShader2::kNoStyle)
    {
        mShader->Begin(baseStyle);
        texture->SetShaderParams(mShader, mGradients, 0);
        mShader->Render(kRenderEvent, mDevice, kRenderTriangleList, 0, kQuadVertexCount, kQuadTriangles, 0,
                        0);
        mShader->End();
    }
    // Runs after the base pass on the same target, with no switch or clear in between, so it works
    // on top of what that pass drew.
    if (addStyle != GraphicsShader2::kNoStyle)
    {
        // Only the style's first pass, drawn here rather than through the shader's own draw.
        mShader->Begin(addStyle);
        texture->SetShaderParams(mShader, mGradients, 1);
        mShader->Render(kRenderEvent);
        mDevice->Draw(kRenderTriangleList, 0, kQuadVertexCount, kQuadTriangles, 0, 0);
        mShader->End();
    }
    if (convert && texture->GetSurface() != nullptr)
    {
        // The temporary surface must stop being the render target before its texture is read in
        // this pass.
        SetTarget(texture->GetSurface(), canvas);
        mDevice->SetViewport(full);
        mShader->Begin(convertStyle);
        texture->SetShaderParams(mShader, mGradients, 0);
        // Set after SetShaderParams so that this binding of texture0 is the one in force when the
        // quad is drawn.
        mShader->SetTexture(kTexture0, 0, target->GetTexture());
        mShader->Render(kRenderEvent, mDevice, kRenderTriangleList, 0, kQuadVertexCount, kQuadTriangles, 0,
                        0);
        mShader->End();
    }

    canvas.SetRenderTarget(0, savedColor);
    canvas.SetDepthTarget(savedDepth);
    mDevice->SetViewport(savedViewport);
}

// The textures themselves stay listed with their user counts; only their surfaces go. That way
// holders keep valid pointers across the reset and PostDeviceReset knows which surfaces to make
// again.
void GraphicsNoiseGen::PreDeviceReset()
{
    if (mDevice == nullptr)
    {
        return;
    }
    DestroyGradients();
    CriticalSectionLock lock("GraphicsNoiseGen", mTexturesLock);
    for (const Entry& entry : mTextures)
    {
        if (entry.texture != nullptr)
        {
            entry.texture->ReleaseRenderSurface();
        }
    }
    // CreateQuad remakes a buffer only if its pointer is null, so these are passed by address
    // rather than by value. The vertex declaration is left alone.
    mDevice->DestroyIndexBuffer(&mIndexBuffer);
    mDevice->DestroyVertexBuffer(&mVertexBuffer);
}

void GraphicsNoiseGen::PostDeviceReset()
{
    if (mDevice == nullptr)
    {
        return;
    }
    CreateQuad();
    CreateGradients();
    CriticalSectionLock lock("GraphicsNoiseGen", mTexturesLock);
    for (const Entry& entry : mTextures)
    {
        if (entry.texture != nullptr)
        {
            entry.texture->InitalizeSurface();
        }
    }
}

// Called by the destructor too, so it has to tolerate a second run: mShader is nulled after
// unloading and is therefore unloaded only once. The noise textures are dropped from the list
// without being destroyed here.
void GraphicsNoiseGen::Shutdown()
{
    if (mDevice != nullptr)
    {
        DestroyGradients();
        mDevice->DestroyVertexBuffer(&mVertexBuffer);
        mDevice->DestroyIndexBuffer(&mIndexBuffer);
        mDevice->DestroyVertexDeclaration(&mDeclaration);
    }
    if (mShader != nullptr && mShaders != nullptr)
    {
        mShaders->UnloadResource(mShader);
    }
    mShader = nullptr;
    CriticalSectionLock lock("GraphicsNoiseGen", mTexturesLock);
    mTextures.clear();
}

} // namespace GAME
