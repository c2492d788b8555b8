/*
 * Keeps a render device's resources and states in plain memory, so the engine can create, bind,
 * lock and draw without a graphics card. Setters store what is bound; Draw checks it, counts
 * faces, records names and states for the debug getters and hands some triangle lists to the
 * software rasteriser. Textures and surfaces are booked against a configured amount of video
 * memory. Bound pointers are borrowed, so a destroy call has to unbind its object before deleting
 * it. Whatever changes the recorded names or states must also mark the draw sources as changed, or
 * Draw keeps its old record.
 */
#include "render_headless/headlessdevice.h"

#include "engine/math/plane.h"
#include "render_headless/ddsfile.h"
#include "render_headless/headlessraster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace GAME
{

// The pass a style's handle stands for; the device only keeps its name for the debugger.
struct RenderDevicePass
{
    std::string style;
};

namespace
{

// Block-compressed textures are numbered past the plain formats so that no pixel operation
// mistakes their blocks for pixels.
constexpr RenderTextureFormat kBlockFormatBase = HeadlessDevice::kBlockFormatBase;

// 0 for block-compressed formats, which have no pixels of their own size.
unsigned int BytesPerPixel(RenderTextureFormat format)
{
    // Has to come before the switch, whose default would give a block format four bytes per pixel.
    // Callers take 0 as the sign that pixel operations don't apply.
    if (format >= kBlockFormatBase)
    {
        return 0;
    }
    switch (format)
    {
    case kRenderFormatAlpha8:
        return 1;
    case kRenderFormatColor16WithDepth:
        return 2;
    default:
        return 4;
    }
}

// A NaN (states come from shader files) clamps to nothing and would convert undefined.
float ClampOrZero(float value, float low, float high)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, low, high);
}

uint8_t ToByte(float value)
{
    // Rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128, and 1 becomes 255.5, cut to 255.
    // The clamp before it keeps the cast in range.
    return static_cast<uint8_t>(ClampOrZero(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Bytes an element of that type adds to a vertex. HeadlessVertexDeclaration sums them, so types 2,
// 1 and 0 make a vertex of 12 + 8 + 4 = 24 bytes.
unsigned int ElementSize(uint32_t type)
{
    switch (type)
    {
    case 1:
        return 8;
    case 2:
        return 12;
    case 3:
        return 16;
    default:
        return 4;
    }
}

} // namespace

// Pixels in memory, rows pitch bytes apart. Four-byte colour keeps blue, green, red, alpha.
// Texture bytes from calloc: a large texture's pages are zeroed by the system as they are first
// touched, not all written at creation (an atlas of 4096 x 4096 is mostly never written).
class PixelStore
{
public:
    // Sizes are bounded by the device's video memory; a system out of memory ends the program, as
    // any allocation of the device's would.
    explicit PixelStore(size_t bytes)
        : mBytes(static_cast<uint8_t*>(std::calloc(std::max<size_t>(bytes, 1), 1))), mSize(bytes)
    {
        // At least one byte is asked for above, because calloc may answer null for zero bytes,
        // which would be taken here for a lack of memory. size() still reports the number that was
        // asked for.
        if (mBytes == nullptr)
        {
            std::fprintf(stderr, "Headless device: no memory for a texture of %zu bytes\n", bytes);
            std::abort();
        }
    }
    ~PixelStore() { std::free(mBytes); }
    // Not copyable, since two stores holding one pointer would free it twice.
    PixelStore(const PixelStore&) = delete;
    PixelStore& operator=(const PixelStore&) = delete;

    uint8_t* data() { return mBytes; }
    const uint8_t* data() const { return mBytes; }
    size_t size() const { return mSize; }

private:
    uint8_t* mBytes;
    size_t mSize;
};

// Pixels or blocks of all levels in one piece of memory. Width, height and pitch describe the
// first level, so Row, Fill and CopyFrom work on that level; smaller ones lie behind it and are
// reached through Lock.
class HeadlessTexture : public RenderTexture
{
public:
    // Takes pitch and byte count as given, for compressed textures and level chains, where they
    // don't follow from the width and a pixel size.
    HeadlessTexture(unsigned int width, unsigned int height, RenderTextureFormat format, unsigned int pitch,
                    size_t bytes, unsigned int levels = 1)
        : mWidth(width), mHeight(height), mFormat(format), mPitch(pitch), mLevels(levels), mPixels(bytes)
    {
    }
    // Derives both numbers: 100 pixels of 4 bytes with 16 bytes of padding give a pitch of 416,
    // and 10 such rows take 4160 bytes.
    HeadlessTexture(unsigned int width, unsigned int height, RenderTextureFormat format,
                    unsigned int padding = 0)
        : HeadlessTexture(width, height, format, width * BytesPerPixel(format) + padding,
                          static_cast<size_t>(width * BytesPerPixel(format) + padding) * height)
    {
    }
    int GetWidth() const override { return static_cast<int>(mWidth); }
    int GetHeight() const override { return static_cast<int>(mHeight); }
    RenderTextureFormat GetFormat() const override { return mFormat; }
    // Pastes the whole source with its corner at x, y, or changes nothing. There is no clipping: a
    // source reaching past an edge is refused. Formats have to match because bytes are copied
    // unconverted, and block formats are refused because their rows are not rows of pixels.
    bool CopyFrom(const RenderTexture& source, int x, int y) override
    {
        const auto* from = dynamic_cast<const HeadlessTexture*>(&source);
        if (from == nullptr || from->mFormat != mFormat || BytesPerPixel(mFormat) == 0 || x < 0 || y < 0 ||
            static_cast<unsigned int>(x) + from->mWidth > mWidth ||
            static_cast<unsigned int>(y) + from->mHeight > mHeight)
        {
            return false;
        }
        const size_t rowBytes = static_cast<size_t>(from->mWidth) * BytesPerPixel(mFormat);
        for (unsigned int row = 0; row < from->mHeight; ++row)
        {
            // Copied row by row, since the pitches of the two textures may differ.
            std::memcpy(Row(y + row) + static_cast<size_t>(x) * BytesPerPixel(mFormat), from->Row(row),
                        rowBytes);
        }
        return true;
    }
    unsigned int GetSystemMemoryUsage() const override { return static_cast<unsigned int>(mPixels.size()); }
    unsigned int GetVideoMemoryUsage() const override { return static_cast<unsigned int>(mPixels.size()); }
    // Hands out the stored pixels themselves, not a copy, and keeps no lock state, so Unlock has
    // nothing to do. The pitch must be used to step between rows, as padding may follow each one.
    void* Lock(unsigned int* pitchOut, unsigned int) override
    {
        if (pitchOut != nullptr)
        {
            *pitchOut = mPitch;
        }
        return mPixels.data();
    }
    void Unlock() override {}
    unsigned int GetLevelCount() const override { return mLevels; }
    // Has two modes. With width, height and pitch all 0 it replaces the whole contents from packed
    // data, which must be as long as the texture without its padding. Otherwise it writes a
    // rectangle of four-byte pixels, with pitch as the distance between the caller's rows. Null
    // pixels change nothing, which lets CreateTexture pass on a null and keep the zeroed contents.
    void Update(const void* pixels, int x, int y, int width, int height, int pitch) override
    {
        if (pixels == nullptr)
        {
            return;
        }
        if (width == 0 && height == 0 && pitch == 0)
        {
            // The caller's rows are packed; ours may be padded.
            const size_t rowBytes = static_cast<size_t>(mWidth) * BytesPerPixel(mFormat);
            // Without padding, and for blocks, the caller's layout equals the stored one, so a
            // single copy is enough.
            if (rowBytes == mPitch || BytesPerPixel(mFormat) == 0)
            {
                std::memcpy(mPixels.data(), pixels, mPixels.size());
                return;
            }
            for (unsigned int row = 0; row < mHeight; ++row)
            {
                std::memcpy(Row(row), static_cast<const uint8_t*>(pixels) + row * rowBytes, rowBytes);
            }
            return;
        }
        // A rectangle of 32-bit pixels, clipped to the texture.
        if (BytesPerPixel(mFormat) != 4 || width <= 0 || height <= 0 ||
            pitch < static_cast<int64_t>(width) * 4)
        {
            return;
        }
        // Clipping shifts the start in the source as well: x = -2 with width 10 gives left 0 and
        // right 8, and each source row is read from 2 pixels in. The right and bottom sums are
        // made in 64 bits, so a large position plus a large size can't overflow.
        const int left = std::max(x, 0);
        const int top = std::max(y, 0);
        const int right = std::min<int64_t>(static_cast<int64_t>(x) + width, mWidth);
        const int bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, mHeight);
        for (int row = top; row < bottom; ++row)
        {
            const uint8_t* from = static_cast<const uint8_t*>(pixels) + static_cast<size_t>(row - y) * pitch +
                                  static_cast<size_t>(left - x) * 4;
            // A rectangle wholly beside the texture has right at or below left; the negative
            // difference would turn into a huge length in the cast.
            if (right > left)
            {
                std::memcpy(Row(row) + static_cast<size_t>(left) * 4, from,
                            static_cast<size_t>(right - left) * 4);
            }
        }
    }
    uint8_t* Row(unsigned int row) { return mPixels.data() + static_cast<size_t>(row) * mPitch; }
    const uint8_t* Row(unsigned int row) const { return mPixels.data() + static_cast<size_t>(row) * mPitch; }
    // Fills every pixel with that value of BytesPerPixel bytes.
    void Fill(const void* value)
    {
        const unsigned int size = BytesPerPixel(mFormat);
        if (size == 0)
        {
            return;
        }
        // An empty texture has no first pixel to write, so it has to leave before the copy below.
        if (mWidth == 0 || mHeight == 0)
        {
            return;
        }
        // One row pixel by pixel, doubling what is written, then the others copied from it: a
        // clear of a screen-sized target each frame must not cost a call per pixel.
        const size_t rowBytes = static_cast<size_t>(mWidth) * size;
        uint8_t* first = Row(0);
        std::memcpy(first, value, size);
        // What is already written is the source for the next part. A row of 10 four-byte pixels
        // takes copies of 4, 4, 8, 16 and 8 bytes. A chunk is never longer than the part done, so
        // the two ranges don't overlap, as memcpy requires.
        for (size_t done = size; done < rowBytes;)
        {
            const size_t chunk = std::min(done, rowBytes - done);
            std::memcpy(first + done, first, chunk);
            done += chunk;
        }
        for (unsigned int row = 1; row < mHeight; ++row)
        {
            // Copies pixel bytes only, so the padding behind a row keeps what it held.
            std::memcpy(Row(row), first, rowBytes);
        }
    }

private:
    unsigned int mWidth;
    unsigned int mHeight;
    RenderTextureFormat mFormat;
    unsigned int mPitch;
    unsigned int mLevels;
    PixelStore mPixels;
};

// A target: its own colour texture or one it draws into, and its own depth or another's.
class HeadlessSurface : public RenderSurface
{
public:
    // Adds a depth texture of the colour's size when a depth format is asked for. With ownsColor
    // false the colour texture stays its creator's and must outlive its use through this surface.
    HeadlessSurface(HeadlessTexture* color, bool ownsColor, RenderTextureFormat depth)
        : mColor(color), mOwnsColor(ownsColor)
    {
        if (depth != kRenderFormatNone && color != nullptr)
        {
            mDepth = new HeadlessTexture(static_cast<unsigned int>(color->GetWidth()),
                                         static_cast<unsigned int>(color->GetHeight()), depth);
        }
    }
    // A target with depth alone. Its GetTexture answers null, so ReadPixels and CopyTo do nothing
    // with it.
    HeadlessSurface(unsigned int width, unsigned int height, RenderTextureFormat depth)
        : HeadlessSurface(nullptr, false, kRenderFormatNone)
    {
        mDepth = new HeadlessTexture(width, height, depth);
    }
    ~HeadlessSurface() override
    {
        // mDepth is the surface's own in every case and goes with it. mDepthSurface is only
        // borrowed and must not be deleted here.
        if (mOwnsColor)
        {
            delete mColor;
        }
        delete mDepth;
    }
    HeadlessSurface(const HeadlessSurface&) = delete;
    HeadlessSurface& operator=(const HeadlessSurface&) = delete;

    RenderTexture* GetTexture() override { return mColor; }
    RenderTexture* GetDepthTexture() override
    {
        // A depth surface set from outside wins over the surface's own. The question is passed on
        // to it, so depth it borrows in turn is found as well.
        return mDepthSurface != nullptr ? mDepthSurface->GetDepthTexture() : mDepth;
    }
    void ReadPixels(void* destination, int width, int height, RenderTextureFormat) override
    {
        if (destination == nullptr || width <= 0 || height <= 0 || mColor == nullptr ||
            BytesPerPixel(mColor->GetFormat()) != 4)
        {
            return;
        }
        // Only the part that both sides have is copied, but destination rows stay width pixels
        // apart. With a texture 100 wide and a width of 120, the last 20 pixels of each row are
        // left as they were.
        const int columns = std::min(width, mColor->GetWidth());
        const int rows = std::min(height, mColor->GetHeight());
        for (int row = 0; row < rows; ++row)
        {
            const uint8_t* from = mColor->Row(row);
            uint8_t* to = static_cast<uint8_t*>(destination) + static_cast<size_t>(row) * width * 4;
            for (int column = 0; column < columns; ++column, from += 4, to += 4)
            {
                // Blue, green, red, alpha in the texture; red first for the reader.
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = from[3];
            }
        }
    }
    // Copies the region to the same position in the other surface, without scaling or conversion,
    // hence the demand for equal formats. It answers false when nothing is copied.
    bool CopyTo(RenderSurface* destination, const Rect* rectangle, bool) override
    {
        auto* to = dynamic_cast<HeadlessSurface*>(destination);
        if (to == nullptr || to == this || mColor == nullptr || to->mColor == nullptr ||
            mColor->GetFormat() != to->mColor->GetFormat() || BytesPerPixel(mColor->GetFormat()) == 0)
        {
            return false;
        }
        int left = 0;
        int top = 0;
        int right = mColor->GetWidth();
        int bottom = mColor->GetHeight();
        if (rectangle != nullptr)
        {
            // Edges are cut to whole pixels and clipped to the source here, to the destination
            // below. x = 10 with width 50 against a destination 40 wide copies columns 10 to 39.
            left = std::max(left, static_cast<int>(rectangle->x));
            top = std::max(top, static_cast<int>(rectangle->y));
            right = std::min(right, static_cast<int>(rectangle->x + rectangle->width));
            bottom = std::min(bottom, static_cast<int>(rectangle->y + rectangle->height));
        }
        right = std::min(right, to->mColor->GetWidth());
        bottom = std::min(bottom, to->mColor->GetHeight());
        if (right <= left || bottom <= top)
        {
            return false;
        }
        const unsigned int size = BytesPerPixel(mColor->GetFormat());
        for (int row = top; row < bottom; ++row)
        {
            std::memcpy(to->mColor->Row(row) + static_cast<size_t>(left) * size,
                        mColor->Row(row) + static_cast<size_t>(left) * size,
                        static_cast<size_t>(right - left) * size);
        }
        return true;
    }
    // The surface itself is turned into null, because GetDepthTexture would otherwise call itself
    // without end.
    void SetDepthSurface(RenderSurface* depth) override { mDepthSurface = depth == this ? nullptr : depth; }
    HeadlessTexture* Color() { return mColor; }
    // Replaces the colour and depth textures with ones of the new size (a reset of the back buffer).
    void Resize(unsigned int width, unsigned int height)
    {
        // Formats are read before the old textures go. The surface object stays, so the device's
        // pointers to it hold, while pointers to its textures or their pixels do not. The new
        // textures start zeroed, and a borrowed colour texture is left alone.
        const RenderTextureFormat color = mColor != nullptr ? mColor->GetFormat() : kRenderFormatColor32;
        if (mOwnsColor)
        {
            delete mColor;
            mColor = new HeadlessTexture(width, height, color);
        }
        if (mDepth != nullptr)
        {
            const RenderTextureFormat depth = mDepth->GetFormat();
            delete mDepth;
            mDepth = new HeadlessTexture(width, height, depth);
        }
    }
    unsigned int GetMemoryUsage() const
    {
        // A borrowed colour is left out, since a texture made by the device was already counted
        // when AddTexture took it in.
        return (mOwnsColor && mColor != nullptr ? mColor->GetVideoMemoryUsage() : 0) +
               (mDepth != nullptr ? mDepth->GetVideoMemoryUsage() : 0);
    }
    // The bytes of video memory the device holds against this surface until it is destroyed.
    unsigned int countedMemory = 0;

private:
    HeadlessTexture* mColor = nullptr;
    bool mOwnsColor = false;
    HeadlessTexture* mDepth = nullptr;
    RenderSurface* mDepthSurface = nullptr;
};

// Static vertex data that allows one lock at a time. The configuration is held by reference, so
// failBufferLocks also acts on buffers made before it was set, and the configuration must outlive
// the buffer.
class HeadlessVertexBuffer : public RenderVertexBuffer
{
public:
    HeadlessVertexBuffer(unsigned int bytes, const HeadlessDeviceConfig& config)
        : mBytes(bytes), mConfig(config)
    {
    }
    void* Lock(unsigned int offset, unsigned int bytes, unsigned int) override
    {
        if (mConfig.failBufferLocks)
        {
            return nullptr;
        }
        // A size of 0 asks for everything from the offset on.
        if (bytes == 0 && offset < mBytes.size())
        {
            bytes = static_cast<unsigned int>(mBytes.size()) - offset;
        }
        // The offset is tested before the subtraction, which could wrap otherwise. Of 100 bytes,
        // offset 90 with 20 bytes is refused because only 10 are left. A second lock before Unlock
        // is refused too.
        if (mLocked || bytes == 0 || offset > mBytes.size() || bytes > mBytes.size() - offset)
        {
            return nullptr;
        }
        mLocked = true;
        return mBytes.data() + offset;
    }
    unsigned int GetSize() const override { return static_cast<unsigned int>(mBytes.size()); }
    void Unlock() override { mLocked = false; }
    bool IsLocked() const override { return mLocked; }
    std::vector<uint8_t>& Bytes() { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    const HeadlessDeviceConfig& mConfig;
    bool mLocked = false;
};

// Static 16-bit indices. Unlike the vertex buffer it keeps no lock state, so it can be locked
// again without an Unlock between.
class HeadlessIndexBuffer : public RenderIndexBuffer
{
public:
    HeadlessIndexBuffer(unsigned int count, const HeadlessDeviceConfig& config)
        : mIndices(count), mConfig(config)
    {
    }
    uint16_t* Lock() override { return mConfig.failBufferLocks ? nullptr : mIndices.data(); }
    void Unlock() override {}
    unsigned int GetSize() const override
    {
        return static_cast<unsigned int>(mIndices.size() * sizeof(uint16_t));
    }
    std::vector<uint16_t>& Indices() { return mIndices; }

private:
    std::vector<uint16_t> mIndices;
    const HeadlessDeviceConfig& mConfig;
};

// A ring of bytes: each lock takes the next free part and starts over at the beginning when the
// rest is too short, as drivers discard a dynamic buffer's old contents.
class HeadlessRing
{
public:
    explicit HeadlessRing(unsigned int bytes) : mBytes(bytes) {}
    // Gives null, and changes nothing, while an earlier part is still locked, for 0 bytes and for
    // more than the whole ring. Release ends the lock but keeps the part's position, which is
    // needed after the unlock to bind the data or find its first index.
    uint8_t* Take(unsigned int bytes, unsigned int alignment)
    {
        if (mLocked || bytes == 0 || bytes > mBytes.size())
        {
            return nullptr;
        }
        // Rounds up to a multiple of the alignment: 6 with alignment 4 gives 9 / 4 * 4 = 8.
        unsigned int start = (mNext + alignment - 1) / alignment * alignment;
        // In a ring of 100 bytes with the next free byte at 90, a request for 20 doesn't fit into
        // the last 10 and starts at 0 instead, over older data. It fits there, because requests
        // above the ring's size were refused first.
        if (start > mBytes.size() || bytes > mBytes.size() - start)
        {
            start = 0;
        }
        mLocked = true;
        mLast = start;
        mLastBytes = bytes;
        mNext = start + bytes;
        return mBytes.data() + start;
    }
    void Release() { mLocked = false; }
    unsigned int GetSize() const { return static_cast<unsigned int>(mBytes.size()); }
    unsigned int GetLast() const { return mLast; }
    unsigned int GetLastBytes() const { return mLastBytes; }
    const uint8_t* Data() const { return mBytes.data(); }

private:
    std::vector<uint8_t> mBytes;
    unsigned int mNext = 0;
    unsigned int mLast = 0;
    unsigned int mLastBytes = 0;
    bool mLocked = false;
};

class HeadlessDynamicVertexBuffer : public RenderDynamicVertexBuffer
{
public:
    HeadlessDynamicVertexBuffer(HeadlessDevice& device, unsigned int bytes) : mDevice(device), mRing(bytes) {}
    unsigned int GetSize() const override { return mRing.GetSize(); }
    void* Lock(unsigned int bytes) override { return mRing.Take(bytes, 1); }
    void Unlock() override { mRing.Release(); }
    void Bind(unsigned int stream, unsigned int stride) override
    {
        // The device notes where the latest locked part begins at the moment of this call. So the
        // order is Lock, write, Unlock, Bind, and a further Lock needs a further Bind before its
        // vertices are drawn.
        mDevice.BindDynamicStream(this, stream, stride);
    }
    const HeadlessRing& Ring() const { return mRing; }

private:
    HeadlessDevice& mDevice;
    HeadlessRing mRing;
};

class HeadlessDynamicIndexBuffer : public RenderDynamicIndexBuffer
{
public:
    HeadlessDynamicIndexBuffer(HeadlessDevice& device, unsigned int bytes)
        : mDevice(device), mRing(bytes / 4 * 4)
    {
    }
    unsigned int GetSize() const override { return mRing.GetSize(); }
    uint32_t* Lock(unsigned int indexCount) override
    {
        // Compared as a count first, because indexCount * 4 could wrap to a small number that the
        // ring would accept.
        if (indexCount > mRing.GetSize() / 4)
        {
            return nullptr;
        }
        return reinterpret_cast<uint32_t*>(mRing.Take(indexCount * 4, 4));
    }
    void Unlock() override { mRing.Release(); }
    void Bind() override { mDevice.BindDynamicIndices(this); }
    // Counted in indices from the beginning of the ring, not of the locked part. GetDrawSources
    // shows the index ring from its beginning, so a draw's start index has to include this number.
    unsigned int GetStartIndex() const override { return mRing.GetLast() / 4; }
    const HeadlessRing& Ring() const { return mRing; }

private:
    HeadlessDevice& mDevice;
    HeadlessRing mRing;
};

class HeadlessVertexDeclaration : public RenderVertexDeclaration
{
public:
    // Copies the elements, so the caller's array may go after the call. The vertex size is the
    // plain sum of the element sizes, without gaps.
    HeadlessVertexDeclaration(const RenderVertexElement* elements, unsigned int count)
        : mElements(elements, elements + count)
    {
        for (const RenderVertexElement& element : mElements)
        {
            mSize += ElementSize(element.type);
        }
    }
    unsigned int GetVertexSize() const override { return mSize; }

private:
    std::vector<RenderVertexElement> mElements;
    unsigned int mSize = 0;
};

// Serves vertex and pixel shaders alike. The code is copied but not run; its length gives the
// memory figures, and the name handed to the base is what Draw records.
template <class Base> class HeadlessShader : public Base
{
public:
    HeadlessShader(const std::string& name, const void* code, unsigned int size)
        : Base(name), mCode(static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + size)
    {
    }
    unsigned int GetSystemMemoryUsage() const override { return static_cast<unsigned int>(mCode.size()); }
    unsigned int GetVideoMemoryUsage() const override { return static_cast<unsigned int>(mCode.size()); }

private:
    std::vector<uint8_t> mCode;
};

HeadlessDevice::HeadlessDevice(const HeadlessDeviceConfig& config) : mConfig(config)
{
    ResetStates();
}

HeadlessDevice::~HeadlessDevice()
{
    // Frees the back buffer if DestroySurface hasn't done so already. Other resources belong to
    // their callers, who must destroy them while the device still exists.
    delete mPrimary;
}

// Puts the recorded states and the samplers back to their defaults. Bound targets, textures,
// shaders and buffers are kept outside mStates and stay bound.
void HeadlessDevice::ResetStates()
{
    DrawSourcesChanged();
    mStates = States();
    RenderStateSnapshot& s = mStates.snapshot;
    s.valid = true;
    s.cullMode = 1;
    for (auto& stage : mStates.samplers)
    {
        stage[kRenderSamplerMinFilter] = kRenderSamplerLinear;
        stage[kRenderSamplerMagFilter] = kRenderSamplerLinear;
        stage[kRenderSamplerMipFilter] = kRenderSamplerLinear;
        stage[kRenderSamplerAnisotropy] = 8;
    }
}

bool HeadlessDevice::Initialize()
{
    mInitialized = true;
    return true;
}

void HeadlessDevice::Shutdown()
{
    mInitialized = false;
}

void HeadlessDevice::GetSupportedDisplayModes(mem::vector<RenderDisplayMode>& modes)
{
    // The configured count may be larger than the array; the clamp keeps the copied range within
    // its 16 entries.
    const unsigned int count = std::min(mConfig.displayModeCount, kMaxHeadlessDisplayModes);
    modes.assign(mConfig.displayModes, mConfig.displayModes + count);
}

// Events nest, and Draw records the innermost open one as the object's name. A null name is still
// pushed, as an empty string, so that the matching EndPerfEvent removes this entry and not an
// outer one.
void HeadlessDevice::BeginPerfEvent(const char* name)
{
    DrawSourcesChanged();
    mPerfEvents.emplace_back(name != nullptr ? name : "");
}

void HeadlessDevice::EndPerfEvent()
{
    // An end without a begin is ignored; popping an empty list would be undefined.
    if (!mPerfEvents.empty())
    {
        DrawSourcesChanged();
        mPerfEvents.pop_back();
    }
}

RenderSurface* HeadlessDevice::CreatePrimarySurface(EWindow*, const RenderDeviceSettings& settings)
{
    if (settings.width == 0 || settings.height == 0 || settings.width > kMaxTextureSize ||
        settings.height > kMaxTextureSize)
    {
        return nullptr;
    }
    // A second primary surface replaces the first as the back buffer; its caller still owns the
    // first and destroys it.
    mSettings = settings;
    // The back buffer is not booked against video memory. Its countedMemory stays 0, so
    // DestroySurface gives nothing back for it.
    mPrimary = new HeadlessSurface(new HeadlessTexture(settings.width, settings.height, kRenderFormatColor32),
                                   true, kRenderFormatTargetDepth);
    // Bound at once as colour and depth target, with viewport and scissor rectangle set to the
    // full size, so a frame can be cleared and drawn without further setup.
    mTargets[0] = mPrimary;
    mDepthTarget = mPrimary;
    mViewport = Viewport(0, 0, static_cast<int32_t>(settings.width), static_cast<int32_t>(settings.height));
    mStates.snapshot.scissorWidth = static_cast<float>(settings.width);
    mStates.snapshot.scissorHeight = static_cast<float>(settings.height);
    DrawSourcesChanged();
    return mPrimary;
}

RenderSurface* HeadlessDevice::GetPrimarySurface() const
{
    return mPrimary;
}

RenderSurface* HeadlessDevice::CreateSurfaceForTexture(int width, int height, const RenderTexture* color,
                                                       RenderTextureFormat depth)
{
    // The const is cast away because drawing into the surface changes the texture. Textures of
    // another kind give null here and are refused, as are block formats, which can't be drawn
    // into.
    auto* texture = dynamic_cast<HeadlessTexture*>(const_cast<RenderTexture*>(color));
    if (texture == nullptr || width != texture->GetWidth() || height != texture->GetHeight() ||
        BytesPerPixel(texture->GetFormat()) == 0)
    {
        return nullptr;
    }
    return AddSurface(static_cast<unsigned int>(width), static_cast<unsigned int>(height), texture, false,
                      kRenderFormatNone, depth);
}

RenderSurface* HeadlessDevice::CreateRenderSurface(int width, int height, RenderTextureFormat color,
                                                   RenderTextureFormat depth, bool)
{
    if (width <= 0 || height <= 0 || width > static_cast<int>(kMaxTextureSize) ||
        height > static_cast<int>(kMaxTextureSize))
    {
        return nullptr;
    }
    // Asking for neither colour nor depth is refused. Leaving out the colour alone is allowed and
    // makes a target with depth only.
    if (BytesPerPixel(color) == 0 || (color == kRenderFormatNone && depth == kRenderFormatNone))
    {
        return nullptr;
    }
    return AddSurface(static_cast<unsigned int>(width), static_cast<unsigned int>(height), nullptr, true,
                      color, depth);
}

RenderSurface* HeadlessDevice::AddSurface(unsigned int width, unsigned int height, HeadlessTexture* texture,
                                          bool ownColor, RenderTextureFormat color, RenderTextureFormat depth)
{
    // A target takes video memory as a texture does: its own colour and its own depth.
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    // Only what the surface will own is counted: 1024 x 1024 with four-byte colour and four-byte
    // depth asks for 8388608 bytes, with a borrowed colour for half of that. The sum is made in 64
    // bits so that the range check sees the true total.
    const uint64_t bytes = (ownColor && color != kRenderFormatNone ? pixels * BytesPerPixel(color) : 0) +
                           (depth != kRenderFormatNone ? pixels * BytesPerPixel(depth) : 0);
    // Checked before anything is allocated, so a refusal has nothing to undo.
    if (bytes > std::numeric_limits<unsigned int>::max() ||
        !ReserveVideoMemory(static_cast<unsigned int>(bytes)))
    {
        return nullptr;
    }
    HeadlessSurface* surface = nullptr;
    if (!ownColor)
    {
        surface = new HeadlessSurface(texture, false, depth);
    }
    else if (color == kRenderFormatNone)
    {
        surface = new HeadlessSurface(width, height, depth);
    }
    else
    {
        surface = new HeadlessSurface(new HeadlessTexture(width, height, color), true, depth);
    }
    // The amount is noted in the surface, so that DestroySurface later returns exactly what was
    // added here.
    surface->countedMemory = surface->GetMemoryUsage();
    mTextureMemory += surface->countedMemory;
    return surface;
}

void HeadlessDevice::DestroySurface(RenderSurface** surface)
{
    if (surface == nullptr || *surface == nullptr)
    {
        return;
    }
    if (*surface == mPrimary)
    {
        // Without this the destructor would delete the back buffer a second time, and
        // ReadFrameBuffer would read from a deleted surface.
        mPrimary = nullptr;
    }
    if (auto* headless = dynamic_cast<HeadlessSurface*>(*surface))
    {
        ReleaseVideoMemory(headless->countedMemory);
    }
    // Comes before the delete, so no target or depth slot keeps pointing at freed memory. The
    // caller's pointer is cleared at the end for the same reason.
    Forget(*surface);
    delete *surface;
    *surface = nullptr;
}

void HeadlessDevice::SetGamma(float brightness, float contrast, float gamma)
{
    mGamma[0] = brightness;
    mGamma[1] = contrast;
    mGamma[2] = gamma;
}

void HeadlessDevice::GetGamma(float& brightness, float& contrast, float& gamma) const
{
    brightness = mGamma[0];
    contrast = mGamma[1];
    gamma = mGamma[2];
}

bool HeadlessDevice::SupportsDepthRenderTargets() const
{
    return mConfig.supportsDepthRenderTargets;
}

bool HeadlessDevice::CanSampleDepthSurface() const
{
    return mConfig.canSampleDepthSurface;
}

RenderSurface* HeadlessDevice::GetDepthSurface()
{
    return mPrimary;
}

bool HeadlessDevice::Supports16bitColorWithDepth() const
{
    return mConfig.supports16bitColorWithDepth;
}

bool HeadlessDevice::SupportsMultipleRenderTargets() const
{
    return true;
}

int HeadlessDevice::GetMaxRenderTargets() const
{
    return static_cast<int>(kMaxTargets);
}

bool HeadlessDevice::SupportsHardwareShadowMaps() const
{
    return mConfig.supportsDepthRenderTargets;
}

unsigned int HeadlessDevice::GetMaxAnisotropy() const
{
    return 16;
}

unsigned int HeadlessDevice::GetMaxTextureSize() const
{
    return kMaxTextureSize;
}

void HeadlessDevice::SetRenderTarget(int index, RenderSurface* surface)
{
    // An index out of range is ignored, and a null surface unbinds the slot. Targets are not among
    // the things Draw records, so the draw sources need no mark here.
    if (index >= 0 && index < static_cast<int>(kMaxTargets))
    {
        mTargets[index] = surface;
    }
}

void HeadlessDevice::SetDepthTarget(RenderSurface* surface)
{
    mDepthTarget = surface;
}

const char* HeadlessDevice::GetDescription() const
{
    return mConfig.description;
}

const RenderDeviceSettings& HeadlessDevice::GetSettings() const
{
    return mSettings;
}

int HeadlessDevice::GetWidth() const
{
    return static_cast<int>(mSettings.width);
}

int HeadlessDevice::GetHeight() const
{
    return static_cast<int>(mSettings.height);
}

bool HeadlessDevice::BeginFrame()
{
    // A refused frame leaves the counters of the last one standing. They are reset only when a
    // frame really begins, so they can still be read after EndFrame.
    if (mConfig.deviceLost || mSuspended)
    {
        return false;
    }
    mFaces = 0;
    mDrawCalls = 0;
    mInFrame = true;
    return true;
}

void HeadlessDevice::EndFrame()
{
    mInFrame = false;
}

void HeadlessDevice::Present(RenderSurface*) {}

void HeadlessDevice::SetViewport(const Viewport& viewport)
{
    mViewport = viewport;
}

const Viewport& HeadlessDevice::GetViewport() const
{
    return mViewport;
}

void HeadlessDevice::SetScissorRect(const Rect& rect)
{
    mStates.snapshot.scissorX = rect.x;
    mStates.snapshot.scissorY = rect.y;
    mStates.snapshot.scissorWidth = rect.width;
    mStates.snapshot.scissorHeight = rect.height;
    // Setting a rectangle also turns the scissor state on. The rectangle is kept for the recorded
    // states; Clear and Rasterize don't consult it.
    mStates.snapshot.scissor = true;
    DrawSourcesChanged();
}

void HeadlessDevice::SetClearColor(const Color& color)
{
    mClearColor = color;
}

const Color& HeadlessDevice::GetClearColor() const
{
    return mClearColor;
}

// Fills the bound targets whole, whatever the viewport is. Colour goes to each bound target that
// has a colour texture, depth to the one depth target.
void HeadlessDevice::Clear(unsigned int flags, float depth)
{
    if ((flags & kRenderClearColor) != 0)
    {
        // Stored blue, green, red, alpha like every four-byte colour texture.
        const uint8_t pixel[4] = {ToByte(mClearColor.b), ToByte(mClearColor.g), ToByte(mClearColor.r),
                                  ToByte(mClearColor.a)};
        // One-byte textures hold alpha, and Fill takes the first bytes of the value it is given.
        // From the four-byte pixel that would be blue, so they get a value of their own.
        const uint8_t single = ToByte(mClearColor.a);
        for (RenderSurface* target : mTargets)
        {
            auto* texture =
                target != nullptr ? dynamic_cast<HeadlessTexture*>(target->GetTexture()) : nullptr;
            if (texture != nullptr)
            {
                texture->Fill(BytesPerPixel(texture->GetFormat()) == 1 ? &single
                                                                       : static_cast<const void*>(pixel));
            }
        }
    }
    if ((flags & kRenderClearDepth) != 0 && mDepthTarget != nullptr)
    {
        if (auto* texture = dynamic_cast<HeadlessTexture*>(mDepthTarget->GetDepthTexture()))
        {
            // Fill copies raw bytes, so a four-byte depth texture holds the bits of the float
            // itself.
            texture->Fill(&depth);
        }
    }
}

RenderVertexBuffer* HeadlessDevice::CreateVertexBuffer(unsigned int bytes, const void* data, unsigned int)
{
    if (bytes == 0 || mConfig.failBufferCreation)
    {
        return nullptr;
    }
    // The bytes start as zeros, so a buffer made without data has defined contents.
    auto* buffer = new HeadlessVertexBuffer(bytes, mConfig);
    if (data != nullptr)
    {
        std::memcpy(buffer->Bytes().data(), data, bytes);
    }
    mSystemMemory += bytes;
    return buffer;
}

void HeadlessDevice::DestroyVertexBuffer(RenderVertexBuffer** buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
    {
        return;
    }
    // The size has to be read before the delete. Taking the smaller of the two numbers keeps the
    // unsigned counter from wrapping below 0.
    mSystemMemory -= std::min(mSystemMemory, (*buffer)->GetSize());
    // Unbinds the buffer if it is the current stream; otherwise the next Rasterize would follow a
    // pointer to freed memory.
    Forget(*buffer);
    delete *buffer;
    *buffer = nullptr;
}

RenderDynamicVertexBuffer* HeadlessDevice::CreateDynamicVertexBuffer(unsigned int bytes)
{
    if (bytes == 0)
    {
        return nullptr;
    }
    mSystemMemory += bytes;
    return new HeadlessDynamicVertexBuffer(*this, bytes);
}

void HeadlessDevice::DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer** buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
    {
        return;
    }
    mSystemMemory -= std::min(mSystemMemory, (*buffer)->GetSize());
    Forget(*buffer);
    delete *buffer;
    *buffer = nullptr;
}

RenderDynamicIndexBuffer* HeadlessDevice::CreateDynamicIndexBuffer(unsigned int bytes)
{
    // Fewer than 4 bytes would leave a ring without room for one index.
    if (bytes < 4)
    {
        return nullptr;
    }
    // Counted as the ring rounds it, 10 bytes as 8, so that the size subtracted on destruction is
    // the same.
    mSystemMemory += bytes / 4 * 4;
    return new HeadlessDynamicIndexBuffer(*this, bytes);
}

void HeadlessDevice::DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer** buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
    {
        return;
    }
    mSystemMemory -= std::min(mSystemMemory, (*buffer)->GetSize());
    Forget(*buffer);
    delete *buffer;
    *buffer = nullptr;
}

RenderVertexDeclaration* HeadlessDevice::CreateVertexDeclaration(const RenderVertexElement* elements,
                                                                 unsigned int count)
{
    if (elements == nullptr || count == 0 || count > 32 || mConfig.failBufferCreation)
    {
        return nullptr;
    }
    return new HeadlessVertexDeclaration(elements, count);
}

void HeadlessDevice::DestroyVertexDeclaration(RenderVertexDeclaration** declaration)
{
    if (declaration == nullptr || *declaration == nullptr)
    {
        return;
    }
    Forget(*declaration);
    delete *declaration;
    *declaration = nullptr;
}

RenderIndexBuffer* HeadlessDevice::CreateIndexBuffer(unsigned int indexCount, unsigned int bytesPerIndex,
                                                     const void* data, unsigned int)
{
    // Only 16-bit indices are kept in static buffers.
    if (indexCount == 0 || bytesPerIndex != 2 || mConfig.failBufferCreation)
    {
        return nullptr;
    }
    // Sizes here are in indices, two bytes each: 300 indices take 600 bytes, in the copy below and
    // in the memory count.
    auto* buffer = new HeadlessIndexBuffer(indexCount, mConfig);
    if (data != nullptr)
    {
        std::memcpy(buffer->Indices().data(), data, static_cast<size_t>(indexCount) * 2);
    }
    mSystemMemory += buffer->GetSize();
    return buffer;
}

void HeadlessDevice::DestroyIndexBuffer(RenderIndexBuffer** buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
    {
        return;
    }
    mSystemMemory -= std::min(mSystemMemory, (*buffer)->GetSize());
    Forget(*buffer);
    // The cast is not checked, so the buffer must be one that CreateIndexBuffer returned.
    delete static_cast<HeadlessIndexBuffer*>(*buffer);
    *buffer = nullptr;
}

RenderPassHandle HeadlessDevice::CreatePass(const std::string& styleName)
{
    // A new pass may take a destroyed one's address.
    DrawSourcesChanged();
    return new RenderDevicePass{styleName};
}

void HeadlessDevice::DestroyPass(RenderPassHandle* pass)
{
    if (pass == nullptr || *pass == nullptr)
    {
        return;
    }
    // Draw reads the style's name through mPass, so a destroyed pass must not stay bound.
    if (*pass == mPass)
    {
        mPass = nullptr;
    }
    DrawSourcesChanged();
    delete *pass;
    *pass = nullptr;
}

RenderVertexShader* HeadlessDevice::CreateVertexShader(const std::string& shaderFileName, const void* code,
                                                       unsigned int size)
{
    // Null code is accepted only together with size 0, which makes an empty shader; with a size,
    // the copy would read from null.
    if (code == nullptr && size != 0)
    {
        return nullptr;
    }
    return new HeadlessShader<RenderVertexShader>(shaderFileName, code, size);
}

void HeadlessDevice::DestroyVertexShader(RenderVertexShader* shader)
{
    // Draw asks the bound shader for its name, so the binding has to go before the object does.
    // Marking the change makes the next recorded draw take a new name even if another shader is
    // later created at the same address.
    if (shader == mVertexShader)
    {
        mVertexShader = nullptr;
    }
    DrawSourcesChanged();
    delete shader;
}

RenderPixelShader* HeadlessDevice::CreatePixelShader(const std::string& shaderFileName, const void* code,
                                                     unsigned int size)
{
    if (code == nullptr && size != 0)
    {
        return nullptr;
    }
    return new HeadlessShader<RenderPixelShader>(shaderFileName, code, size);
}

void HeadlessDevice::DestroyPixelShader(RenderPixelShader* shader)
{
    // Cleared for the same reason as a vertex shader; from then on Draw takes the name from the
    // vertex shader, if one is bound.
    if (shader == mPixelShader)
    {
        mPixelShader = nullptr;
    }
    DrawSourcesChanged();
    delete shader;
}

unsigned int HeadlessDevice::GetTextureDataSize(const void* imageHeader, unsigned int availableBytes,
                                                int reduction)
{
    return GetDdsDataSize(imageHeader, availableBytes, reduction);
}

// The kept levels are copied as they lie in the file, one after the other, largest first; rows
// are packed whatever the configured padding, since the file's levels are. DXT1, DXT3 and DXT5
// are the block kinds 0, 1 and 2 of compressed textures.
RenderTexture* HeadlessDevice::CreateTextureFromMemory(const void* imageFile, unsigned int size,
                                                       int reduction)
{
    // A file that cannot be read is no shortage of memory.
    mOutOfVideoMemory = false;
    DdsImage image;
    if (!ReadDds(imageFile, size, reduction, image))
    {
        return nullptr;
    }
    // Covers both four-byte layouts; red-first files are brought into the stored order after the
    // copy.
    RenderTextureFormat format = kRenderFormatColor32;
    unsigned int pitch = image.mWidth * 4;
    if (image.mFormat == DdsFormat::kDxt1 || image.mFormat == DdsFormat::kDxt3 ||
        image.mFormat == DdsFormat::kDxt5)
    {
        const unsigned int kind = image.mFormat == DdsFormat::kDxt1   ? 0
                                  : image.mFormat == DdsFormat::kDxt3 ? 1
                                                                      : 2;
        format = kBlockFormatBase + kind;
        // Bytes in one row of blocks, not of pixels: a DXT1 level 128 wide has (128 + 3) / 4 = 32
        // blocks of 8 bytes, a pitch of 256.
        pitch = (image.mWidth + 3) / 4 * (kind == 0 ? 8 : 16);
    }
    const DdsLevel& first = image.mLevels[0];
    const DdsLevel& last = image.mLevels[image.mLevelCount - 1];
    // The span from the first kept level to the end of the last. For a 4 x 4 kBgra8 file with 3
    // levels and a reduction of 1, that is 208 + 4 - 192 = 20 bytes. ReadDds keeps at least one
    // level, so the index of the last one is valid.
    const unsigned int bytes = last.mOffset + last.mSize - first.mOffset;
    RenderTexture* texture =
        CreateImageTexture(image.mWidth, image.mHeight, format, pitch,
                           static_cast<const uint8_t*>(imageFile) + first.mOffset, bytes, image.mLevelCount);
    if (texture != nullptr && image.mFormat == DdsFormat::kRgba8)
    {
        // Four-byte colour is kept blue first.
        auto* pixels = static_cast<uint8_t*>(texture->Lock(nullptr, 0));
        // Runs over the whole span, so the smaller levels are converted too. That works because
        // uncompressed levels are packed four-byte pixels with no gaps between them.
        for (unsigned int at = 0; at + 4 <= bytes; at += 4)
        {
            std::swap(pixels[at], pixels[at + 2]);
        }
        texture->Unlock();
    }
    return texture;
}

bool HeadlessDevice::SupportsTextureFormat(RenderTextureFormat format) const
{
    return format != kRenderFormatColor16WithDepth || mConfig.supports16bitColorWithDepth;
}

// Only checks and sets the flag that IsOutOfVideoMemory reports; the bytes are added by AddTexture
// or AddSurface once the object exists. A success clears the flag, so it speaks of the latest
// request.
bool HeadlessDevice::ReserveVideoMemory(unsigned int bytes)
{
    // Written as a subtraction so that no sum can wrap, with bytes compared to the total first.
    // With 1000 bytes in all and 900 held, a request for 150 fails because 900 > 850.
    if (mConfig.outOfVideoMemory || bytes > mConfig.videoMemorySize ||
        mTextureMemory > mConfig.videoMemorySize - bytes)
    {
        mOutOfVideoMemory = true;
        return false;
    }
    mOutOfVideoMemory = false;
    return true;
}

void HeadlessDevice::ReleaseVideoMemory(unsigned int bytes)
{
    unsigned int held = mTextureMemory.load();
    // When another thread changes the counter in between, the failed exchange loads the new value
    // into held and the difference is computed again. The result stops at 0 instead of wrapping.
    while (!mTextureMemory.compare_exchange_weak(held, held - std::min(held, bytes)))
    {
    }
}

RenderTexture* HeadlessDevice::AddTexture(HeadlessTexture* texture)
{
    // Adds the same figure that DestroyTexture later subtracts, padding and smaller levels
    // included. Reservation must have succeeded before.
    mTextureMemory += texture->GetVideoMemoryUsage();
    return texture;
}

RenderTexture* HeadlessDevice::CreateTexture(unsigned int width, unsigned int height,
                                             RenderTextureFormat format, const void* pixels, unsigned int)
{
    // Block formats are refused through their pixel size of 0; they go through
    // CreateCompressedTexture or CreateImageTexture.
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize ||
        BytesPerPixel(format) == 0)
    {
        return nullptr;
    }
    // The configured padding is part of the pitch, so it counts against video memory too.
    const unsigned int pitch = width * BytesPerPixel(format) + mConfig.textureRowPadding;
    if (!ReserveVideoMemory(pitch * height))
    {
        return nullptr;
    }
    auto* texture = new HeadlessTexture(width, height, format, mConfig.textureRowPadding);
    // The zeros choose the whole-texture mode of Update, which spreads the caller's packed rows
    // over the padded ones.
    texture->Update(pixels, 0, 0, 0, 0, 0);
    return AddTexture(texture);
}

RenderTexture* HeadlessDevice::CreateCompressedTexture(unsigned int kind, unsigned int width,
                                                       unsigned int height, const void* data,
                                                       unsigned int dataSize)
{
    // Kind 0 keeps 8 bytes per block of 4 x 4 pixels, kinds 1 and 2 keep 16.
    if (kind > 2 || width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize)
    {
        return nullptr;
    }
    const unsigned int blockBytes = kind == 0 ? 8 : 16;
    const unsigned int pitch = (width + 3) / 4 * blockBytes;
    // Rows and columns are rounded up to whole blocks: 10 x 10 pixels of kind 0 have 3 blocks per
    // row, so the pitch is 24 and the size 72 bytes.
    const unsigned int bytes = pitch * ((height + 3) / 4);
    // Data that is too short is refused before the reservation, since Update copies the texture's
    // full size without knowing the length of its source. Longer data is allowed; the rest is
    // ignored.
    if ((data != nullptr && dataSize < bytes) || !ReserveVideoMemory(bytes))
    {
        return nullptr;
    }
    auto* texture = new HeadlessTexture(width, height, kBlockFormatBase + kind, pitch, bytes);
    if (data != nullptr)
    {
        texture->Update(data, 0, 0, 0, 0, 0);
    }
    return AddTexture(texture);
}

// Takes a finished run of levels, largest first, and stores it unchanged. The byte count covers
// all levels, while pitch and height speak of the first.
RenderTexture* HeadlessDevice::CreateImageTexture(unsigned int width, unsigned int height,
                                                  RenderTextureFormat format, unsigned int pitch,
                                                  const void* data, unsigned int bytes,
                                                  unsigned int levelCount)
{
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || data == nullptr)
    {
        return nullptr;
    }
    // The first level's rows must lie inside the data: pixel operations walk them.
    const unsigned int size = BytesPerPixel(format);
    const uint64_t rows = size == 0 ? (height + 3) / 4 : height;
    // For block formats size is 0, so the first test always passes and the second does the work
    // with rows of blocks, 3 of them for a height of 10. The 64-bit products keep a large pitch
    // from slipping through by wrapping.
    if (pitch < static_cast<uint64_t>(width) * size || static_cast<uint64_t>(pitch) * rows > bytes ||
        !ReserveVideoMemory(bytes))
    {
        return nullptr;
    }
    // A level count of 0 is stored as 1, since the first level is there in any case.
    auto* texture = new HeadlessTexture(width, height, format, pitch, bytes, std::max(levelCount, 1u));
    std::memcpy(texture->Lock(nullptr, 0), data, bytes);
    return AddTexture(texture);
}

void HeadlessDevice::DestroyTexture(RenderTexture** texture)
{
    if (texture == nullptr || *texture == nullptr)
    {
        return;
    }
    // The usage has to be read while the texture still exists. Forget then clears every stage it
    // is bound to, and only after that is it deleted.
    ReleaseVideoMemory((*texture)->GetVideoMemoryUsage());
    Forget(*texture);
    delete *texture;
    *texture = nullptr;
}

bool HeadlessDevice::IsOutOfVideoMemory() const
{
    return mOutOfVideoMemory;
}

void HeadlessDevice::SetVertexShader(RenderVertexShader* shader)
{
    ChangeDrawSource(mVertexShader, shader);
}

void HeadlessDevice::SetVertexShaderConstants(const void*, unsigned int reg, unsigned int offset,
                                              const void* data, unsigned int count)
{
    // Only whole registers of the rasteriser's matrix are kept; the rest feed no one here.
    constexpr unsigned int kMatrixRegisters = 4;
    // A register number of 4 or more is turned away here, which also keeps the subtraction below
    // from wrapping.
    if (data == nullptr || offset != 0 || reg >= kMatrixRegisters)
    {
        return;
    }
    // Writes past the fourth register are cut off: starting at register 2 with a count of 4, two
    // registers are copied, to floats 8 to 15. Rasterize reads the matrix from here.
    const unsigned int registers = std::min(count, kMatrixRegisters - reg);
    std::memcpy(mVertexConstants + reg * 4, data, size_t(registers) * 4 * sizeof(float));
}

void HeadlessDevice::SetPixelShader(RenderPixelShader* shader)
{
    ChangeDrawSource(mPixelShader, shader);
}

void HeadlessDevice::SetPixelShaderConstants(const void*, unsigned int, unsigned int, const void*,
                                             unsigned int)
{
}

void HeadlessDevice::SetTexture(const Name*, unsigned int stage, const RenderTexture* texture)
{
    // The stage number alone decides the slot; the name is not used. Null unbinds the stage, and a
    // stage past the last one is ignored.
    if (stage < kMaxStages)
    {
        ChangeDrawSource(mTextures[stage], texture);
    }
}

const RenderTexture* HeadlessDevice::GetTexture(unsigned int stage) const
{
    return stage < kMaxStages ? mTextures[stage] : nullptr;
}

void HeadlessDevice::SetClipPlane(int index, const Plane&)
{
    if (index >= 0 && index < static_cast<int>(kMaxClipPlanes))
    {
        // Only the fact that the plane is on is kept; its equation is dropped.
        mClipPlanes[index] = true;
    }
}

void HeadlessDevice::ClearClipPlane(int index)
{
    if (index >= 0 && index < static_cast<int>(kMaxClipPlanes))
    {
        mClipPlanes[index] = false;
    }
}

namespace
{

// Indices a draw of that many primitives reads.
uint64_t IndicesRead(RenderPrimitiveType type, int primitiveCount)
{
    // A negative count is treated as 0, so the conversion to unsigned can't produce a huge number.
    const uint64_t count = static_cast<uint64_t>(std::max(primitiveCount, 0));
    switch (type)
    {
    case kRenderTriangleStrip:
        // Each triangle after the first shares two indices with the one before: 4 triangles in a
        // strip read 6 indices, as a list they read 12.
        return count == 0 ? 0 : count + 2;
    case kRenderLineList:
        return count * 2;
    default:
        return count * 3;
    }
}

} // namespace

unsigned int HeadlessDevice::GetIndexSourceCount() const
{
    // At most one of the two sources is set, because SetIndices and BindDynamicIndices each clear
    // the other. Static indices have 2 bytes, dynamic ones 4.
    if (mIndices != nullptr)
    {
        return mIndices->GetSize() / 2;
    }
    if (mDynamicIndices != nullptr)
    {
        return mDynamicIndices->GetSize() / 4;
    }
    return 0;
}

void HeadlessDevice::Draw(RenderPrimitiveType type, int startIndex, int, int primitiveCount, int, int)
{
    // Called before the limit and the index check, so the observer also sees draws that go no
    // further.
    if (mConfig.drawObserver != nullptr)
    {
        mConfig.drawObserver(mConfig.drawContext);
    }
    const unsigned int index = mDrawCalls++;
    // A negative limit means none. A limit of 3 lets the draws 0, 1 and 2 through; later ones are
    // still counted in mDrawCalls but add no faces and leave the recorded draw as it is.
    if (mDrawCallLimit >= 0 && index >= static_cast<unsigned int>(mDrawCallLimit))
    {
        return;
    }
    // A draw reading past its index source would read whatever lies beyond on hardware: it draws
    // nothing here, so that the caller's fault shows in the face count.
    const bool hasIndices = mIndices != nullptr || mDynamicIndices != nullptr;
    if (hasIndices &&
        (startIndex < 0 ||
         static_cast<uint64_t>(startIndex) + IndicesRead(type, primitiveCount) > GetIndexSourceCount()))
    {
        return;
    }
    mFaces += static_cast<unsigned int>(std::max(primitiveCount, 0));
    DebugDraw& draw = mLastAllowedDraw;
    // These few numbers are copied for every accepted draw, because their setters don't mark the
    // draw sources as changed.
    draw.valid = true;
    draw.index = index;
    draw.passIndex = mPassIndex;
    draw.sortOrder = mSortOrder;
    // A frame draws many thousand times, mostly with the names and states of the draw before:
    // copying them every time made the stand-in device a third of a headless frame.
    const uint64_t sources = mDrawSources.load(std::memory_order_relaxed);
    // The record keeps the number it was made with. While mDrawSources still equals it, the names
    // and states copied last time are current.
    if (draw.sources != sources)
    {
        // Assigned in place, never through a temporary: a style name too long to be kept inline
        // would cost an allocation each time.
        const auto record = [](std::string& to, const std::string* from)
        {
            if (from != nullptr)
            {
                to = *from;
            }
            else
            {
                to.clear();
            }
        };
        // The pixel shader's name comes first, the vertex shader's serves without one, and with
        // neither the name is cleared, so nothing is left over from an earlier draw.
        record(draw.shader, mPixelShader != nullptr    ? &mPixelShader->GetName()
                            : mVertexShader != nullptr ? &mVertexShader->GetName()
                                                       : nullptr);
        record(draw.style, mPass != nullptr ? &mPass->style : nullptr);
        record(draw.object, mPerfEvents.empty() ? nullptr : &mPerfEvents.back());
        FillSnapshot(draw.states);
        draw.sources = sources;
    }
    // The text is built again only when the count differs from the recorded one, which spares most
    // draws the string work.
    if (draw.primitives != primitiveCount)
    {
        draw.lines.clear();
        draw.lines.push_back("Primitives: " + std::to_string(primitiveCount));
        draw.primitives = primitiveCount;
    }
    Rasterize(type, startIndex, primitiveCount);
}

void HeadlessDevice::Rasterize(RenderPrimitiveType type, int startIndex, int primitiveCount)
{
    // Filling exists for the render targets whose pixels the engine reads back (map images and
    // their masks). Nothing reads drawn pixels from the back buffer, and filling every triangle of
    // a frame there would make a headless frame cost what a stand-in GPU does, not the engine.
    if (type != kRenderTriangleList || primitiveCount <= 0 || startIndex < 0 || mTextures[0] != nullptr ||
        mTargets[0] == nullptr || mTargets[0] == mPrimary)
    {
        return;
    }
    // Fetched once the cheap tests have passed, since finding the buffers takes casts.
    const DrawSources sources = GetDrawSources();
    auto* texture = dynamic_cast<HeadlessTexture*>(mTargets[0]->GetTexture());
    // The rasteriser reads vertices of one fixed size, so a stream with another stride is left
    // undrawn, as is a target without a colour texture.
    if (sources.stride != kRasterVertexSize || texture == nullptr)
    {
        return;
    }
    RasterTarget target;
    target.width = texture->GetWidth();
    target.height = texture->GetHeight();
    // Lock also fills in the pitch, which the rasteriser needs to step from row to row over any
    // padding.
    target.pixels = static_cast<uint8_t*>(texture->Lock(&target.pitch, 0));
    target.bytesPerPixel = BytesPerPixel(texture->GetFormat());
    RasterTransform transform;
    // Taken from registers 0 to 3 as SetVertexShaderConstants left them at this moment, so the
    // matrix must be set before the draw.
    std::memcpy(transform.matrix, mVertexConstants, sizeof transform.matrix);
    // A viewport never set covers the whole target.
    transform.viewport =
        mViewport.width > 0 && mViewport.height > 0 ? mViewport : Viewport(0, 0, target.width, target.height);
    // Vertices and indices are passed with their full lengths next to the start and count, so that
    // the range of the draw can be checked against them.
    RasterizeTriangles(target, transform, sources.vertices, sources.vertexBytes, sources.indices,
                       sources.bytesPerIndex, sources.indexCount, static_cast<unsigned int>(startIndex),
                       static_cast<unsigned int>(primitiveCount));
    texture->Unlock();
}

void HeadlessDevice::SetWireframe(bool on)
{
    mWireframe = on;
}

void HeadlessDevice::SetDepthFunction(unsigned int function)
{
    ChangeDrawSource(mStates.snapshot.depthFunction, function);
}

void HeadlessDevice::SetAlphaFunction(unsigned int function)
{
    ChangeDrawSource(mStates.snapshot.alphaFunction, function);
    // A comparison that always passes tests nothing, so the alpha test is recorded as off for it
    // and as on for every other function.
    ChangeDrawSource(mStates.snapshot.alphaTest, function != kRenderCompareAlways);
}

void HeadlessDevice::SetAlphaReference(float reference)
{
    // Shader data gives the reference either as a fraction or in bytes.
    const float bytes = reference <= 1.0f ? reference * 255.0f : reference;
    // The result is a whole number from 0 to 255. A reference of 0.5 becomes 127.5 and rounds to
    // 128; 128 is above 1, so it is taken as bytes and stays 128. Exactly 1 counts as a fraction
    // and gives 255.
    ChangeDrawSource(mStates.snapshot.alphaReference,
                     static_cast<uint32_t>(ClampOrZero(bytes, 0.0f, 255.0f) + 0.5f));
}

void HeadlessDevice::SetAlphaToCoverage(bool on)
{
    ChangeDrawSource(mStates.snapshot.alphaToCoverage, on);
}

void HeadlessDevice::SetStencilFunction(unsigned int function)
{
    ChangeDrawSource(mStates.snapshot.stencilFunction, function);
}

void HeadlessDevice::SetStencilRef(unsigned int reference)
{
    ChangeDrawSource(mStates.snapshot.stencilRef, reference);
}

void HeadlessDevice::SetStencilMask(unsigned int mask)
{
    ChangeDrawSource(mStates.snapshot.stencilMask, mask);
}

void HeadlessDevice::SetStencilOp(unsigned int op, unsigned int which)
{
    // Only the value 1 chooses the operation for passing; any other sets the one for failing.
    ChangeDrawSource(which == 1 ? mStates.snapshot.stencilPass : mStates.snapshot.stencilFail, op);
}

void HeadlessDevice::SetStencilEnable(unsigned int on)
{
    ChangeDrawSource(mStates.snapshot.stencil, on != 0);
}

void HeadlessDevice::SetDepthTest(unsigned int on)
{
    ChangeDrawSource(mStates.snapshot.depthTest, on != 0);
}

void HeadlessDevice::SetDepthWrite(unsigned int on)
{
    ChangeDrawSource(mStates.snapshot.depthWrite, on != 0);
}

void HeadlessDevice::SetCullMode(unsigned int mode)
{
    ChangeDrawSource(mStates.snapshot.cullMode, mode);
}

void HeadlessDevice::SetDepthBias(float bias)
{
    ChangeDrawSource(mStates.snapshot.depthBias, bias);
}

void HeadlessDevice::SetSlopeScaledDepthBias(float bias)
{
    ChangeDrawSource(mStates.snapshot.slopeScaledDepthBias, bias);
}

void HeadlessDevice::SetSrcBlend(RenderBlendFactor factor)
{
    ChangeDrawSource(mStates.snapshot.srcBlend, static_cast<uint32_t>(factor));
}

RenderBlendFactor HeadlessDevice::GetSrcBlend() const
{
    return static_cast<RenderBlendFactor>(mStates.snapshot.srcBlend);
}

void HeadlessDevice::SetDstBlend(RenderBlendFactor factor)
{
    ChangeDrawSource(mStates.snapshot.dstBlend, static_cast<uint32_t>(factor));
}

RenderBlendFactor HeadlessDevice::GetDstBlend() const
{
    return static_cast<RenderBlendFactor>(mStates.snapshot.dstBlend);
}

void HeadlessDevice::SetBlendFactor(float r, float g, float b, float a)
{
    // Packed with alpha in the top byte, then red, green and blue: r = 1, g = 0.5, b = 0, a = 1
    // gives 0xFFFF8000. Each part is clamped to a byte first, so none can spill into its
    // neighbour.
    ChangeDrawSource(mStates.snapshot.blendFactor, static_cast<uint32_t>(ToByte(a)) << 24 |
                                                       static_cast<uint32_t>(ToByte(r)) << 16 |
                                                       static_cast<uint32_t>(ToByte(g)) << 8 | ToByte(b));
}

void HeadlessDevice::SetAlphaBlend(unsigned int on)
{
    ChangeDrawSource(mStates.snapshot.alphaBlend, on != 0);
}

void HeadlessDevice::SetSamplerState(unsigned int stage, unsigned int state, unsigned int value)
{
    // Seven states are kept for each stage; others are ignored here and read back as 0.
    if (stage < kMaxStages && state < 7)
    {
        ChangeDrawSource(mStates.samplers[stage][state], value);
    }
}

unsigned int HeadlessDevice::GetSamplerState(unsigned int stage, unsigned int state) const
{
    return stage < kMaxStages && state < 7 ? mStates.samplers[stage][state] : 0;
}

void HeadlessDevice::SetStreamSource(unsigned int stream, RenderVertexBuffer* buffer, unsigned int,
                                     unsigned int stride)
{
    // Only stream 0 is kept, since that is the one Rasterize reads. Clearing the dynamic stream
    // leaves a single vertex source, so the binding made last is the one in force.
    if (stream == 0)
    {
        mStream = buffer;
        mDynamicStream = nullptr;
        mStreamStride = stride;
    }
}

void HeadlessDevice::SetVertexDeclaration(RenderVertexDeclaration* declaration)
{
    mDeclaration = declaration;
}

void HeadlessDevice::SetIndices(RenderIndexBuffer* buffer)
{
    mIndices = buffer;
    // Leaves the static buffer as the only index source. Passing null therefore unbinds dynamic
    // indices as well.
    mDynamicIndices = nullptr;
}

void HeadlessDevice::SetPass(RenderPassHandle pass, unsigned int passIndex)
{
    // The pass decides the recorded style name, so its change has to be noticed. The index needs
    // no such care, because Draw copies it each time.
    ChangeDrawSource(mPass, pass);
    mPassIndex = passIndex;
}

RenderVertexDeclaration* HeadlessDevice::GetVertexDeclaration() const
{
    return mDeclaration;
}

bool HeadlessDevice::GetWireframe() const
{
    return mWireframe;
}

int HeadlessDevice::GetDebugDrawCallLimit() const
{
    return mDrawCallLimit;
}

unsigned int HeadlessDevice::GetNumFacesRendered() const
{
    return mFaces;
}

unsigned int HeadlessDevice::GetNumDrawCalls() const
{
    return mDrawCalls;
}

void HeadlessDevice::SetDebugDrawCallLimit(int limit)
{
    // All negative limits are stored as -1, which GetDebugDrawCallLimit then returns for "no
    // limit".
    mDrawCallLimit = limit < 0 ? -1 : limit;
}

void HeadlessDevice::SetDebugAlpha(bool on)
{
    mDebugAlpha = on;
}

void HeadlessDevice::SetDebugPixelShaders(bool on)
{
    mDebugPixelShaders = on;
}

void HeadlessDevice::SetDebugTextures(bool on)
{
    mDebugTextures = on;
}

void HeadlessDevice::SetDebugCullPixels(bool on)
{
    mDebugCullPixels = on;
}

unsigned int HeadlessDevice::GetTextureMemoryUsage() const
{
    return mTextureMemory;
}

unsigned int HeadlessDevice::GetFreeVideoMemory() const
{
    // The configured size may be set below what is already held; the answer is then 0 instead of a
    // wrapped number.
    return mConfig.videoMemorySize - std::min(mConfig.videoMemorySize, mTextureMemory.load());
}

unsigned int HeadlessDevice::GetVideoMemorySize() const
{
    return mConfig.videoMemorySize;
}

unsigned int HeadlessDevice::GetSystemMemoryUsage() const
{
    return mSystemMemory;
}

const char* HeadlessDevice::GetDebugShaderName() const
{
    // Points into the recorded draw, so the text is good only until a later Draw records another
    // name. The style and object names behave the same way.
    return mLastAllowedDraw.shader.c_str();
}

const char* HeadlessDevice::GetDebugStyleName() const
{
    return mLastAllowedDraw.style.c_str();
}

unsigned int HeadlessDevice::GetDebugSortOrder() const
{
    return mLastAllowedDraw.sortOrder;
}

unsigned int HeadlessDevice::GetDebugPassIndex() const
{
    return mLastAllowedDraw.passIndex;
}

const char* HeadlessDevice::GetDebugObjectName() const
{
    return mLastAllowedDraw.object.c_str();
}

void HeadlessDevice::FillSnapshot(RenderStateSnapshot& snapshot) const
{
    snapshot = mStates.snapshot;
    // The plain states are copied whole, then the sampler list is built anew from the stages that
    // have a texture. Its positions are therefore not stage numbers: textures at stages 0 and 3
    // give entries 0 and 1.
    snapshot.samplers.clear();
    for (unsigned int stage = 0; stage < kMaxStages; ++stage)
    {
        if (mTextures[stage] == nullptr)
        {
            continue;
        }
        const uint32_t* states = mStates.samplers[stage];
        snapshot.samplers.push_back({states[kRenderSamplerMinFilter], states[kRenderSamplerMagFilter],
                                     states[kRenderSamplerMipFilter],
                                     states[kRenderSamplerAnisotropy] == 7 ? GetMaxAnisotropy() : 1u});
    }
}

void HeadlessDevice::GetDebugRenderStates(RenderStateSnapshot& snapshot) const
{
    // Before any draw has been accepted there is nothing recorded, and the caller gets a default
    // snapshot.
    if (!mLastAllowedDraw.valid)
    {
        snapshot = RenderStateSnapshot();
        return;
    }
    snapshot = mLastAllowedDraw.states;
}

unsigned int HeadlessDevice::GetDebugDrawCallIndex() const
{
    return mLastAllowedDraw.index;
}

unsigned int HeadlessDevice::GetDebugInfoLineCount() const
{
    return static_cast<unsigned int>(mLastAllowedDraw.lines.size());
}

const char* HeadlessDevice::GetDebugInfoLine(unsigned int index) const
{
    // An index past the end gives an empty string rather than null, so the result can be printed
    // as it is.
    return index < mLastAllowedDraw.lines.size() ? mLastAllowedDraw.lines[index].c_str() : "";
}

void HeadlessDevice::SetDebugSortOrder(unsigned int order)
{
    // Takes effect with the next accepted draw, which copies it into the record.
    mSortOrder = order;
}

bool HeadlessDevice::SetDebugCullPrimitives(bool on)
{
    // Returns the former setting, so a caller can put it back afterwards.
    const bool previous = mDebugCullPrimitives;
    mDebugCullPrimitives = on;
    return previous;
}

RenderGenerationId HeadlessDevice::GetGeneration() const
{
    return mConfig.generation;
}

unsigned int HeadlessDevice::GetAdapterId() const
{
    return mConfig.adapterId;
}

float HeadlessDevice::GetPixelOffset() const
{
    return mConfig.pixelOffset;
}

bool HeadlessDevice::DeviceLost() const
{
    return mConfig.deviceLost;
}

bool HeadlessDevice::ResetDevice(const RenderDeviceSettings& settings)
{
    // All demands are checked before anything changes, so a refused reset leaves settings,
    // viewport and back buffer as they were.
    if (mConfig.deviceLost || settings.width == 0 || settings.height == 0 ||
        settings.width > kMaxTextureSize || settings.height > kMaxTextureSize)
    {
        return false;
    }
    // The textures are replaced only when the size differs, and their contents are lost then. With
    // the same size the back buffer keeps its pixels. mSettings still holds the old size here, so
    // it must be assigned after this test.
    if (mPrimary != nullptr && (settings.width != mSettings.width || settings.height != mSettings.height))
    {
        mPrimary->Resize(settings.width, settings.height);
    }
    mSettings = settings;
    mViewport = Viewport(0, 0, static_cast<int32_t>(settings.width), static_cast<int32_t>(settings.height));
    return true;
}

void HeadlessDevice::Suspend()
{
    // From now on BeginFrame refuses until Resume is called; resources and states are kept.
    mSuspended = true;
}

void HeadlessDevice::Resume()
{
    mSuspended = false;
}

bool HeadlessDevice::ReadFrameBuffer(uint32_t* pixels, int width, int height)
{
    if (mPrimary == nullptr || pixels == nullptr || width <= 0 || height <= 0)
    {
        return false;
    }
    // Delivers bytes with red first. The result is true even when the back buffer is smaller than
    // the wanted size, in which case the pixels outside it are not written.
    mPrimary->ReadPixels(pixels, width, height, kRenderFormatColor32);
    return true;
}

void HeadlessDevice::BindDynamicStream(HeadlessDynamicVertexBuffer* buffer, unsigned int stream,
                                       unsigned int stride)
{
    if (stream == 0)
    {
        mStream = nullptr;
        mDynamicStream = buffer;
        mStreamStride = stride;
        // The start is frozen here, because the ring moves on with its next lock. Clearing mStream
        // makes the dynamic buffer the only source.
        mDynamicStreamStart = buffer != nullptr ? buffer->Ring().GetLast() : 0;
    }
}

HeadlessDevice::DrawSources HeadlessDevice::GetDrawSources() const
{
    // Gathers raw pointers and lengths from whichever buffers are bound. Nothing is copied, so the
    // result is good only while those buffers live and keep their memory.
    DrawSources sources;
    sources.stride = mStreamStride;
    // A caller may bind buffers that are not the device's own; those have no bytes to show.
    if (auto* stream = dynamic_cast<HeadlessVertexBuffer*>(mStream); stream != nullptr)
    {
        sources.vertices = stream->Bytes().data();
        sources.vertexBytes = static_cast<unsigned int>(stream->Bytes().size());
    }
    else if (mDynamicStream != nullptr)
    {
        const HeadlessRing& ring = mDynamicStream->Ring();
        sources.vertices = ring.Data() + mDynamicStreamStart;
        // The vertex data runs from the bound part to the end of the ring, not just to the end of
        // what was locked. Vertex 0 of the draw is thus the first vertex of the bound part.
        sources.vertexBytes = ring.GetSize() - mDynamicStreamStart;
    }
    if (auto* buffer = dynamic_cast<HeadlessIndexBuffer*>(mIndices); buffer != nullptr)
    {
        const std::vector<uint16_t>& indices = buffer->Indices();
        sources.indices = reinterpret_cast<const uint8_t*>(indices.data());
        sources.indexCount = static_cast<unsigned int>(indices.size());
        sources.bytesPerIndex = 2;
    }
    else if (mDynamicIndices != nullptr)
    {
        const HeadlessRing& ring = mDynamicIndices->Ring();
        // Unlike the vertices, the indices begin at the start of the ring, which matches how
        // GetStartIndex counts and how Draw checks the range.
        sources.indices = ring.Data();
        sources.indexCount = ring.GetSize() / 4;
        sources.bytesPerIndex = 4;
    }
    return sources;
}

void HeadlessDevice::BindDynamicIndices(HeadlessDynamicIndexBuffer* buffer)
{
    mIndices = nullptr;
    mDynamicIndices = buffer;
}

// Clears every binding that points at the resource; it compares addresses only and never reads the
// object. The destroy calls for surfaces, textures, buffers and declarations use it before their
// delete, while passes and shaders clear their own bindings.
void HeadlessDevice::Forget(const void* resource)
{
    for (RenderSurface*& target : mTargets)
    {
        if (target == resource)
        {
            target = nullptr;
        }
    }
    if (mDepthTarget == resource)
    {
        mDepthTarget = nullptr;
    }
    for (const RenderTexture*& texture : mTextures)
    {
        if (texture == resource)
        {
            texture = nullptr;
            // The recorded sampler list depends on which stages have a texture, so it has to be
            // built again after one is cleared.
            DrawSourcesChanged();
        }
    }
    if (mStream == resource || mDynamicStream == resource)
    {
        // Both stream pointers may be cleared together, since no more than one of them is set at a
        // time; the same holds for the indices below.
        mStream = nullptr;
        mDynamicStream = nullptr;
    }
    if (mIndices == resource || mDynamicIndices == resource)
    {
        mIndices = nullptr;
        mDynamicIndices = nullptr;
    }
    if (mDeclaration == resource)
    {
        mDeclaration = nullptr;
    }
}

} // namespace GAME
