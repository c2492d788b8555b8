#pragma once
// A texture resource: a DDS file handed to the device as it is, or a "TEX" container whose image
// files are the frames of an animated texture shown at its frame rate by game time.
#include "engine/math/rect.h"
#include "io/resource.h"

#include <string>
#include <vector>

namespace GAME
{

class GraphicsEngine;
class RenderTexture;

class GraphicsTexture : public Resource
{
public:
    GraphicsTexture(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsTexture() override;

    // Picks the reduction for the file's path; a reduced single-frame container is read only as
    // far as the device needs at that reduction.
    unsigned GetDataLength(File* file) override;
    InitResult Initialize(const std::string& name, const void* data, int size) override;
    // Out of memory draws the engine's empty texture, a silent failure nothing, anything else the
    // checker.
    void InitializeDefault() override;
    void Destroy() override;

    bool GetIsReadyToUse() const;
    // The frame to draw now by game time; null without frames.
    const RenderTexture* GetTexture() const;
    // Null when out of range.
    const RenderTexture* GetTexture(int index) const;
    int GetWidth() const;
    int GetHeight() const;
    Rect GetRect() const;
    int GetNumFrames() const;
    float GetFrameRate() const;

    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override;
    std::string GetDebugInfo() const override;

protected:
    GraphicsTexture(BaseResourceManager* manager, const std::string& fileName, ResourceType type);

private:
    // The graphics engine of the engine running now; null without one.
    static GraphicsEngine* Graphics();
    // Makes one frame from an image file; the result of the failure otherwise.
    InitResult AddFrame(GraphicsEngine* graphics, const void* bytes, unsigned size);
    InitResult Refuse(const std::string& name, const char* why);
    const RenderTexture* FrameByGameTime() const;

    int mReduction = 0;
    float mFrameRate = 15.0f;
    std::vector<RenderTexture*> mFrames;
};

} // namespace GAME
