/*
 * Reads a version 4 shader file into tables and plays them back to the render device. Initialize
 * picks the section of the current render generation, fills the parameter, value and style tables
 * from its chunks and checks the indexes between them; Destroy undoes all that. To draw, Begin
 * opens a level and picks a style, the setters fill parameters, Render sends the bindings of the
 * style's passes and draws, and EndOuter puts states back to defaults. mRenderCount, mFirstApply
 * and the stamps on parameters decide which values are sent again.
 */
#include "render/graphicsshader2.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/resourceloader.h"
#include "render/graphicsengine.h"
#include "render/graphicstexture.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace GAME
{

namespace
{

// Chunk ids within a generation's section. They may come in any order and more than once, since
// each chunk appends to the same tables.
constexpr uint32_t kChunkParameters = 0;
constexpr uint32_t kChunkValues = 1;
constexpr uint32_t kChunkStyles = 2;

// Types 12 and 13 are older spellings of float3 and float4; in the value table 7 names a texture
// by file like 15.
uint32_t CanonicalType(uint32_t type, bool value)
{
    if (type == 12)
    {
        return GraphicsShader2::kParameterFloat3;
    }
    if (type == 13)
    {
        return GraphicsShader2::kParameterFloat4;
    }
    // In the parameter table type 7 stays as it is: there it holds a RenderTexture pointer given
    // through SetTexture, not a file name.
    if (value && type == GraphicsShader2::kParameterTexture)
    {
        return GraphicsShader2::kParameterTextureResource;
    }
    return type;
}

bool ReadName(BinaryReader& reader, std::string& text)
{
    return reader.ReadString(text);
}

bool IsFloatType(uint32_t type)
{
    // Relies on the types 8 to 11 being float2, float3, float and float4, so the range takes in
    // the single float as well.
    return type >= GraphicsShader2::kParameterFloat2 && type <= GraphicsShader2::kParameterFloat4;
}

// A value's first element as the device's unsigned states take it. Floats saturate, so a file's
// out-of-range float (4294967295 rounds up past the range) cannot make an undefined conversion.
uint32_t FirstAsUnsigned(uint32_t type, const uint8_t* data)
{
    if (IsFloatType(type))
    {
        float f = 0.0f;
        std::memcpy(&f, data, 4);
        // Written as a negated comparison so that a NaN ends here too, along with zero and
        // negative values.
        if (!(f > 0.0f))
        {
            return 0;
        }
        // The constant rounds to 4294967296 as a float, so whatever gets past the comparison fits
        // 32 bits; 7.9 becomes 7.
        return f >= 4294967295.0f ? 4294967295u : uint32_t(f);
    }
    if (type == GraphicsShader2::kParameterInt)
    {
        int32_t v = 0;
        std::memcpy(&v, data, 4);
        // A negative integer wraps instead of saturating: -1 becomes 4294967295.
        return uint32_t(v);
    }
    if (type == GraphicsShader2::kParameterBool)
    {
        return data[0];
    }
    // A type without a number, such as a texture, counts as 0 here; the caller's fallback is for a
    // missing value, not for a mismatched one.
    return 0;
}

float FirstAsFloat(uint32_t type, const uint8_t* data)
{
    if (IsFloatType(type))
    {
        float f = 0.0f;
        std::memcpy(&f, data, 4);
        return f;
    }
    if (type == GraphicsShader2::kParameterInt)
    {
        int32_t v = 0;
        std::memcpy(&v, data, 4);
        return float(v);
    }
    return type == GraphicsShader2::kParameterBool ? float(data[0]) : 0.0f;
}

} // namespace

// The constructors chain from engine to graphics engine to device, and each step passes null on
// when its source is null. Without a device, the code that creates, destroys and applies device
// objects is skipped.
GraphicsShader2::GraphicsShader2(BaseResourceManager* manager, const std::string& fileName)
    : GraphicsShader2(manager, fileName, gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr)
{
}

GraphicsShader2::GraphicsShader2(BaseResourceManager* manager, const std::string& fileName,
                                 GraphicsEngine* graphics)
    : GraphicsShader2(manager, fileName, graphics,
                      graphics != nullptr ? graphics->GetRenderDevice() : nullptr)
{
}

GraphicsShader2::GraphicsShader2(BaseResourceManager* manager, const std::string& fileName,
                                 GraphicsEngine* graphics, RenderDevice* device)
    : Resource(manager, fileName, kResourceTypeShader), mGraphics(graphics), mDevice(device)
{
    RenewLayoutStamp();
}

void GraphicsShader2::RenewLayoutStamp()
{
    // Shared by every shader, so that a handle found on one shader is never taken for another's
    // even when a shader is freed and a new one takes its place.
    static std::atomic<uint64_t> next{1};
    // Relaxed order is enough, because the stamp has to be unique but orders no other memory.
    // Counting starts at 1.
    mLayoutStamp = next.fetch_add(1, std::memory_order_relaxed);
}

GraphicsShader2::~GraphicsShader2()
{
    Destroy();
}

// Sets up zeroed room for the elements and marks none of them as set; ReadValues marks its single
// element itself.
void GraphicsShader2::MakeStorage(Storage& storage, uint32_t type, uint32_t elements)
{
    storage.type = type;
    storage.elements = elements;
    // Three elements of 12 bytes take 36, and (36 + 15) / 16 * 16 rounds that up to 48, three
    // whole registers. SendState also relies on this when it copies sixteen bytes for a blend
    // factor.
    storage.elementsSet = 0;
    // Whole four-float registers, so that a constant upload can always be given a register count
    // that stays inside the data.
    storage.data.assign((size_t(elements) * ElementSize(type) + 15) / 16 * 16, 0);
}

// Loads the shader from memory and can be called again on a loaded one, since it first destroys
// what is there. The first error ends the reading; it is logged, the partly filled tables are
// destroyed and the resource reports that it is not initialized.
Resource::InitResult GraphicsShader2::Initialize(const std::string& fileName, const void* data, int size)
{
    Destroy();
    mBeginLevel = 0;
    mRenderCount = 0;
    mCurrentStyle = 0;
    mFirstApply = true;

    const char* error = nullptr;
    if (data == nullptr || size < 4)
    {
        error = "the file is too short";
    }
    else
    {
        BinaryReader reader(data, uint32_t(size));
        const uint8_t* header = reader.GetBuffer();
        if (header[0] != 'S' || header[1] != 'S' || header[2] != 'H' || header[3] != 4)
        {
            error = "the header is not a version 4 shader";
        }
        else
        {
            reader.Skip(4);
            const char* generation = mGraphics != nullptr ? mGraphics->GetGenerationName() : "";
            bool found = false;
            // Sections follow each other as name, size and body. The first whose name matches the
            // generation is read and the rest are not looked at.
            while (error == nullptr && !found && reader.GetRemaining() > 0)
            {
                std::string name;
                if (!ReadName(reader, name))
                {
                    error = "a section name is too long or runs past the data";
                    break;
                }
                const uint32_t sectionSize = reader.ReadUInt32();
                // The size is compared with what is left before it is used, so neither the section
                // reader nor the skip can reach past the data.
                if (reader.HasFailed() || sectionSize > reader.GetRemaining())
                {
                    error = "a section runs past the data";
                    break;
                }
                if (name == generation)
                {
                    // A reader of its own confines the chunks to this section, even though their
                    // size words are not relied on.
                    BinaryReader section(reader.GetCursor(), sectionSize);
                    found = ReadSection(section, error);
                    break;
                }
                reader.Skip(sectionSize);
            }
            if (error == nullptr && !found)
            {
                error = "no section for the current render generation";
            }
            if (error == nullptr)
            {
                // Must follow the whole section, and must succeed before drawing: ValueOf and
                // IsCurrent index the tables without a check of their own.
                CheckIndexes(error);
            }
        }
    }
    if (error != nullptr)
    {
        LogRelease(kLogError, "Shader '%s' is not valid: %s", fileName.c_str(), error);
        // Releases the device objects, textures and shader objects made before the error turned
        // up.
        Destroy();
        return kInitNotInitialized;
    }
    return kInitOk;
}

// Walks the chunks until the section is used up. A false return comes with error set, which
// Initialize needs in order to log the cause.
bool GraphicsShader2::ReadSection(BinaryReader& reader, const char*& error)
{
    while (reader.GetRemaining() > 0)
    {
        const uint32_t type = reader.ReadUInt32();
        const uint32_t size = reader.ReadUInt32();
        if (reader.HasFailed())
        {
            error = "a chunk header runs past its section";
            return false;
        }
        // The known chunks are walked by their content; their size word is not trusted.
        bool read = true;
        switch (type)
        {
        case kChunkParameters:
            read = ReadParameters(reader, error);
            break;
        case kChunkValues:
            read = ReadValues(reader, error);
            break;
        case kChunkStyles:
            read = ReadStyles(reader, error);
            break;
        default:
            // An unknown chunk can be passed over only by its size word, so here that word is
            // used, and checked by Skip.
            if (!reader.Skip(size))
            {
                error = "a chunk runs past its section";
                return false;
            }
            break;
        }
        if (!read)
        {
            return false;
        }
    }
    return true;
}

// Each entry is a name, a type, an element count, eight bytes that are passed over, a default flag
// and a default index. The index word is present even when the flag is zero.
bool GraphicsShader2::ReadParameters(BinaryReader& reader, const char*& error)
{
    const uint32_t count = reader.ReadUInt32();
    // The limit keeps a damaged count from driving the loop and the table's growth.
    if (reader.HasFailed() || count > kMaxChunkEntries)
    {
        error = "the parameter count is past its limit or the data";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string text;
        if (!ReadName(reader, text))
        {
            error = "a parameter name is too long or runs past the data";
            return false;
        }
        const uint32_t type = CanonicalType(reader.ReadUInt32(), false);
        const uint32_t elements = reader.ReadUInt32();
        reader.Skip(8);
        const bool hasDefault = reader.ReadUInt32() != 0;
        const uint32_t defaultIndex = reader.ReadUInt32();
        if (reader.HasFailed())
        {
            error = "a parameter runs past the data";
            return false;
        }
        // Checked before AddParameter, which allocates storage for that many elements.
        if (elements > kMaxElements)
        {
            error = "a parameter's element count is past its limit";
            return false;
        }
        AddParameter(Name::Create(text.c_str()), ParameterType(type), elements);
        Parameter& parameter = mParameters.back();
        parameter.text = std::move(text);
        // Kept in 64 bits so that -1 can mean no default while the full unsigned 32-bit range
        // remains available for an index.
        parameter.defaultIndex = hasDefault ? int64_t(defaultIndex) : -1;
    }
    return true;
}

bool GraphicsShader2::ReadValues(BinaryReader& reader, const char*& error)
{
    const uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || count > kMaxChunkEntries)
    {
        error = "the value count is past its limit or the data";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t type = CanonicalType(reader.ReadUInt32(), true);
        if (reader.HasFailed())
        {
            error = "a value runs past the data";
            return false;
        }
        // The entry goes into the table before its payload is read, and ReadValue fills it in
        // place. The reference stays good because ReadValue adds nothing to mValues.
        mValues.emplace_back();
        MakeStorage(mValues.back(), type, 1);
        // A literal holds exactly one element. UploadConstants multiplies by this count for
        // arrays, so leaving it at 0 would upload nothing.
        mValues.back().elementsSet = 1;
        if (!ReadValue(reader, type, mValues.back(), error))
        {
            return false;
        }
    }
    return true;
}

// Payloads: 0 i32; 1 u32 (non-zero true); 2 u32 length and text (not kept); 3, 4 none (zeros);
// 5, 6 u32 constant count, five u32 per constant, u32 code size and the code; 8 to 11 two,
// three, one or four floats; 15 u32 length and a texture file name; others none.
bool GraphicsShader2::ReadValue(BinaryReader& reader, uint32_t type, Storage& value, const char*& error)
{
    switch (type)
    {
    case kParameterInt:
    {
        const int32_t v = reader.ReadInt32();
        std::memcpy(value.data.data(), &v, 4);
        break;
    }
    case kParameterBool:
        value.data[0] = reader.ReadUInt32() != 0 ? 1 : 0;
        break;
    case kParameterString:
    {
        // The text is read just to move the cursor past it.
        std::string ignored;
        if (!reader.ReadString(ignored))
        {
            error = "a string value is too long or runs past the data";
            return false;
        }
        break;
    }
    case kParameterVertexShader:
    case kParameterPixelShader:
    {
        const uint32_t constants = reader.ReadUInt32();
        // Each binding is five words, 20 bytes. The product is taken in 64 bits because 214748365
        // * 20 would wrap to 4 in 32 bits and pass the test.
        if (reader.HasFailed() || uint64_t(constants) * 20 > reader.GetRemaining())
        {
            error = "a shader's constant bindings run past the data";
            return false;
        }
        auto* object = new ShaderObject;
        // Registered at once, so that Destroy frees the object if a later step fails.
        // mShaderObjects owns it; the value merely carries a copy of the pointer.
        mShaderObjects.push_back(object);
        // The value's bytes are the pointer itself; SendState and ApplyPassBindings copy it back
        // out the same way.
        std::memcpy(value.data.data(), &object, sizeof object);
        object->constants.resize(constants);
        for (ConstantBinding& c : object->constants)
        {
            c.reg = reader.ReadUInt32();
            c.offset = reader.ReadUInt32();
            c.count = reader.ReadUInt32();
            c.literal = reader.ReadUInt32();
            c.index = reader.ReadUInt32();
        }
        const uint32_t codeSize = reader.ReadUInt32();
        if (reader.HasFailed() || codeSize > reader.GetRemaining())
        {
            error = "a shader's code runs past the data";
            return false;
        }
        // Without a device both shader pointers stay null, but the code is still skipped below so
        // that the next value starts in the right place.
        if (mDevice != nullptr)
        {
            if (type == kParameterVertexShader)
            {
                object->vertex = mDevice->CreateVertexShader(GetFileName(), reader.GetCursor(), codeSize);
            }
            else
            {
                object->pixel = mDevice->CreatePixelShader(GetFileName(), reader.GetCursor(), codeSize);
            }
        }
        reader.Skip(codeSize);
        break;
    }
    case kParameterFloat2:
    case kParameterFloat3:
    case kParameterFloat:
    case kParameterFloat4:
    {
        const uint32_t floats = type == kParameterFloat2   ? 2
                                : type == kParameterFloat3 ? 3
                                : type == kParameterFloat  ? 1
                                                           : 4;
        reader.ReadBytes(value.data.data(), floats * 4);
        break;
    }
    case kParameterTextureResource:
    {
        std::string textureName;
        if (!reader.ReadString(textureName))
        {
            error = "a texture name is too long or runs past the data";
            return false;
        }
        // A texture that cannot be had is not an error: the value then holds null and SendState
        // binds no texture.
        GraphicsTexture* texture = mGraphics != nullptr ? mGraphics->LoadTexture(textureName) : nullptr;
        if (texture != nullptr)
        {
            // One entry for each successful load, which Destroy answers with one unload. The same
            // texture named by two values is listed twice.
            mTextures.push_back(texture);
        }
        std::memcpy(value.data.data(), &texture, sizeof texture);
        break;
    }
    default:
        break;
    }
    // Catches the fixed-size reads above in one place, as the reader remembers a failure.
    if (reader.HasFailed())
    {
        error = "a value runs past the data";
        return false;
    }
    return true;
}

// Reads each style with its passes and their state bindings, and creates a device pass for each.
// What was read before an error already sits in mStyles, where Destroy finds its handles.
bool GraphicsShader2::ReadStyles(BinaryReader& reader, const char*& error)
{
    const uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || count > kMaxChunkEntries)
    {
        error = "the style count is past its limit or the data";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        Style style;
        if (!ReadName(reader, style.text))
        {
            error = "a style name is too long or runs past the data";
            return false;
        }
        style.name = Name::Create(style.text.c_str());
        style.sortOrder = reader.ReadInt32();
        const uint32_t passes = reader.ReadUInt32();
        // Every pass holds at least its binding count.
        if (reader.HasFailed() || uint64_t(passes) * 4 > reader.GetRemaining())
        {
            error = "a style's passes run past the data";
            return false;
        }
        const unsigned index = unsigned(mStyles.size());
        // When a name comes twice, the later style takes it over; the earlier one can still be
        // reached by its index.
        mStyleMap[style.name] = index;
        mStyles.push_back(std::move(style));
        // Holds for the whole pass loop, since mStyles does not grow until the next style. The
        // local style has been moved from and must not be read any more.
        Style& kept = mStyles.back();
        for (uint32_t p = 0; p < passes; ++p)
        {
            const uint32_t bindings = reader.ReadUInt32();
            // Four words a binding make 16 bytes, again multiplied in 64 bits before the resize.
            if (reader.HasFailed() || uint64_t(bindings) * 16 > reader.GetRemaining())
            {
                error = "a pass's bindings run past the data";
                return false;
            }
            Pass pass;
            pass.bindings.resize(bindings);
            for (StateBinding& b : pass.bindings)
            {
                b.kind = reader.ReadUInt32();
                b.argument = reader.ReadUInt32();
                b.literal = reader.ReadUInt32();
                b.index = reader.ReadUInt32();
            }
            // Created after the bindings have passed their check, so no handle exists that is not
            // about to be stored in the style.
            pass.handle = mDevice != nullptr ? mDevice->CreatePass(kept.text) : nullptr;
            kept.passes.push_back(std::move(pass));
        }
    }
    return true;
}

// Indexes name entries of tables that may come in later chunks, so they are checked once the
// section is read: a default or literal index into the values, any other into the parameters.
bool GraphicsShader2::CheckIndexes(const char*& error) const
{
    const auto inRange = [this](uint32_t literal, uint32_t index)
    { return literal != 0 ? index < mValues.size() : index < mParameters.size(); };
    for (const Parameter& parameter : mParameters)
    {
        // Compared as signed numbers, so the -1 of a parameter without a default passes even when
        // there are no values at all.
        if (parameter.defaultIndex >= int64_t(mValues.size()))
        {
            error = "a parameter's default index is past the values";
            return false;
        }
    }
    for (const ShaderObject* object : mShaderObjects)
    {
        for (const ConstantBinding& c : object->constants)
        {
            if (!inRange(c.literal, c.index))
            {
                error = "a shader constant's index is past its table";
                return false;
            }
        }
    }
    for (const Style& style : mStyles)
    {
        for (const Pass& pass : style.passes)
        {
            for (const StateBinding& b : pass.bindings)
            {
                if (!inRange(b.literal, b.index))
                {
                    error = "a state binding's index is past its table";
                    return false;
                }
            }
        }
    }
    return true;
}

// Gives back what Initialize made and empties the tables. Running it twice does no harm, since
// each list is cleared once its contents are released; the destructor, a reload and a failed load
// all come through here.
void GraphicsShader2::Destroy()
{
    for (Style& style : mStyles)
    {
        for (Pass& pass : style.passes)
        {
            if (mDevice != nullptr && pass.handle != nullptr)
            {
                mDevice->DestroyPass(&pass.handle);
            }
        }
    }
    mStyles.clear();
    mStyleMap.clear();
    for (ShaderObject* object : mShaderObjects)
    {
        if (mDevice != nullptr && object->vertex != nullptr)
        {
            mDevice->DestroyVertexShader(object->vertex);
        }
        if (mDevice != nullptr && object->pixel != nullptr)
        {
            mDevice->DestroyPixelShader(object->pixel);
        }
        delete object;
    }
    mShaderObjects.clear();
    for (GraphicsTexture* texture : mTextures)
    {
        // Needs no null check on mGraphics: mTextures gets entries only when there was a graphics
        // engine to load them.
        mGraphics->UnloadTexture(texture);
    }
    mTextures.clear();
    mParameters.clear();
    mSetAtLevels.clear();
    mParameterMap.clear();
    mValues.clear();
    // The indexes found so far mean nothing for the tables that come next, so handles carrying the
    // old stamp must not match.
    RenewLayoutStamp();
}

void GraphicsShader2::PreLoadDependentResources()
{
    // The list is copied under the lock and queued after it is released, so the lock is not held
    // during EnqueueDependents.
    Lock();
    const mem::vector<const Resource*> textures(mTextures.begin(), mTextures.end());
    Unlock();
    EnqueueDependents(textures, false);
}

bool GraphicsShader2::GetIsReadyToUse() const
{
    // Only a loaded shader is marked as used; asking for one that is still on its way leaves its
    // mark untouched.
    if (GetLoadedState() != kLoaded)
    {
        return false;
    }
    MarkAsUsed();
    return true;
}

// Adds up the object, its tables and what the device shaders report. It is an estimate: mixed use
// of sizes and capacities, and eight bytes for each bucket of the style map.
unsigned GraphicsShader2::GetSystemMemoryUsage() const
{
    size_t bytes = sizeof *this;
    for (const Parameter& parameter : mParameters)
    {
        bytes += sizeof parameter + parameter.text.capacity() + parameter.storage.data.capacity() +
                 parameter.paletteBones.capacity() * sizeof(uint32_t);
    }
    for (const Storage& value : mValues)
    {
        bytes += sizeof value + value.data.capacity();
    }
    for (const Style& style : mStyles)
    {
        bytes += sizeof style + style.text.capacity();
        for (const Pass& pass : style.passes)
        {
            bytes += sizeof pass + pass.bindings.size() * sizeof(StateBinding);
        }
    }
    for (const ShaderObject* object : mShaderObjects)
    {
        bytes += sizeof *object + object->constants.size() * sizeof(ConstantBinding);
        bytes += object->vertex != nullptr ? object->vertex->GetSystemMemoryUsage() : 0;
        bytes += object->pixel != nullptr ? object->pixel->GetSystemMemoryUsage() : 0;
    }
    bytes += mStyleMap.bucket_count() * 8;
    // Summed as size_t and capped before narrowing, so a total past 32 bits reads as the maximum
    // instead of wrapping to a small number.
    return unsigned(std::min<size_t>(bytes, 0xFFFFFFFFu));
}

unsigned GraphicsShader2::GetVideoMemoryUsage() const
{
    unsigned bytes = 0;
    for (const ShaderObject* object : mShaderObjects)
    {
        bytes += object->vertex != nullptr ? object->vertex->GetVideoMemoryUsage() : 0;
        bytes += object->pixel != nullptr ? object->pixel->GetVideoMemoryUsage() : 0;
    }
    return bytes;
}

// Appends a parameter, and its position becomes the index that bindings and setters use. With a
// repeated name the map points at the newest, while bindings from the file still reach the older
// one by index.
void GraphicsShader2::AddParameter(const Name& name, ParameterType type, uint32_t elements)
{
    Parameter parameter;
    parameter.name = name;
    MakeStorage(parameter.storage, type, elements);
    mParameterMap[name] = int(mParameters.size());
    mParameters.push_back(std::move(parameter));
    RenewLayoutStamp();
}

// EnsureAvailable comes first because the tables are empty until Initialize has filled them.
// FindParameterIndex, which the setters use, leaves that step to its caller.
bool GraphicsShader2::HasParameter(const Name& name) const
{
    EnsureAvailable();
    return FindParameterIndex(name) >= 0;
}

int GraphicsShader2::FindParameterIndex(const Name& name) const
{
    const auto found = mParameterMap.find(name);
    return found == mParameterMap.end() ? -1 : found->second;
}

unsigned GraphicsShader2::FindStyleByName(const Name& name) const
{
    EnsureAvailable();
    const auto found = mStyleMap.find(name);
    return found == mStyleMap.end() ? kNoStyle : found->second;
}

int GraphicsShader2::GetSortOrder(unsigned style) const
{
    EnsureAvailable();
    // An index past the table gives order 0, the same answer as a style whose stored order is 0.
    return style < mStyles.size() ? mStyles[style].sortOrder : 0;
}

const Name& GraphicsShader2::GetStyleName(unsigned style) const
{
    EnsureAvailable();
    return style < mStyles.size() ? mStyles[style].name : Name::noName;
}

unsigned GraphicsShader2::GetPassCount(unsigned style) const
{
    return style < mStyles.size() ? unsigned(mStyles[style].passes.size()) : 0;
}

// Opens a level for the style and forces the next application to send literals and defaults again.
// When it returns false no level was opened, so there is none to end.
bool GraphicsShader2::Begin(unsigned style)
{
    EnsureAvailable();
    if (style >= mStyles.size())
    {
        return false;
    }
    ++mBeginLevel;
    // There is one current style, not one for each level: a nested Begin replaces it, and EndOuter
    // does not bring the outer one back.
    mCurrentStyle = style;
    mFirstApply = true;
    return true;
}

void GraphicsShader2::EndOuter()
{
    // The level is not lowered here, so it cannot fall below zero through unmatched calls.
    if (mBeginLevel <= 0)
    {
        // Values set with no level open go with an unmatched End.
        for (Parameter& parameter : mParameters)
        {
            if (parameter.levelStamp == mBeginLevel)
            {
                Unset(parameter);
            }
        }
        return;
    }
    UnsetLevel();
    --mBeginLevel;
    // When the last level closes, the states bound by the style's first pass are sent without a
    // value, which selects the default in SendState: kind 0 unbinds its texture and kind 3 returns
    // to kRenderBlendOne.
    if (mBeginLevel == 0 && mDevice != nullptr && mCurrentStyle < mStyles.size() &&
        !mStyles[mCurrentStyle].passes.empty())
    {
        for (const StateBinding& binding : mStyles[mCurrentStyle].passes[0].bindings)
        {
            SendState(binding, nullptr);
        }
    }
}

// Picks the value behind a binding: a literal from the value table, else what was set on the
// parameter, else its default from the file, else null. The pointer leads into the tables and ends
// with them.
const GraphicsShader2::Storage* GraphicsShader2::ValueOf(uint32_t literal, uint32_t index) const
{
    // Indexes were checked against their tables when the file was read.
    if (literal != 0)
    {
        return &mValues[index];
    }
    const Parameter& parameter = mParameters[index];
    if (parameter.storage.elementsSet > 0)
    {
        return &parameter.storage;
    }
    return parameter.defaultIndex >= 0 ? &mValues[size_t(parameter.defaultIndex)] : nullptr;
}

// Literals never change, so they are sent on the first application after Begin only. A parameter
// is sent when it was set since the last draw; an unset one with a default is sent once like a
// literal, and one without any value always gets its kind's default so nothing stale stays bound.
bool GraphicsShader2::IsCurrent(uint32_t literal, uint32_t index) const
{
    if (literal != 0)
    {
        return mFirstApply;
    }
    const Parameter& parameter = mParameters[index];
    if (parameter.levelStamp != 0)
    {
        // A parameter set before draw 5 carries count 5 and is sent during that draw. Render then
        // moves on to 6, and the next draw leaves the value alone because the device has it
        // already.
        return parameter.renderCount == mRenderCount;
    }
    return parameter.defaultIndex < 0 || mFirstApply;
}

// Translates one binding into a device call. A null value selects the default of the binding's
// kind, which is how EndOuter resets states and how a parameter without a value is handled.
void GraphicsShader2::SendState(const StateBinding& binding, const Storage* value)
{
    RenderDevice& device = *mDevice;
    const uint8_t* data = value != nullptr ? value->data.data() : nullptr;
    const uint32_t type = value != nullptr ? value->type : 0;
    // The fallback is used only when there is no value at all; a value of a non-numeric type gives
    // 0.
    const auto asUnsigned = [&](uint32_t fallback)
    { return data != nullptr ? FirstAsUnsigned(type, data) : fallback; };
    const auto asFloat = [&]() { return data != nullptr ? FirstAsFloat(type, data) : 0.0f; };
    switch (binding.kind)
    {
    case 0:
    {
        const RenderTexture* texture = nullptr;
        // A parameter holds the render texture itself, while a value from the file holds the
        // texture resource, which is asked for its render texture on each send. Other types bind
        // null.
        if (data != nullptr && type == kParameterTexture)
        {
            std::memcpy(&texture, data, sizeof texture);
        }
        else if (data != nullptr && type == kParameterTextureResource)
        {
            const GraphicsTexture* resource = nullptr;
            std::memcpy(&resource, data, sizeof resource);
            texture = resource != nullptr ? resource->GetTexture() : nullptr;
        }
        // Literals have no name, so the device gets null for them.
        const Name* name = binding.literal == 0 ? &mParameters[binding.index].name : nullptr;
        device.SetTexture(name, binding.argument, texture);
        break;
    }
    case 1:
    case 2:
    {
        ShaderObject* object = nullptr;
        // The value's type has to agree with the binding's kind before its bytes are taken as a
        // pointer; otherwise the null shader is bound.
        if (data != nullptr && type == (binding.kind == 1 ? kParameterVertexShader : kParameterPixelShader))
        {
            std::memcpy(&object, data, sizeof object);
        }
        if (binding.kind == 1)
        {
            device.SetVertexShader(object != nullptr ? object->vertex : nullptr);
        }
        else
        {
            device.SetPixelShader(object != nullptr ? object->pixel : nullptr);
        }
        break;
    }
    case 3:
        device.SetSrcBlend(RenderBlendFactor(asUnsigned(kRenderBlendOne)));
        break;
    case 4:
        device.SetDstBlend(RenderBlendFactor(asUnsigned(kRenderBlendZero)));
        break;
    case 5:
        device.SetDepthFunction(asUnsigned(3));
        break;
    case 6:
        device.SetAlphaFunction(asUnsigned(7));
        break;
    case 7:
        device.SetAlphaReference(asFloat());
        break;
    case 8:
        device.SetDepthTest(asUnsigned(1));
        break;
    case 9:
        device.SetCullMode(asUnsigned(1));
        break;
    case 10:
    case 11:
        // Kinds 10 and 11 become sampler states 0 and 1.
        device.SetSamplerState(binding.argument, binding.kind - 10, asUnsigned(0));
        break;
    case 15:
    case 16:
    case 17:
        // Kinds 15, 16 and 17 become sampler states 3, 4 and 5, with 5 as the default where the
        // two kinds above use 0.
        device.SetSamplerState(binding.argument, binding.kind - 12, asUnsigned(5));
        break;
    case 18:
        device.SetStencilEnable(asUnsigned(0));
        break;
    case 19:
        device.SetDepthWrite(asUnsigned(1));
        break;
    case 20:
        device.SetDepthBias(asFloat());
        break;
    case 21:
        device.SetSlopeScaledDepthBias(asFloat());
        break;
    case 22:
    {
        float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Four floats are copied whatever the float type, so a literal float2 of 0.5 and 0.25
        // gives 0.5, 0.25, 0, 0. An integer or bool fills all four channels with the same number
        // instead.
        if (data != nullptr && IsFloatType(type))
        {
            std::memcpy(rgba, data, sizeof rgba);
        }
        else if (data != nullptr)
        {
            std::fill(std::begin(rgba), std::end(rgba), asFloat());
        }
        device.SetBlendFactor(rgba[0], rgba[1], rgba[2], rgba[3]);
        break;
    }
    case 23:
        device.SetAlphaBlend(asUnsigned(0));
        break;
    case 24:
        device.SetStencilFunction(asUnsigned(7));
        break;
    case 25:
        device.SetStencilRef(asUnsigned(0));
        break;
    case 26:
        device.SetStencilMask(asUnsigned(4294967295u));
        break;
    case 27:
    case 28:
        // The two kinds share one device call and differ in its second argument: 1 for kind 27, 0
        // for kind 28.
        device.SetStencilOp(asUnsigned(0), binding.kind == 27 ? 1 : 0);
        break;
    case 29:
        // Unlike the other kinds this one has no default: without a value the sampler state stays
        // as it was, also when EndOuter resets the pass.
        if (data != nullptr)
        {
            device.SetSamplerState(binding.argument, 6, asUnsigned(0) != 0 ? 7 : 8);
        }
        break;
    case 30:
        device.SetAlphaToCoverage(asUnsigned(0) != 0);
        break;
    default:
        break;
    }
}

// Sends the constants of one bound shader. With all set, which ApplyPassBindings does when the
// shader itself was just sent, every constant that has a value goes out; otherwise only those
// IsCurrent picks.
void GraphicsShader2::UploadConstants(const ShaderObject& object, bool vertex, bool all)
{
    for (const ConstantBinding& c : object.constants)
    {
        if (!all && !IsCurrent(c.literal, c.index))
        {
            continue;
        }
        const Storage* value = ValueOf(c.literal, c.index);
        // A constant with neither a set value nor a default is passed over, so its registers keep
        // what they hold; states are treated differently and get a default.
        if (value == nullptr)
        {
            continue;
        }
        uint32_t count = c.count;
        if (c.reg == 4294967295u)
        {
            // Arrays upload only the registers their set elements fill.
            const uint32_t perElement = IsFloatType(value->type)            ? 1
                                        : value->type == kParameterFloat4x3 ? 3
                                        : value->type == kParameterFloat4x4 ? 4
                                                                            : 0;
            if (perElement == 0)
            {
                continue;
            }
            // Ten set float4x3 elements fill 10 * 3 = 30 registers, so a binding that asks for 78
            // sends 30.
            count = std::min(count, value->elementsSet * perElement);
        }
        // The file's count may ask for more registers than the value holds; the device would read
        // past the value's data.
        count = std::min(count, uint32_t(value->data.size() / 16));
        if (count == 0)
        {
            continue;
        }
        // Names the table entry the binding refers to, not the storage the data came from: a
        // parameter running on its default still passes its own entry.
        const void* record = c.literal != 0 ? static_cast<const void*>(&mValues[c.index])
                                            : static_cast<const void*>(&mParameters[c.index]);
        if (vertex)
        {
            mDevice->SetVertexShaderConstants(record, c.reg, c.offset, value->data.data(), count);
        }
        else
        {
            mDevice->SetPixelShaderConstants(record, c.reg, c.offset, value->data.data(), count);
        }
    }
}

// Sends one pass: the device pass first, then each binding that is current. Needs a device, which
// both callers check.
void GraphicsShader2::ApplyPassBindings(const Pass& pass, unsigned passIndex)
{
    mDevice->SetPass(pass.handle, passIndex);
    for (const StateBinding& binding : pass.bindings)
    {
        const bool current = IsCurrent(binding.literal, binding.index);
        const Storage* value = ValueOf(binding.literal, binding.index);
        if (current)
        {
            SendState(binding, value);
        }
        // For kinds other than 1 and 2 this result is not used; the test below lets only shader
        // bindings through.
        const uint32_t shaderType = binding.kind == 1 ? kParameterVertexShader : kParameterPixelShader;
        if ((binding.kind == 1 || binding.kind == 2) && value != nullptr && value->type == shaderType)
        {
            ShaderObject* object = nullptr;
            std::memcpy(&object, value->data.data(), sizeof object);
            if (object != nullptr)
            {
                // Runs even when the shader itself was not sent again, because its constants may
                // have been set since the last draw.
                UploadConstants(*object, binding.kind == 1, current);
            }
        }
    }
}

// Applies a pass without drawing. It leaves mRenderCount and mFirstApply alone, so applying the
// same pass again sends the same values again. Indexes out of range and a missing device do
// nothing.
void GraphicsShader2::ApplyPass(unsigned style, unsigned pass)
{
    if (mDevice == nullptr || style >= mStyles.size() || pass >= mStyles[style].passes.size())
    {
        return;
    }
    ApplyPassBindings(mStyles[style].passes[pass], pass);
}

void GraphicsShader2::Render(const char* eventName, RenderDevice* device, RenderPrimitiveType type,
                             int startIndex, int vertexCount, int primitiveCount, int baseVertex,
                             int reserved)
{
    (void)eventName;
    // States go to the shader's own device while the draw goes to the one passed in, and both have
    // to exist.
    if (mDevice != nullptr && device != nullptr && mCurrentStyle < mStyles.size())
    {
        const Style& style = mStyles[mCurrentStyle];
        for (unsigned n = 0; n < style.passes.size(); ++n)
        {
            ApplyPassBindings(style.passes[n], n);
            device->Draw(type, startIndex, vertexCount, primitiveCount, baseVertex, reserved);
        }
    }
    // Advanced after the loop, so that all passes of this draw see the same parameters as freshly
    // set. It also advances when nothing could be drawn.
    ++mRenderCount;
    mFirstApply = false;
}

void GraphicsShader2::Render(const char* eventName)
{
    (void)eventName;
    ApplyPass(mCurrentStyle, 0);
}

// Looks the name up on each call; a caller that already has the index can go straight to SetAt.
bool GraphicsShader2::Set(const Name& name, uint32_t type, unsigned int element, const void* bytes,
                          size_t size)
{
    return SetAt(FindParameterIndex(name), type, element, bytes, size);
}

// Turns a size known at run time into one of the fixed-size copies. A size of 4 serves an int or a
// float, 48 a float4x3 and 64 a float4x4; a pointer takes 4 or 8 depending on the platform.
bool GraphicsShader2::SetAt(int index, uint32_t type, unsigned int element, const void* bytes, size_t size)
{
    switch (size)
    {
    case 4:
        return SetSized<4>(index, type, element, bytes);
    case 8:
        return SetSized<8>(index, type, element, bytes);
    case 12:
        return SetSized<12>(index, type, element, bytes);
    case 16:
        return SetSized<16>(index, type, element, bytes);
    case 48:
        return SetSized<48>(index, type, element, bytes);
    case 64:
        return SetSized<64>(index, type, element, bytes);
    default:
        // Every setter passes one of the sizes above.
        return false;
    }
}

namespace
{

// Row r holds component r of the three axes and of the origin.
inline void CoordsToRows(const Coords& value, float* rows)
{
#if defined(__SSE__)
    // The twelve floats in axis order, three loads of four, regrouped by component.
    static_assert(sizeof(Coords) == 12 * sizeof(float) && offsetof(Coords, origin) == 9 * sizeof(float));
    // Reads on past xAxis through the other axes into the origin, which holds only with the layout
    // asserted above.
    const float* a = &value.xAxis.x;
    const __m128 v0 = _mm_loadu_ps(a);     // xx xy xz yx
    const __m128 v1 = _mm_loadu_ps(a + 4); // yy yz zx zy
    const __m128 v2 = _mm_loadu_ps(a + 8); // zz ox oy oz
    // The inner shuffle gives zx zx ox ox; the outer one takes xx and yx from v0 and then zx and
    // ox, making the row xx yx zx ox.
    const __m128 r0 =
        _mm_shuffle_ps(v0, _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    // The inner pairs are xy xy yy yy and zy zy oy oy; taking elements 0 and 2 of each leaves xy
    // yy zy oy.
    const __m128 r1 =
        _mm_shuffle_ps(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1)),
                       _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    // By the same steps, xz xz yz yz and zz zz oz oz become xz yz zz oz.
    const __m128 r2 =
        _mm_shuffle_ps(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2)),
                       _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    // Unaligned stores, so rows may point at any float array with room for twelve.
    _mm_storeu_ps(rows, r0);
    _mm_storeu_ps(rows + 4, r1);
    _mm_storeu_ps(rows + 8, r2);
#else
    // The same three rows spelled out, for builds without SSE; both branches must give the same
    // order.
    const float out[12] = {value.xAxis.x, value.yAxis.x, value.zAxis.x, value.origin.x,
                           value.xAxis.y, value.yAxis.y, value.zAxis.y, value.origin.y,
                           value.xAxis.z, value.yAxis.z, value.zAxis.z, value.origin.z};
    std::memcpy(rows, out, sizeof out);
#endif
}

} // namespace

// Converts into the row layout first, because one float4x3 element is stored as three registers of
// four floats, 48 bytes.
bool GraphicsShader2::SetFloat4x3At(int index, unsigned int element, const Coords& value)
{
    float rows[12];
    GAME::CoordsToRows(value, rows);
    return SetSized<48>(index, kParameterFloat4x3, element, rows);
}

// Writes the chosen bones' rows into consecutive elements and returns one past the last element
// written. fits must not exceed the parameter's element count, which SetPalette sees to.
template <class WriteElement>
uint32_t GraphicsShader2::WritePalette(Parameter& parameter, uint32_t frameCount, const uint32_t* bones,
                                       uint32_t fits, WriteElement write)
{
    // The elements are about to change, so the remembered pose no longer describes them.
    // SetStampedRows puts its own stamp in after this call.
    parameter.paletteStamp = 0;
    uint32_t written = 0;
    float* rows = reinterpret_cast<float*>(parameter.storage.data.data());
    for (uint32_t i = 0; i < fits; ++i)
    {
        // A bone without a frame is skipped and its element keeps its old contents. With 10
        // frames, bones 3, 99 and 5 fill elements 0 and 2, and the result is 3.
        if (bones[i] < frameCount)
        {
            write(bones[i], rows + size_t(i) * 12);
            written = i + 1;
        }
    }
    // If no bone was valid, the parameter is not marked, so it does not count as set by this call.
    if (written != 0)
    {
        MarkSet(parameter, written);
    }
    return written;
}

// The checks shared by the palette setters, with use doing the writing. A palette longer than the
// parameter is cut: 60 bones for 40 elements write 40 and return false.
template <class Use> bool GraphicsShader2::SetPalette(int index, uint32_t count, Use use)
{
    if (index < 0 || size_t(index) >= mParameters.size())
    {
        // A parameter the shader does not have counts as success, so callers need not ask for it
        // first.
        return true;
    }
    Parameter* parameter = WritableParameter(index, kParameterFloat4x3);
    if (parameter == nullptr)
    {
        return false;
    }
    const uint32_t fits = std::min(count, parameter->storage.elements);
    use(*parameter, fits);
    return fits == count;
}

// Converts each frame while writing it, without remembering the pose, so each call does the full
// work.
bool GraphicsShader2::SetFloat4x3Palette(int index, const Coords* frames, uint32_t frameCount,
                                         const uint32_t* bones, uint32_t count)
{
    return SetPalette(index, count,
                      [&](Parameter& parameter, uint32_t fits)
                      {
                          WritePalette(parameter, frameCount, bones, fits,
                                       [frames](uint32_t bone, float* out)
                                       { GAME::CoordsToRows(frames[bone], out); });
                      });
}

namespace
{

void CopyRows(const float* rows, uint32_t bone, float* out)
{
    std::memcpy(out, rows + size_t(bone) * 12, 12 * sizeof(float));
}

} // namespace

bool GraphicsShader2::SetFloat4x3Palette(int index, const float* rows, uint32_t frameCount,
                                         const uint32_t* bones, uint32_t count)
{
    // Stamp 0 stands for rows without an identity: they are written each time and not remembered.
    return SetFloat4x3Palette(index, rows, 0, frameCount, bones, count);
}

// The stamp identifies the contents of rows, so the caller must take a new one from NewRowsStamp
// whenever those change; otherwise the old elements would be kept.
bool GraphicsShader2::SetFloat4x3Palette(int index, const float* rows, uint64_t rowsStamp,
                                         uint32_t frameCount, const uint32_t* bones, uint32_t count)
{
    return SetPalette(index, count,
                      [&](Parameter& parameter, uint32_t fits)
                      { SetStampedRows(parameter, fits, rows, rowsStamp, frameCount, bones); });
}

void GraphicsShader2::SetStampedRows(Parameter& parameter, uint32_t fits, const float* rows,
                                     uint64_t rowsStamp, uint32_t frameCount, const uint32_t* bones)
{
    mem::vector<uint32_t>& asked = parameter.paletteBones;
    // The skinned passes of a crowd send one pose to several draws: the elements already hold
    // those rows unless another write came between.
    const auto sameBones = [&]
    {
        // Collects the differences of all bones without leaving early; the result is 0 only if
        // each pair is equal.
        uint32_t differ = 0;
        for (uint32_t i = 0; i < fits; ++i)
        {
            differ |= asked[i] ^ bones[i];
        }
        return differ == 0;
    };
    // The size test has to stand before sameBones, which reads fits entries of the remembered
    // list.
    if (rowsStamp != 0 && parameter.paletteStamp == rowsStamp && parameter.paletteFrames == frameCount &&
        asked.size() == fits && sameBones())
    {
        // The rows are not copied again but the parameter still has to count as set now, or
        // IsCurrent would not send it for this draw.
        if (parameter.paletteWritten != 0)
        {
            MarkSet(parameter, parameter.paletteWritten);
        }
        return;
    }
    const uint32_t written = WritePalette(parameter, frameCount, bones, fits,
                                          [rows](uint32_t bone, float* out) { CopyRows(rows, bone, out); });
    // Recorded after WritePalette, which clears the stamp. Only the bones that fit are kept,
    // matching the size compared above.
    if (rowsStamp != 0)
    {
        asked.assign(bones, bones + fits);
        parameter.paletteStamp = rowsStamp;
        parameter.paletteFrames = frameCount;
        parameter.paletteWritten = written;
    }
}

uint64_t GraphicsShader2::NewRowsStamp()
{
    // Starts at 1 because 0 means no stamp.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Converts a whole pose in one go, so that several palettes can be cut from it by plain copies.
// rows needs room for twelve floats a frame.
void GraphicsShader2::CoordsToRows(const Coords* frames, uint32_t count, float* rows)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        GAME::CoordsToRows(frames[i], rows + size_t(i) * 12);
    }
}

bool GraphicsShader2::SetInt(const Name& name, unsigned int element, int value)
{
    return Set(name, kParameterInt, element, &value, 4);
}

bool GraphicsShader2::SetFloat(const Name& name, unsigned int element, float value)
{
    return Set(name, kParameterFloat, element, &value, 4);
}

bool GraphicsShader2::SetFloat2(const Name& name, unsigned int element, const Vec2& value)
{
    // Copied component by component, so the setter does not depend on how Vec2 is laid out.
    const float values[2] = {value.x, value.y};
    return Set(name, kParameterFloat2, element, values, 8);
}

bool GraphicsShader2::SetFloat2(const Name& name, unsigned int element, const float* value)
{
    // The pointer must lead to two floats; the other pointer setters likewise read as many as
    // their type holds.
    return Set(name, kParameterFloat2, element, value, 8);
}

bool GraphicsShader2::SetFloat3(const Name& name, unsigned int element, const Vec3& value)
{
    const float values[3] = {value.x, value.y, value.z};
    return Set(name, kParameterFloat3, element, values, 12);
}

bool GraphicsShader2::SetFloat3(const Name& name, unsigned int element, const float* value)
{
    return Set(name, kParameterFloat3, element, value, 12);
}

bool GraphicsShader2::SetFloat3(const Name& name, unsigned int element, const Color& value)
{
    // Alpha is left out; only red, green and blue reach the float3.
    const float values[3] = {value.r, value.g, value.b};
    return Set(name, kParameterFloat3, element, values, 12);
}

bool GraphicsShader2::SetFloat4(const Name& name, unsigned int element, const float* value)
{
    return Set(name, kParameterFloat4, element, value, 16);
}

bool GraphicsShader2::SetFloat4x3(const Name& name, unsigned int element, const Coords& value)
{
    return SetFloat4x3At(FindParameterIndex(name), element, value);
}

bool GraphicsShader2::SetFloat4x3(const Name& name, unsigned int element, const float* value)
{
    // Twelve floats already in row order, as CoordsToRows lays them out; nothing is rearranged
    // here.
    return Set(name, kParameterFloat4x3, element, value, 48);
}

bool GraphicsShader2::SetFloat4x4(const Name& name, unsigned int element, const Mat4& value)
{
    return Set(name, kParameterFloat4x4, element, value.m, 64);
}

bool GraphicsShader2::SetFloat4x4(const Name& name, unsigned int element, const float* value)
{
    return Set(name, kParameterFloat4x4, element, value, 64);
}

bool GraphicsShader2::SetTexture(const Name& name, unsigned int element, const RenderTexture* texture)
{
    // Stores the pointer itself, hence its address and size. SendState reads it back when the pass
    // is applied, so the texture has to live until then.
    return Set(name, kParameterTexture, element, &texture, sizeof texture);
}

// Returns a view into the parameter's storage, valid until the tables are destroyed. A file
// default is not consulted: an element that was not set gives null, as does an unknown name.
const float* GraphicsShader2::GetParameterElement(const Name& name, unsigned int element) const
{
    const int index = FindParameterIndex(name);
    if (index < 0)
    {
        return nullptr;
    }
    const Storage& storage = mParameters[size_t(index)].storage;
    // An element smaller than four bytes cannot be viewed as a float, so those types give null
    // too.
    if (element >= storage.elementsSet || ElementSize(storage.type) < 4)
    {
        return nullptr;
    }
    return reinterpret_cast<const float*>(storage.data.data() + size_t(element) * ElementSize(storage.type));
}

} // namespace GAME
