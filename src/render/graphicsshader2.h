#pragma once
// A shader resource: for the render generation current at load time, named parameters, a table
// of literal values (with the compiled vertex and pixel shaders and the textures they need) and
// named styles made of passes of state bindings.
//
// The file: "SSH", version byte 4, then sections of (u32 name length, name, u32 size, bytes).
// Only the first section named after the current generation is read; inside it chunks of
// (u32 type, u32 size, payload): 0 parameters, 1 values, 2 styles, others skipped by size.
// Parameters: u32 count, then per parameter name (u32 length, bytes), type, element count, two
// unused words, has-default, default index. Values: u32 count, then per value a u32 type and
// its payload (see ReadValue). Styles: u32 count, then per style name, i32 sort order, u32 pass
// count, per pass u32 binding count and per binding kind, argument, literal flag, index.
// Integers are little-endian u32 unless said otherwise.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/color.h"
#include "engine/math/coords.h"
#include "engine/math/mat4.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"
#include "io/resource.h"
#include "render/renderdevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace GAME
{

class BinaryReader;
class GraphicsEngine;
class GraphicsTexture;

class GraphicsShader2 : public Resource
{
public:
    enum ParameterType : uint32_t
    {
        kParameterInt = 0,
        kParameterBool = 1,
        kParameterString = 2,
        kParameterFloat4x3 = 3,
        kParameterFloat4x4 = 4,
        kParameterVertexShader = 5,
        kParameterPixelShader = 6,
        kParameterTexture = 7,
        kParameterFloat2 = 8,
        kParameterFloat3 = 9,
        kParameterFloat = 10,
        kParameterFloat4 = 11,
        kParameterTextureResource = 15,
    };

    // More entries than this in a parameter, value or style chunk make the file invalid.
    static constexpr uint32_t kMaxChunkEntries = 1000;
    // Names longer than this make the file invalid.
    static constexpr uint32_t kMaxNameLength = 1048576;
    // A parameter declaring more elements is refused rather than sized from the file alone.
    static constexpr uint32_t kMaxElements = 65536;
    static constexpr unsigned kNoStyle = 4294967295u;

    // Draws with the engine's graphics engine and its device, when there is one.
    GraphicsShader2(BaseResourceManager* manager, const std::string& fileName);
    // Draws with that graphics engine (its current generation picks the section; its device
    // makes passes and shaders); null loads without a device.
    GraphicsShader2(BaseResourceManager* manager, const std::string& fileName, GraphicsEngine* graphics);
    // Takes its generation and textures from the graphics engine but makes and applies passes and
    // shaders on that device, which must outlive the shader.
    GraphicsShader2(BaseResourceManager* manager, const std::string& fileName, GraphicsEngine* graphics,
                    RenderDevice* device);
    ~GraphicsShader2() override;

    // 0 when the file was read; 4 when it is not valid, with one log line naming the file and
    // nothing kept.
    InitResult Initialize(const std::string& fileName, const void* data, int size) override;
    void Destroy() override;
    // Queues the textures the values name, so that they load together with the shader.
    void PreLoadDependentResources() override;
    // True once loaded; records this frame as the shader's last use.
    bool GetIsReadyToUse() const;
    unsigned GetSystemMemoryUsage() const override;
    // What the device keeps of the compiled shaders.
    unsigned GetVideoMemoryUsage() const override;

    // Enters a parameter of the type with room for `elements` elements, none set; replaces an
    // earlier one of the same name. The parameter chunk does this on load.
    void AddParameter(const Name& name, ParameterType type, uint32_t elements);
    // Like the style queries and Begin, loads the shader first when it is not yet loaded.
    bool HasParameter(const Name& name) const;
    // The parameter's index, or -1 when the shader has none of that name.
    int FindParameterIndex(const Name& name) const;
    unsigned GetParameterCount() const { return unsigned(mParameters.size()); }
    unsigned GetValueCount() const { return unsigned(mValues.size()); }

    // The style's index, or kNoStyle.
    unsigned FindStyleByName(const Name& name) const;
    unsigned GetStyleCount() const { return unsigned(mStyles.size()); }
    int GetSortOrder(unsigned style) const;
    // The sort order of the named style; 0 when the shader has no such style.
    int GetStyleSortOrder(const Name& name) const { return GetSortOrder(FindStyleByName(name)); }
    const Name& GetStyleName(unsigned style) const;
    unsigned GetPassCount(unsigned style) const;

    // Opens a level and makes the style current; false (nothing changes) for no such style.
    bool Begin(unsigned style);
    // Opens a level only, for callers setting parameters for several draws.
    void Begin() { ++mBeginLevel; }
    // Unsets what was set at this level and closes it; closing the outermost level puts back the
    // device defaults of every state the current style's first pass sets. Inline for the inner
    // levels a draw opens within a style.
    void End()
    {
        if (mBeginLevel <= 1)
        {
            EndOuter();
            return;
        }
        UnsetLevel();
        --mBeginLevel;
    }
    int GetBeginLevel() const { return mBeginLevel; }

    // Draws once per pass of the current style, each pass sending only what changed since the
    // last draw (everything on the first draw after Begin). The event name is not used.
    void Render(const char* eventName, RenderDevice* device, RenderPrimitiveType type, int startIndex,
                int vertexCount, int primitiveCount, int baseVertex, int reserved);
    // Applies the current style's first pass without drawing, for callers that draw themselves.
    void Render(const char* eventName);
    // Applies one pass of a style without drawing and without counting a draw; nothing for a
    // style or pass the shader does not have.
    void ApplyPass(unsigned style, unsigned pass);

    // Store element `element` of the named parameter for the next draw. An unknown name changes
    // nothing (true); a parameter of another type, an element past its count, or one set at
    // another open level is refused (false, unchanged).
    bool SetInt(const Name& name, unsigned int element, int value);
    bool SetFloat(const Name& name, unsigned int element, float value);
    bool SetFloat2(const Name& name, unsigned int element, const Vec2& value);
    bool SetFloat2(const Name& name, unsigned int element, const float* value);
    bool SetFloat3(const Name& name, unsigned int element, const Vec3& value);
    bool SetFloat3(const Name& name, unsigned int element, const float* value);
    // Red, green and blue.
    bool SetFloat3(const Name& name, unsigned int element, const Color& value);
    bool SetFloat4(const Name& name, unsigned int element, const float* value);
    // Row r holds component r of the three axes and of the origin: the transform as three
    // column-vector rows, ready for three dot products in a vertex shader.
    bool SetFloat4x3(const Name& name, unsigned int element, const Coords& value);
    bool SetFloat4x3(const Name& name, unsigned int element, const float* value);
    // The 16 floats as stored, so shaders receive the row-vector form.
    bool SetFloat4x4(const Name& name, unsigned int element, const Mat4& value);
    bool SetFloat4x4(const Name& name, unsigned int element, const float* value);
    bool SetTexture(const Name& name, unsigned int element, const RenderTexture* texture);
    // The same by a parameter index from FindParameterIndex, for callers that resolve their names
    // once. An index is good while GetLayoutStamp() returns what it did when it was found;
    // an index outside the parameters changes nothing (true), like an unknown name. Inline, as a
    // draw sets many of them.
    uint64_t GetLayoutStamp() const { return mLayoutStamp; }
    bool SetFloatAt(int index, unsigned int element, float value)
    {
        return SetSized<4>(index, kParameterFloat, element, &value);
    }
    bool SetFloat3At(int index, unsigned int element, const float* value)
    {
        return SetSized<12>(index, kParameterFloat3, element, value);
    }
    bool SetFloat4At(int index, unsigned int element, const float* value)
    {
        return SetSized<16>(index, kParameterFloat4, element, value);
    }
    bool SetFloat4x3At(int index, unsigned int element, const Coords& value);
    bool SetFloat4x4At(int index, unsigned int element, const float* value)
    {
        return SetSized<64>(index, kParameterFloat4x4, element, value);
    }
    bool SetTextureAt(int index, unsigned int element, const RenderTexture* texture)
    {
        return SetSized<sizeof(RenderTexture*)>(index, kParameterTexture, element, &texture);
    }
    // Element i becomes frames[bones[i]] in the SetFloat4x3 row form, for each i < count; an
    // element whose bone is at or past frameCount is left alone. Refused as a whole (false) like
    // a single element; elements past the parameter's count are refused, those before are set.
    bool SetFloat4x3Palette(int index, const Coords* frames, uint32_t frameCount, const uint32_t* bones,
                            uint32_t count);
    // The same from frames already in the row form, twelve floats each (see CoordsToRows).
    bool SetFloat4x3Palette(int index, const float* rows, uint32_t frameCount, const uint32_t* bones,
                            uint32_t count);
    // The same again, the rows named by a stamp from NewRowsStamp(): one stamp promises the same
    // rows wherever it is given. When the parameter's elements still hold what the last call with
    // this stamp, frame count and bones wrote, and nothing has written them since, they are only
    // marked set, not copied again. A stamp of 0 names nothing and always copies.
    bool SetFloat4x3Palette(int index, const float* rows, uint64_t rowsStamp, uint32_t frameCount,
                            const uint32_t* bones, uint32_t count);
    // A stamp no caller has had before, for rows just made.
    static uint64_t NewRowsStamp();
    // Writes the frames in the SetFloat4x3 row form, twelve floats each, for callers that send
    // the same frames to many draws.
    static void CoordsToRows(const Coords* frames, uint32_t count, float* rows);
    // The floats of one element; null for an unknown name or an element past those set.
    const float* GetParameterElement(const Name& name, unsigned int element) const;

private:
    // A typed array: element data at a fixed size per element, and how many are set.
    struct Storage
    {
        uint32_t type = kParameterFloat;
        uint32_t elements = 0;
        uint32_t elementsSet = 0;
        mem::vector<uint8_t> data;
    };
    // Register, offset, count, literal flag, index.
    struct ConstantBinding
    {
        uint32_t reg = 0;
        uint32_t offset = 0;
        uint32_t count = 0;
        uint32_t literal = 0;
        uint32_t index = 0;
    };
    // What a value or parameter of types 5 and 6 holds in its storage.
    struct ShaderObject
    {
        RenderVertexShader* vertex = nullptr;
        RenderPixelShader* pixel = nullptr;
        mem::vector<ConstantBinding> constants;
    };
    struct Parameter
    {
        Name name;
        std::string text;
        Storage storage;
        int levelStamp = 0;
        uint32_t renderCount = 0;
        int64_t defaultIndex = -1;
        // What a stamped palette left in the storage: the rows' stamp (0 once anything else
        // writes), the frame count, the bones asked for and how many elements were written.
        uint64_t paletteStamp = 0;
        uint32_t paletteFrames = 0;
        uint32_t paletteWritten = 0;
        mem::vector<uint32_t> paletteBones;
    };
    // Kind, argument, literal flag, index.
    struct StateBinding
    {
        uint32_t kind = 0;
        uint32_t argument = 0;
        uint32_t literal = 0;
        uint32_t index = 0;
    };
    struct Pass
    {
        RenderPassHandle handle = nullptr;
        mem::vector<StateBinding> bindings;
    };
    struct Style
    {
        Name name;
        int32_t sortOrder = 0;
        mem::vector<Pass> passes;
        std::string text;
    };

    static uint32_t ElementSize(uint32_t type)
    {
        static constexpr uint32_t kSizes[16] = {4, 1, 0, 48, 64, 8, 8, 8, 16, 16, 16, 16, 16, 16, 0, 8};
        return type < 16 ? kSizes[type] : 0;
    }
    static void MakeStorage(Storage& storage, uint32_t type, uint32_t elements);

    bool ReadSection(BinaryReader& reader, const char*& error);
    bool ReadParameters(BinaryReader& reader, const char*& error);
    bool ReadValues(BinaryReader& reader, const char*& error);
    bool ReadValue(BinaryReader& reader, uint32_t type, Storage& value, const char*& error);
    bool ReadStyles(BinaryReader& reader, const char*& error);
    bool CheckIndexes(const char*& error) const;

    // The storage a binding reads: a literal's value-table entry; a parameter's own storage once
    // an element is set, else its default value; null when there is none.
    const Storage* ValueOf(uint32_t literal, uint32_t index) const;
    // Whether the binding has to be sent on this application (see the .cpp).
    bool IsCurrent(uint32_t literal, uint32_t index) const;
    void ApplyPassBindings(const Pass& pass, unsigned passIndex);
    // Sends a state binding's value, or its kind's default when value is null.
    void SendState(const StateBinding& binding, const Storage* value);
    void UploadConstants(const ShaderObject& object, bool vertex, bool all);
    bool Set(const Name& name, uint32_t type, unsigned int element, const void* bytes, size_t size);
    bool SetAt(int index, uint32_t type, unsigned int element, const void* bytes, size_t size);
    // Every setter copies a size known where it is called, so the copy is a few moves.
    template <size_t Size> bool SetSized(int index, uint32_t type, unsigned int element, const void* bytes)
    {
        if (index < 0 || size_t(index) >= mParameters.size())
        {
            return true;
        }
        Parameter* parameter = WritableParameter(index, type);
        if (parameter == nullptr || element >= parameter->storage.elements)
        {
            return false;
        }
        std::memcpy(parameter->storage.data.data() + size_t(element) * ElementSize(type), bytes, Size);
        parameter->paletteStamp = 0;
        MarkSet(*parameter, element + 1);
        return true;
    }
    // The parameter at the index when it takes values of the type at this level; null otherwise.
    Parameter* WritableParameter(int index, uint32_t type)
    {
        Parameter& parameter = mParameters[size_t(index)];
        if ((parameter.levelStamp != 0 && parameter.levelStamp != mBeginLevel) ||
            parameter.storage.type != type)
        {
            return nullptr;
        }
        return &parameter;
    }
    // The checks of every palette write: an index the shader lacks is nothing to do, a parameter
    // of another type a failure. `use` gets the parameter and how many of `count` elements it holds.
    template <class Use> bool SetPalette(int index, uint32_t count, Use use);
    // Rows named by a stamp: copied unless the parameter already holds them for these bones.
    void SetStampedRows(Parameter& parameter, uint32_t fits, const float* rows, uint64_t rowsStamp,
                        uint32_t frameCount, const uint32_t* bones);
    // Writes the elements of a writable palette parameter, whose rows then carry no stamp; returns
    // how many were written (the last written element's place plus one).
    template <class WriteElement>
    uint32_t WritePalette(Parameter& parameter, uint32_t frameCount, const uint32_t* bones, uint32_t fits,
                          WriteElement write);
    // Marks the first `written` elements set at this level, as a write does.
    void MarkSet(Parameter& parameter, uint32_t written)
    {
        parameter.storage.elementsSet = std::max(parameter.storage.elementsSet, written);
        if (parameter.levelStamp == 0 && mBeginLevel > 0)
        {
            mSetAtLevels.push_back(uint32_t(&parameter - mParameters.data()));
        }
        parameter.levelStamp = mBeginLevel;
        parameter.renderCount = mRenderCount;
    }
    void Unset(Parameter& parameter)
    {
        parameter.storage.elementsSet = 0;
        parameter.levelStamp = 0;
        parameter.renderCount = mRenderCount;
    }
    // Unsets what the current level (above 0) set.
    void UnsetLevel()
    {
        while (!mSetAtLevels.empty() && mSetAtLevels.back() < mParameters.size() &&
               mParameters[mSetAtLevels.back()].levelStamp == mBeginLevel)
        {
            Unset(mParameters[mSetAtLevels.back()]);
            mSetAtLevels.pop_back();
        }
    }
    // End for the outermost level or none open.
    void EndOuter();
    // Names a new parameter table; handles found under an older one are stale.
    void RenewLayoutStamp();

    GraphicsEngine* mGraphics = nullptr;
    RenderDevice* mDevice = nullptr;
    mem::vector<Parameter> mParameters;
    mem::hash_map<Name, int> mParameterMap;
    mem::vector<Storage> mValues;
    // Every shader object and texture the values made, for Destroy.
    mem::vector<ShaderObject*> mShaderObjects;
    mem::vector<GraphicsTexture*> mTextures;
    mem::vector<Style> mStyles;
    mem::hash_map<Name, unsigned> mStyleMap;
    int mBeginLevel = 0;
    // The parameters set at open levels, in the order they were first set there. A level's
    // parameters are never set while a deeper level is open, so each level's sit together,
    // the deepest open level's last: End takes them off the back instead of walking every
    // parameter.
    mem::vector<uint32_t> mSetAtLevels;
    unsigned mCurrentStyle = 0;
    bool mFirstApply = true;
    uint32_t mRenderCount = 0;
    uint64_t mLayoutStamp = 0;
};

} // namespace GAME
