/*
 * Builds what a drawing test needs and records what comes out. The engine's constructor writes
 * shader files for the running graphics generation, then makes a surface, a canvas and a scene
 * over its own device. BatchOf gathers a ground's blocks into a batch, Draw runs one pass of that
 * batch between the shader's Begin and End, and each draw call reaching the device is appended to
 * its list. Cells works out an index list from the block layout alone, to hold against the
 * recorded one. The watched shader has to be set before drawing, or the draws keep no parameters
 * or textures.
 */
#pragma once
// Drawing either kind of ground as the renderer does: a started headless engine with the five
// terrain shaders written, a canvas and scene over a device that keeps each draw's indices and
// the watched shader's parameters, and the batch of every block of a ground.
#include "engine/math/coords.h"
#include "engine/math/sphere.h"
#include "fixtures/drawerkit.h"
#include "lib/shaderwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render/renderflag.h"
#include "terrain/terrainbase.h"
#include "terrain/terrainblock.h"
#include "terrain/terrainrenderinterface.h"
#include "terrainrecords.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME::test
{

// Every draw with the indices the last index lock wrote.
class GroundDevice : public CapturingDevice
{
public:
    struct Drawn
    {
        int startIndex = 0;
        int vertexCount = 0;
        int primitiveCount = 0;
        std::vector<uint32_t> indices;
        // Keyed by the four names that Draw asks for. The map is empty when no shader was watched,
        // while an empty vector under a name means the shader gave no value for it.
        std::map<std::string, std::vector<float>> parameters;
        // The watched shader's "baseTexture" and "opacityTexture".
        const RenderTexture* textures[2] = {};
    };
    void Draw(RenderPrimitiveType type, int startIndex, int vertexCount, int primitiveCount, int baseVertex,
              int reserved) override
    {
        // The base class goes first because the indices below are taken from the last entry of its
        // own list.
        CapturingDevice::Draw(type, startIndex, vertexCount, primitiveCount, baseVertex, reserved);
        Drawn drawn{startIndex, vertexCount, primitiveCount, {}, {}, {}};
        if (!mIndicesTaken && !Draws().empty())
        {
            drawn.indices = Draws().back().indices;
        }
        if (watched != nullptr)
        {
            for (int i = 0; i < 2; ++i)
            {
                const float* value =
                    watched->GetParameterElement(Name::Create(i == 0 ? "baseTexture" : "opacityTexture"), 0);
                if (value != nullptr)
                {
                    // The element comes back as a float pointer but holds a texture pointer, so
                    // its bytes are copied as they are and never read as numbers.
                    std::memcpy(&drawn.textures[i], value, sizeof drawn.textures[i]);
                }
            }
            for (const char* name :
                 {"textureOffset", "objectToScreenMatrix", "objectToWorldMatrix", "normalMatrix"})
            {
                const float* value = watched->GetParameterElement(Name::Create(name), 0);
                const size_t size = std::string(name) == "textureOffset" ? 2 : 16;
                drawn.parameters[name] =
                    value != nullptr ? std::vector<float>(value, value + size) : std::vector<float>();
            }
        }
        draws.push_back(drawn);
    }
    // Index buffers of at most that many bytes; 0 for what is asked.
    RenderDynamicIndexBuffer* CreateDynamicIndexBuffer(unsigned int bytes) override
    {
        // With indexBytes at 600, a request for 4800 bytes gets 600 and a request for 200 still
        // gets 200.
        return CapturingDevice::CreateDynamicIndexBuffer(indexBytes > 0 ? std::min(bytes, indexBytes)
                                                                        : bytes);
    }
    // Read only when a buffer is created, so a later change leaves existing buffers as they are.
    unsigned int indexBytes = 0;
    // Grows with each draw call and is not emptied here, so indices into it count from the
    // device's first draw.
    std::vector<Drawn> draws;
    // The shader whose parameters each draw keeps.
    const GraphicsShader2* watched = nullptr;
    bool mIndicesTaken = false;
};

class GroundRenderEngine : public TerrainEngine
{
protected:
    explicit GroundRenderEngine(const RecordTexts& extra) : TerrainEngine(extra)
    {
        // The shader section is named after the generation the engine reports, which is why the
        // base constructor must have set up mEngine by now.
        const std::string generation = mEngine->GetGraphicsEngine()->GetGenerationName();
        for (const char* name :
             {"shaders/terrain/terrainlowquality.ssh", "shaders/terrain/terrainmediumquality.ssh",
              "shaders/terrain/terrainhighquality.ssh", "shaders/grass.ssh", "shaders/clutter.ssh"})
        {
            std::vector<ShaderFileSection> sections;
            std::string error;
            // The parameter names must match those GroundDevice::Draw looks up. The three styles
            // have one pass each.
            const std::string text =
                "section " + generation +
                "\nparameter textureOffset float2\nparameter objectToScreenMatrix float4x4\n"
                "parameter objectToWorldMatrix float4x4\nparameter normalMatrix float4x4\n"
                "parameter baseTexture texture\nparameter opacityTexture texture\n"
                "style normal 40\npass\n"
                "style reflectionStyle 50\npass\nstyle fogStyle 60\npass\n";
            // A constructor cannot use the ASSERT macros, which return from the function, so a
            // failed parse is only reported and the writing goes on.
            EXPECT_TRUE(ParseShaderDescription(text, sections, error)) << error;
            WriteData(name, BuildShaderFile(sections));
        }
        RenderDeviceSettings settings;
        settings.width = 64;
        settings.height = 64;
        mPrimary = mDevice.CreatePrimarySurface(nullptr, settings);
        mCanvas = std::make_unique<GraphicsCanvas>(&mDevice, mPrimary);
        mScene = std::make_unique<GraphicsScene>(mCanvas->GetSceneRenderer());
        mScene->SetRenderFlags(kRenderAll);
    }
    ~GroundRenderEngine() override
    {
        // Taken down in reverse order of creation. Left to the members' own destruction, the
        // canvas and scene would outlive the surface they were built on.
        mScene.reset();
        mCanvas.reset();
        mDevice.DestroySurface(&mPrimary);
    }

    // A batch of every block of the ground.
    static TerrainRenderBatch& BatchOf(const TerrainBase& ground, TerrainRenderInterfaceBase& renderInterface)
    {
        TerrainRenderBatch* batch = renderInterface.GetFreeRenderBatch();
        mem::vector<TerrainObject*> objects;
        // The box is a centre and half extents, so it reaches a million units to both sides of the
        // origin. The query's order becomes the block order of the batch, and so of Cells.
        ground.GetObjectsInBox(objects, ABBox(Vec3(), Vec3(1e6f, 1e6f, 1e6f)));
        for (TerrainObject* object : objects)
        {
            if (auto* block = DynamicCast<TerrainBlock>(object))
            {
                batch->GetBlocks().push_back(block);
            }
        }
        return *batch;
    }
    // Draws the pass as the renderer does, the style begun on its shader around it.
    void Draw(const TerrainRenderBatch& batch, int pass, const char* style, float radius = 0.0f,
              const Coords& regionToScene = Coords())
    {
        RenderablePass record;
        record.regionToScene = regionToScene;
        record.renderable = &batch;
        record.passIndex = uint32_t(pass);
        record.style = Name::Create(style);
        record.lightSphere = Sphere(Vec3(4.5f, 0.0f, 4.5f), radius);
        auto* shader = const_cast<GraphicsShader2*>(batch.GetShader2(pass, record.style));
        // A failed ASSERT leaves only this method, so the calling test carries on without the
        // draw.
        ASSERT_NE(shader, nullptr);
        ASSERT_TRUE(shader->Begin(shader->FindStyleByName(record.style)));
        batch.RenderPass(record, record.style, *mCanvas, *mScene);
        shader->End();
    }
    // The indices of the cells of the blocks the test admits, block by block, on a ground of
    // that many samples a row.
    template <class Admit>
    static std::vector<uint32_t> Cells(const TerrainRenderBatch& batch, uint32_t width, Admit admit,
                                       bool firstBlockOnly = false)
    {
        std::vector<uint32_t> out;
        for (const TerrainBlock* block : batch.GetBlocks())
        {
            // Blocks start nine samples apart and share their edge samples. A first block with ten
            // samples a side gives cells 0 to 8, and the next one starts at 9, so no cell comes
            // twice.
            for (unsigned z = 9 * block->GetBlockZ(); z + 1 < 9 * block->GetBlockZ() + block->GetSamplesZ();
                 ++z)
            {
                for (unsigned x = 9 * block->GetBlockX();
                     x + 1 < 9 * block->GetBlockX() + block->GetSamplesX(); ++x)
                {
                    // The test gets sample coordinates on the whole ground, not within the block.
                    if (admit(x, z))
                    {
                        // Two triangles share the diagonal from s to s + width + 1. With width 19,
                        // x 2 and z 1, s is 21 and the indices are 41, 40, 21 and 21, 22, 41.
                        const uint32_t s = z * width + x;
                        out.insert(out.end(), {s + width + 1, s + width, s, s, s + 1, s + width + 1});
                    }
                }
            }
            if (firstBlockOnly)
            {
                break;
            }
        }
        return out;
    }

    GroundDevice mDevice;
    RenderSurface* mPrimary = nullptr;
    std::unique_ptr<GraphicsCanvas> mCanvas;
    std::unique_ptr<GraphicsScene> mScene;
};

} // namespace GAME::test
