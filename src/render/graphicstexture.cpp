/*
 * Loads a texture file into device textures and picks the one to draw. GetDataLength runs first
 * for a reduction to count: it stores mReduction, which Initialize and AddFrame hand to the
 * device, and may shorten the read that Initialize then has to accept. Initialize fills mFrames,
 * and on failure its result tells InitializeDefault which shared engine texture, if any, to add
 * instead. The drawing and size getters call EnsureAvailable before they look at mFrames, and
 * Destroy releases the frames this object made.
 */
#include "render/graphicstexture.h"

#include "engine/core/log.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "io/filesource.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"

#include <cmath>
#include <cstring>

namespace GAME
{

namespace
{

// The "TEX" mark sits at offset 0 and the frame rate at offset 4, as a 32-bit number.
constexpr unsigned kContainerHeader = 8;
constexpr unsigned kFrameHeader = 4;
// As much of a file as GetDataLength looks at, and of it what the device may read as a header.
constexpr unsigned kProbeBytes = 256;
constexpr unsigned kImageHeaderProbe = kProbeBytes - kContainerHeader - kFrameHeader;

// Built byte by byte, so neither alignment nor the host's byte order matters: 10 01 00 00 (hex)
// gives 0x110, which is 272.
uint32_t ReadTextureLe32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool IsDds(const uint8_t* bytes, uint64_t size)
{
    return size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0;
}

bool IsContainer(const uint8_t* bytes, uint64_t size)
{
    return size >= 3 && std::memcmp(bytes, "TEX", 3) == 0;
}

} // namespace

GraphicsTexture::GraphicsTexture(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeTexture)
{
}

GraphicsTexture::GraphicsTexture(BaseResourceManager* manager, const std::string& fileName, ResourceType type)
    : Resource(manager, fileName, type)
{
}

GraphicsTexture::~GraphicsTexture()
{
    // Inside a destructor this call resolves to this class's own Destroy, even when the object is
    // of a derived type.
    Destroy();
}

GraphicsEngine* GraphicsTexture::Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

unsigned GraphicsTexture::GetDataLength(File* file)
{
    GraphicsEngine* graphics = Graphics();
    // Set before any early return, because Initialize uses the reduction even when the file is
    // read whole.
    mReduction = graphics != nullptr ? graphics->GetTextureReduction(GetFileName()) : 0;
    if (file == nullptr)
    {
        return 0;
    }
    const unsigned length = file->GetLength();
    if (mReduction < 1 || length <= kProbeBytes || graphics == nullptr ||
        graphics->GetRenderDevice() == nullptr)
    {
        return length;
    }
    const auto* head = static_cast<const uint8_t*>(file->Lock(0, kProbeBytes));
    if (head == nullptr)
    {
        return length;
    }
    unsigned result = length;
    // Only a container of one frame can stop early: its image may hold bytes the device skips at
    // this reduction, while every later frame would still be needed whole.
    if (IsContainer(head, kProbeBytes) &&
        uint64_t(kContainerHeader + kFrameHeader) + ReadTextureLe32(head + kContainerHeader) >= length)
    {
        // With length 1000 and a frame size of 988, 12 + 988 reaches the end, so there is one
        // frame; if the device needs 300 bytes of it, 312 are read.
        const unsigned needed = graphics->GetRenderDevice()->GetTextureDataSize(
            head + kContainerHeader + kFrameHeader, kImageHeaderProbe, mReduction);
        // A zero answer, or one that saves nothing, keeps the full length. The sum is 64-bit so a
        // huge answer cannot wrap round to a small one.
        if (needed > 0 && uint64_t(kContainerHeader + kFrameHeader) + needed < length)
        {
            result = kContainerHeader + kFrameHeader + needed;
        }
    }
    // The device reads the image header through head, so the lock is held until that is done.
    file->Unlock();
    return result;
}

GraphicsTexture::InitResult GraphicsTexture::Refuse(const std::string& name, const char* why)
{
    LogRelease(kLogError, "Texture '%s': %s", name.c_str(), why);
    return kInitNotInitialized;
}

GraphicsTexture::InitResult GraphicsTexture::AddFrame(GraphicsEngine* graphics, const void* bytes,
                                                      unsigned size)
{
    RenderDevice* device = graphics->GetRenderDevice();
    RenderTexture* texture = device->CreateTextureFromMemory(bytes, size, mReduction);
    if (texture == nullptr)
    {
        // The two results lead to different fallbacks in InitializeDefault.
        return device->IsOutOfVideoMemory() ? kInitOutOfMemory : kInitNotInitialized;
    }
    mFrames.push_back(texture);
    return kInitOk;
}

GraphicsTexture::InitResult GraphicsTexture::Initialize(const std::string& name, const void* data, int size)
{
    mFrameRate = 15.0f;
    // Drops only the pointers; releasing the textures is Destroy's work, so it has to come before
    // a second Initialize.
    mFrames.clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Null data or a size of zero or less becomes 0, which fails both signature checks before a
    // byte is touched.
    const uint64_t total = size > 0 && data != nullptr ? uint64_t(size) : 0;
    const bool dds = IsDds(bytes, total);
    if (!dds && !(total >= kContainerHeader && IsContainer(bytes, total)))
    {
        return Refuse(name, "neither a DDS image nor a TEX container");
    }
    GraphicsEngine* graphics = Graphics();
    // Checked after the signature, so a malformed file is logged even without a usable device.
    if (graphics == nullptr || graphics->GetRenderDevice() == nullptr ||
        graphics->GetRenderDevice()->DeviceLost())
    {
        return kInitFailed;
    }
    if (dds)
    {
        const InitResult result = AddFrame(graphics, bytes, unsigned(total));
        if (result != kInitOk)
        {
            LogRelease(kLogError, "Texture '%s': the device could not make the image", name.c_str());
        }
        return result;
    }

    // Read as signed, so 0xFFFFFFFF means -1; FrameByGameTime copes with negative rates. A
    // container that ends here yields kInitOk with no frames.
    mFrameRate = float(int32_t(ReadTextureLe32(bytes + 4)));
    uint64_t at = kContainerHeader;
    while (at < total)
    {
        if (total - at < kFrameHeader)
        {
            return Refuse(name, "a frame size is cut off");
        }
        const uint64_t frameSize = ReadTextureLe32(bytes + at);
        at += kFrameHeader;
        const uint64_t left = total - at;
        uint64_t handed = frameSize;
        if (frameSize > left)
        {
            // A reduced single-frame container is read only as far as the device needs.
            const unsigned needed =
                graphics->GetRenderDevice()->GetTextureDataSize(bytes + at, unsigned(left), mReduction);
            // Continuing the example of 312 bytes read: frameSize is 988 and left is 300, and a
            // need of 300 fits, so the shortened frame is accepted.
            if (mReduction < 1 || needed == 0 || needed > left)
            {
                return Refuse(name, "a frame is larger than the bytes left");
            }
            handed = left;
        }
        const InitResult result = AddFrame(graphics, bytes + at, unsigned(handed));
        if (result != kInitOk)
        {
            // The failed frame was not added, so the list's size is its zero-based index.
            LogRelease(kLogError, "Texture '%s': the device could not make frame %zu", name.c_str(),
                       mFrames.size());
            return result;
        }
        at += handed;
    }
    return kInitOk;
}

void GraphicsTexture::InitializeDefault()
{
    GraphicsEngine* graphics = Graphics();
    if (graphics == nullptr)
    {
        return;
    }
    RenderTexture* fallback = nullptr;
    switch (GetInitResult())
    {
    case kInitOutOfMemory:
        fallback = graphics->GetEmptyTexture();
        break;
    case kInitFailed:
        break;
    default:
        fallback = graphics->GetDefaultTexture();
        break;
    }
    // The engine's own textures are gone after a reset that could not make the primary surface.
    if (fallback != nullptr)
    {
        // The engine keeps ownership of this texture; Destroy recognises it by pointer and leaves
        // it alone.
        mFrames.push_back(fallback);
    }
}

void GraphicsTexture::Destroy()
{
    GraphicsEngine* graphics = Graphics();
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    for (RenderTexture* texture : mFrames)
    {
        if (device != nullptr && texture != graphics->GetDefaultTexture() &&
            texture != graphics->GetEmptyTexture())
        {
            // Receives the address of the loop's copy, so the entries in mFrames stay until the
            // clear below.
            device->DestroyTexture(&texture);
        }
    }
    mFrames.clear();
}

bool GraphicsTexture::GetIsReadyToUse() const
{
    if (GetLoadedState() != kLoaded)
    {
        return false;
    }
    MarkAsUsed();
    return true;
}

const RenderTexture* GraphicsTexture::FrameByGameTime() const
{
    if (mFrames.empty())
    {
        return nullptr;
    }
    if (mFrames.size() == 1)
    {
        return mFrames[0];
    }
    // In doubles and wrapped into the list, so that a negative or huge rate from the file still
    // names one of the frames.
    const double count = double(mFrames.size());
    // Time 1234 at rate 15 gives 18.51, cut to 18, and with 4 frames index 2. At rate -15, fmod
    // keeps the sign and gives -2, which the step below lifts to 2.
    double index = std::fmod(std::trunc(double(GetGameTime()) * double(mFrameRate) * 0.001), count);
    if (index < 0.0)
    {
        index += count;
    }
    return mFrames[size_t(index)];
}

const RenderTexture* GraphicsTexture::GetTexture() const
{
    EnsureAvailable();
    return FrameByGameTime();
}

const RenderTexture* GraphicsTexture::GetTexture(int index) const
{
    EnsureAvailable();
    return index >= 0 && size_t(index) < mFrames.size() ? mFrames[size_t(index)] : nullptr;
}

int GraphicsTexture::GetWidth() const
{
    const RenderTexture* texture = GetTexture();
    return texture != nullptr ? texture->GetWidth() : 0;
}

int GraphicsTexture::GetHeight() const
{
    const RenderTexture* texture = GetTexture();
    return texture != nullptr ? texture->GetHeight() : 0;
}

Rect GraphicsTexture::GetRect() const
{
    // One lookup serves both sides, whereas separate GetWidth and GetHeight calls may land on
    // different frames as game time moves on.
    const RenderTexture* texture = GetTexture();
    return texture != nullptr ? Rect(0.0f, 0.0f, float(texture->GetWidth()), float(texture->GetHeight()))
                              : Rect();
}

int GraphicsTexture::GetNumFrames() const
{
    EnsureAvailable();
    return int(mFrames.size());
}

float GraphicsTexture::GetFrameRate() const
{
    EnsureAvailable();
    return mFrameRate;
}

unsigned GraphicsTexture::GetSystemMemoryUsage() const
{
    unsigned usage = 168 + unsigned(GetFileName().size());
    for (const RenderTexture* texture : mFrames)
    {
        usage += texture->GetSystemMemoryUsage();
    }
    return usage;
}

unsigned GraphicsTexture::GetVideoMemoryUsage() const
{
    Lock();
    unsigned usage = 0;
    // A shared fallback counts in full for each texture that holds it.
    for (const RenderTexture* texture : mFrames)
    {
        usage += texture->GetVideoMemoryUsage();
    }
    Unlock();
    return usage;
}

std::string GraphicsTexture::GetDebugInfo() const
{
    // Adding 512 rounds to the nearest kilobyte: 1600 bytes show as 2, 1500 as 1.
    return std::to_string((GetVideoMemoryUsage() + 512) / 1024) + " kb (video)";
}

} // namespace GAME
