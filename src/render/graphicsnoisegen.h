#pragma once
// Draws the animated noise textures that water types use; reached through
// Singleton<GraphicsNoiseGen>. It owns the 256 gradient textures the layers blend between, the
// shader "Shaders/NoiseTextureGen.ssh" with its styles "compositeBaseStyle", "compositeAddStyle"
// and "convertStyle", a full-target quad, and the noise textures in use, shared by record name
// with a count of users.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/singleton.h"
#include "render/noisetexture.h"

#include <cstdint>

namespace GAME
{

class BaseResourceManager;
class GraphicsCanvas;
class GraphicsShader2;
class Object;
class RenderDevice;
class RenderIndexBuffer;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;

// The 32 x 32 one-byte texels of gradient texture `index`: a hash-based noise smoothed over each
// texel's eight neighbours (wrapping every 31 texels), every byte between 0 and 254.
constexpr unsigned kNoiseGradientSize = 32;
void GenerateNoiseGradient(unsigned index, uint8_t (&texels)[kNoiseGradientSize * kNoiseGradientSize]);

class GraphicsNoiseGen
{
public:
    static constexpr const char* kShaderFile = "Shaders/NoiseTextureGen.ssh";

    // Draws with the engine's graphics engine, on its device, with a shader from its manager.
    GraphicsNoiseGen();
    // Draws on that device with a shader from that manager. Without a device nothing is made
    // and nothing is drawn.
    GraphicsNoiseGen(RenderDevice* device, BaseResourceManager* shaders);
    // Releases what Shutdown releases, when it has not been called.
    virtual ~GraphicsNoiseGen();
    GraphicsNoiseGen(const GraphicsNoiseGen&) = delete;
    GraphicsNoiseGen& operator=(const GraphicsNoiseGen&) = delete;

    // The noise texture of the record (names compared without regard to case) with one more
    // user; created through the object manager on the first request. Null when the record is
    // missing or not a noise texture.
    NoiseTexture* AcquireNoiseTexture(const char* file);
    // One user less; the texture is destroyed through the object manager when none is left.
    // Acquire, release and the updates may run on different threads.
    void ReleaseNoiseTexture(Object* texture);
    // Draws every texture in use that is flagged as needing it and clears the flag.
    void UpdateNoiseTextures(GraphicsCanvas& canvas);
    // Advances the texture's layers and draws it into its surface (normal maps through a
    // temporary surface converted in a last pass); the canvas's targets and the device viewport
    // are put back afterwards. Nothing without the quad or a usable shader.
    void RenderNoiseTexture(NoiseTexture* texture, GraphicsCanvas& canvas);

    // Releases the gradients, every texture's surface and the quad buffers before a device reset;
    // PostDeviceReset makes them all again.
    void PreDeviceReset();
    void PostDeviceReset();
    // Releases every device object and the shader and forgets the textures in use.
    void Shutdown();

    GraphicsShader2* GetShader() const { return mShader; }
    // Gradient `index`; null past the last or when it could not be made.
    RenderTexture* GetGradientTexture(unsigned index) const
    {
        return index < kNumNoiseGradients ? mGradients[index] : nullptr;
    }

private:
    struct Entry
    {
        NoiseTexture* texture = nullptr; // null: a free slot
        int32_t users = 0;
    };

    // The entry in use for the record (any case); null when none is. Under mTexturesLock.
    Entry* FindEntry(const char* file);
    void CreateQuad();
    void CreateGradients();
    void DestroyGradients();
    // Makes the surface the device's and the canvas's colour and depth target.
    void SetTarget(RenderSurface* surface, GraphicsCanvas& canvas) const;

    RenderDevice* mDevice = nullptr;
    BaseResourceManager* mShaders = nullptr;
    GraphicsShader2* mShader = nullptr;
    bool mShaderFailureLogged = false;
    // Water types acquire and release textures on the level-loading thread while the main
    // thread updates them: every walk of the list holds the lock. Taken after the water type
    // registry's lock, which registration holds while the type loads its resources; the record
    // of a new texture is read outside it.
    CriticalSection mTexturesLock;
    mem::vector<Entry> mTextures;
    RenderVertexDeclaration* mDeclaration = nullptr;
    RenderVertexBuffer* mVertexBuffer = nullptr;
    RenderIndexBuffer* mIndexBuffer = nullptr;
    RenderTexture* mGradients[kNumNoiseGradients] = {};
};

} // namespace GAME
