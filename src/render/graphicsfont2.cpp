#include "render/graphicsfont2.h"

#include "engine/core/log.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/engine.h"
#include "platform/glyphrasteriser.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
namespace GAME
{

namespace
{

constexpr size_t kHeaderSize = 32;
constexpr size_t kStyleHeaderSize = 28;
constexpr size_t kKerningRecordSize = 8;
constexpr uint32_t kFntxVersion = 2;
// The first atlas side; later growths double it.
constexpr uint32_t kFirstAtlasSize = 256;
// Free rectangles this small never hold a glyph worth keeping.
constexpr uint64_t kSmallestFreeArea = 64;
// Texture creation flag of a texture written after it is made.
constexpr unsigned kWritableTextureFlags = 3;

uint32_t ReadLe32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t ReadLe16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

uint32_t ReadBe32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

uint16_t ReadBe16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

// Every size and flag word apart: sizes of 65,536 and more shifted into a 32-bit key would
// share one style with a size 65,536 smaller.
uint64_t StyleKey(uint32_t size, uint32_t flags)
{
    return uint64_t(size) << 32 | flags;
}

// Whether [offset, offset + length) lies within size bytes.
bool Within(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}

int16_t ClampOffset(int64_t value)
{
    return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// The metric of a glyph that is not drawn: the advance it would have drawn with, so text still
// measures.
void KeepAdvanceOnly(GlyphFont* font, uint16_t character, GraphicsFont2::FNTMetric& metric)
{
    metric = GraphicsFont2::FNTMetric();
    metric.character = character;
    GlyphAbcWidths abc;
    GetGlyphAbcWidths(font, character, abc);
    metric.leftOffset = ClampOffset(abc.a);
    metric.rightOffset = ClampOffset(int64_t(GetGlyphExtent(font, character)) - abc.a);
}

// A glyph's box within its cell, in cell pixels: what its drawing covers.
struct CellBox
{
    bool boxed = false;
    // The metric holds a top offset of 16 bits. An outline far larger than its cell is not drawn
    // either: the rasteriser would render all of it, up to a gigabyte, before the cell cuts it.
    bool tooLarge = false;
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;

    bool HasArea() const { return boxed && !tooLarge && right > left && bottom > top; }
};

CellBox BoxInCell(GlyphFont* font, uint16_t character, int cellWidth, int cellHeight)
{
    GlyphBox box;
    CellBox cell;
    cell.boxed = GetGlyphBox(font, character, box);
    cell.left = std::max<int64_t>(int64_t(box.left) + GraphicsFont2::kScratchPenX, 0);
    cell.right = std::min<int64_t>(int64_t(box.right) + GraphicsFont2::kScratchPenX, cellWidth);
    cell.top = std::max<int64_t>(box.top, 0);
    cell.bottom = std::min<int64_t>(box.bottom, cellHeight);
    const int64_t side = GraphicsFont2::kMaxGlyphSide;
    cell.tooLarge = cell.right - cell.left > side || cell.bottom - cell.top > side ||
                    cell.bottom > int64_t(UINT16_MAX) + 1 || int64_t(box.right) - box.left > side ||
                    int64_t(box.bottom) - box.top > side;
    return cell;
}

// Adds the style's glyphs that hold room in the atlas.
void AddInkedGlyphs(const GraphicsFont2::Style& style,
                    std::unordered_set<const GraphicsFont2::FNTMetric*>& inked)
{
    for (const GraphicsFont2::FNTMetric* metric : style.glyphs)
    {
        if (metric->width > 0)
        {
            inked.insert(metric);
        }
    }
}

bool HoldsRoom(const GraphicsFont2::Style& style)
{
    return std::any_of(style.glyphs.begin(), style.glyphs.end(),
                       [](const GraphicsFont2::FNTMetric* metric) { return metric->width > 0; });
}

// The atlas pixels the style's glyphs hold, their gaps counted.
uint64_t HeldArea(const GraphicsFont2::Style& style)
{
    uint64_t area = 0;
    for (const GraphicsFont2::FNTMetric* metric : style.glyphs)
    {
        area += metric->width > 0 ? (uint64_t(metric->width) + 1) * (uint64_t(metric->height) + 1) : 0;
    }
    return area;
}

// What the rasteriser keeps for one font of a face, beside the face data the font shares: about 6
// KB for DejaVu Sans at any size.
constexpr uint64_t kGlyphFontBytes = uint64_t(8) << 10;
// A hash map's node with the allocator's own words, and one bucket.
constexpr uint64_t kMapNodeBytes = 32;
constexpr uint64_t kMapBucketBytes = 8;

// The memory a TrueType style keeps beside its atlas room: its rasteriser font, kerning pairs
// (some 1,100 at most sizes of a Latin face, the most of it) and glyph records.
uint64_t StyleHeldBytes(const GraphicsFont2::Style& style)
{
    if (style.systemFont == nullptr)
    {
        return 0;
    }
    return kGlyphFontBytes + uint64_t(style.kerning.size()) * kMapNodeBytes +
           uint64_t(style.kerning.bucket_count()) * kMapBucketBytes +
           uint64_t(style.glyphs.size()) * (sizeof(GraphicsFont2::FNTMetric) + kMapNodeBytes +
                                            kMapBucketBytes + sizeof(GraphicsFont2::FNTMetric*) + 16);
}

// How readily a style gives back what it holds in the render `frame`: 0 left unasked past
// kStyleStaleFrames, 1 out of use, 2 asked for in the last render.
int GivingWay(const GraphicsFont2::Style& style, uint32_t frame)
{
    const uint32_t idle = frame - style.lastUsedFrame;
    return idle > GraphicsFont2::kStyleStaleFrames ? 0 : idle >= GraphicsFont2::kStyleInUseFrames ? 1 : 2;
}

// Whether style a gives back what it holds before style b in the render `frame`: by GivingWay;
// of those left unasked long, the one asked for longest ago; else the larger size, then the one
// asked for longer ago.
bool GivesWayBefore(const GraphicsFont2::Style& a, const GraphicsFont2::Style& b, uint32_t frame)
{
    const int aWay = GivingWay(a, frame);
    const int bWay = GivingWay(b, frame);
    if (aWay != bWay)
    {
        return aWay < bWay;
    }
    if (aWay != 0 && a.size != b.size)
    {
        return a.size > b.size;
    }
    return frame - a.lastUsedFrame > frame - b.lastUsedFrame;
}

} // namespace

int ParseFontNameTable(const void* data, size_t size, std::string& faceName)
{
    faceName.clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < 4)
    {
        return 0;
    }
    int kind = 0;
    uint64_t offsetTable = 0;
    if (std::memcmp(bytes, "\x00\x01\x00\x00", 4) == 0)
    {
        kind = 1;
    }
    else if (std::memcmp(bytes, "OTTO", 4) == 0)
    {
        kind = 2;
    }
    else
    {
        if (size < 16 || std::memcmp(bytes, "ttcf", 4) != 0 || ReadBe16(bytes + 4) != 1 ||
            ReadBe16(bytes + 6) != 0 || ReadBe32(bytes + 8) == 0)
        {
            return 0;
        }
        kind = 3;
        offsetTable = ReadBe32(bytes + 12);
    }
    // From here on a damaged directory only leaves the name empty.
    if (!Within(offsetTable, 12, size))
    {
        return kind;
    }
    const uint32_t tableCount = ReadBe16(bytes + offsetTable + 4);
    const uint64_t directory = offsetTable + 12;
    for (uint32_t table = 0; table < tableCount; ++table)
    {
        const uint64_t record = directory + uint64_t(table) * 16;
        if (!Within(record, 16, size))
        {
            return kind;
        }
        if (strncasecmp(reinterpret_cast<const char*>(bytes + record), "name", 4) != 0)
        {
            continue;
        }
        const uint64_t nameTable = ReadBe32(bytes + record + 8);
        if (!Within(nameTable, 6, size))
        {
            return kind;
        }
        const uint32_t count = ReadBe16(bytes + nameTable + 2);
        const uint64_t storage = nameTable + ReadBe16(bytes + nameTable + 4);
        for (uint32_t index = 0; index < count; ++index)
        {
            const uint64_t name = nameTable + 6 + uint64_t(index) * 12;
            if (!Within(name, 12, size))
            {
                return kind;
            }
            if (ReadBe16(bytes + name + 6) != 1)
            {
                continue;
            }
            const uint64_t length = ReadBe16(bytes + name + 8);
            const uint64_t at = storage + ReadBe16(bytes + name + 10);
            if (length == 0 || !Within(at, length, size))
            {
                continue;
            }
            if (bytes[at] != 0)
            {
                faceName.assign(reinterpret_cast<const char*>(bytes + at), size_t(length));
                return kind;
            }
        }
        return kind;
    }
    return kind;
}

GraphicsFont2::Style::~Style()
{
    for (FNTMetric* metric : glyphs)
    {
        delete metric;
    }
    DestroyGlyphFont(systemFont);
}

void GraphicsFont2::AtlasPacker::AddFree(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    if (uint64_t(width) * height > kSmallestFreeArea)
    {
        mFree.push_back({x, y, width, height});
    }
}

void GraphicsFont2::AtlasPacker::Grow(uint32_t size)
{
    if (mSize == 0)
    {
        AddFree(0, 0, size, size);
    }
    else
    {
        const uint32_t old = mSize;
        const uint32_t extra = size - old;
        AddFree(old, 0, extra, extra);
        AddFree(0, old, extra, extra);
        AddFree(old, old, extra, extra);
        const float scale = float(old) / float(size);
        for (const Cell& cell : mPlaced)
        {
            cell.metric->leftU *= scale;
            cell.metric->topV *= scale;
            cell.metric->rightU *= scale;
            cell.metric->bottomV *= scale;
        }
    }
    mSize = size;
}

bool GraphicsFont2::AtlasPacker::HasRoom(uint32_t width, uint32_t height) const
{
    return std::any_of(mFree.begin(), mFree.end(),
                       [width, height](const FreeRect& rect)
                       { return rect.width > uint64_t(width) && rect.height > uint64_t(height); });
}

uint64_t GraphicsFont2::AtlasPacker::GetFreeArea() const
{
    uint64_t area = 0;
    for (const FreeRect& rect : mFree)
    {
        area += uint64_t(rect.width) * rect.height;
    }
    return area;
}

void GraphicsFont2::AtlasPacker::Remove(const std::unordered_set<const FNTMetric*>& glyphs)
{
    // Each cell's room goes back where it lay, joined to the free rectangles it completes: laying
    // the whole atlas out again around every placed cell took most of a frame that gave back a
    // style or two. Pieces no glyph fits are made whole again by the windows the font claims.
    std::erase_if(mPlaced,
                  [this, &glyphs](const Cell& cell)
                  {
                      if (glyphs.count(cell.metric) == 0)
                      {
                          return false;
                      }
                      GiveBack({cell.x, cell.y, cell.width, cell.height});
                      return true;
                  });
    BoundFreeRects();
}

void GraphicsFont2::AtlasPacker::BoundFreeRects()
{
    if (mFree.size() > kFreeRectsPerCell * mPlaced.size() + kFreeRectsBeside)
    {
        LayOutFree();
    }
}

void GraphicsFont2::AtlasPacker::GiveBack(FreeRect rect)
{
    // Free rectangles never overlap one another or a cell, so one that shares a whole edge with
    // the room makes one rectangle with it, apart from the others still.
    for (size_t index = 0; index < mFree.size();)
    {
        const FreeRect& free = mFree[index];
        const bool sideBySide =
            free.y == rect.y && free.height == rect.height &&
            (uint64_t(free.x) + free.width == rect.x || uint64_t(rect.x) + rect.width == free.x);
        const bool stacked =
            free.x == rect.x && free.width == rect.width &&
            (uint64_t(free.y) + free.height == rect.y || uint64_t(rect.y) + rect.height == free.y);
        if (!sideBySide && !stacked)
        {
            ++index;
            continue;
        }
        rect = sideBySide ? FreeRect{std::min(rect.x, free.x), rect.y, rect.width + free.width, rect.height}
                          : FreeRect{rect.x, std::min(rect.y, free.y), rect.width, rect.height + free.height};
        mFree[index] = mFree.back();
        mFree.pop_back();
        // The larger room may complete a rectangle passed over before.
        index = 0;
    }
    // Kept however small: the glyph that takes this room back may be as small as the one it held.
    mFree.push_back(rect);
}

void GraphicsFont2::AtlasPacker::Claim(const FreeRect& window)
{
    // Before the window is carved out, so that it stays whole.
    BoundFreeRects();
    CutFree(window, false);
    mFree.push_back(window);
}

void GraphicsFont2::AtlasPacker::LayOutFree()
{
    if (mSize == 0)
    {
        return;
    }
    mFree.clear();
    AddFree(0, 0, mSize, mSize);
    for (const Cell& cell : mPlaced)
    {
        CutFree({cell.x, cell.y, cell.width, cell.height}, true);
    }
}

void GraphicsFont2::AtlasPacker::CutFree(const FreeRect& cut, bool eitherWay)
{
    const uint64_t cutRight = uint64_t(cut.x) + cut.width;
    const uint64_t cutBottom = uint64_t(cut.y) + cut.height;
    mCutFrom.swap(mFree);
    mFree.clear();
    for (const FreeRect& rect : mCutFrom)
    {
        const uint64_t right = uint64_t(rect.x) + rect.width;
        const uint64_t bottom = uint64_t(rect.y) + rect.height;
        if (cut.x >= right || rect.x >= cutRight || cut.y >= bottom || rect.y >= cutBottom)
        {
            mFree.push_back(rect);
            continue;
        }
        // The overlap's edges, and the four rectangles around it cut either way: bands across the
        // whole rectangle above and below it, or columns down the whole rectangle beside it. The
        // cut that leaves the larger piece is kept.
        const uint32_t left = std::max(rect.x, cut.x);
        const uint32_t top = std::max(rect.y, cut.y);
        const uint32_t overlapRight = uint32_t(std::min(right, cutRight));
        const uint32_t overlapBottom = uint32_t(std::min(bottom, cutBottom));
        const FreeRect across[] = {
            {rect.x, rect.y, rect.width, top - rect.y},
            {rect.x, overlapBottom, rect.width, uint32_t(bottom - overlapBottom)},
            {rect.x, top, left - rect.x, overlapBottom - top},
            {overlapRight, top, uint32_t(right - overlapRight), overlapBottom - top},
        };
        const FreeRect down[] = {
            {rect.x, rect.y, left - rect.x, rect.height},
            {overlapRight, rect.y, uint32_t(right - overlapRight), rect.height},
            {left, rect.y, overlapRight - left, top - rect.y},
            {left, overlapBottom, overlapRight - left, uint32_t(bottom - overlapBottom)},
        };
        const auto largest = [](const FreeRect* pieces)
        {
            uint64_t area = 0;
            for (size_t index = 0; index < 4; ++index)
            {
                area = std::max(area, uint64_t(pieces[index].width) * pieces[index].height);
            }
            return area;
        };
        const FreeRect* pieces = !eitherWay || largest(across) >= largest(down) ? across : down;
        for (size_t index = 0; index < 4; ++index)
        {
            AddFree(pieces[index].x, pieces[index].y, pieces[index].width, pieces[index].height);
        }
    }
}

bool GraphicsFont2::AtlasPacker::Place(FNTMetric* metric, uint32_t width, uint32_t height, uint32_t& x,
                                       uint32_t& y, Style* owner)
{
    const uint64_t cellWidth = uint64_t(width) + 1;
    const uint64_t cellHeight = uint64_t(height) + 1;
    size_t chosen = mFree.size();
    bool exact = false;
    uint64_t bestScore = std::numeric_limits<uint64_t>::max();
    for (size_t index = 0; index < mFree.size(); ++index)
    {
        const FreeRect& rect = mFree[index];
        if (rect.width == cellWidth && rect.height == cellHeight)
        {
            chosen = index;
            exact = true;
            break;
        }
        if (rect.width >= cellWidth && rect.height >= cellHeight)
        {
            const uint64_t score = std::max(rect.x + cellWidth, rect.y + cellHeight);
            if (score < bestScore)
            {
                bestScore = score;
                chosen = index;
            }
        }
    }
    if (chosen == mFree.size())
    {
        return false;
    }
    const FreeRect rect = mFree[chosen];
    mFree[chosen] = mFree.back();
    mFree.pop_back();
    const uint32_t cw = uint32_t(cellWidth);
    const uint32_t ch = uint32_t(cellHeight);
    if (!exact)
    {
        const uint32_t leftWidth = rect.width - cw;
        const uint32_t leftHeight = rect.height - ch;
        if (leftWidth > leftHeight)
        {
            AddFree(rect.x, rect.y + ch, cw, leftHeight);
            AddFree(rect.x + cw, rect.y, leftWidth, rect.height);
        }
        else
        {
            AddFree(rect.x + cw, rect.y, leftWidth, ch);
            AddFree(rect.x, rect.y + ch, rect.width, leftHeight);
        }
    }
    x = rect.x + 1;
    y = rect.y + 1;
    mPlaced.push_back({metric, owner, rect.x, rect.y, cw, ch});
    return true;
}

GraphicsFont2::GraphicsFont2(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeFont), mRefusalLogs(std::make_unique<RateLimitedLogs>())
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics != nullptr && graphics->GetRenderDevice() != nullptr)
    {
        mPixelOffset = graphics->GetRenderDevice()->GetPixelOffset();
    }
}

GraphicsFont2::~GraphicsFont2()
{
    Destroy();
    FreeStyles();
    // The face registration outlives Destroy so a reload can reuse it; it ends with the font.
    ReleaseFontData(mFaceData);
}

void GraphicsFont2::FreeStyles()
{
    for (Style* style : mStyles)
    {
        delete style;
    }
    for (Style* style : mSetAsideStyles)
    {
        delete style;
    }
    mStyles.clear();
    mSetAsideStyles.clear();
    mStyleMap.clear();
}

void GraphicsFont2::SetStylesAside()
{
    RetireStyles(mStyles);
    mSetAsideStyles.insert(mSetAsideStyles.end(), mStyles.begin(), mStyles.end());
    mStyles.clear();
    mStyleMap.clear();
}

GraphicsFont2::Style* GraphicsFont2::TakeStyle(uint32_t size, uint32_t flags)
{
    const auto found = std::find_if(mSetAsideStyles.begin(), mSetAsideStyles.end(),
                                    [size, flags](const Style* style)
                                    { return style->size == size && style->flags == flags; });
    if (found == mSetAsideStyles.end())
    {
        return new Style;
    }
    Style* style = *found;
    mSetAsideStyles.erase(found);
    return style;
}

void GraphicsFont2::LoadShader()
{
    mShader = mGraphics->GetShaderManager() != nullptr ? mGraphics->LoadShader2(kShaderName) : nullptr;
}

GraphicsFont2::InitResult GraphicsFont2::Initialize(const std::string& name, const void* data, int size)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics == nullptr || graphics->GetRenderDevice() == nullptr)
    {
        return kInitFailed;
    }
    mGraphics = graphics;
    if (graphics->GetRenderDevice()->DeviceLost())
    {
        return kInitFailed;
    }
    const size_t length = data != nullptr && size > 0 ? size_t(size) : 0;
    std::string faceName;
    if (length > 0 && ParseFontNameTable(data, length, faceName) != 0)
    {
        mFaceName = faceName;
        const InitResult result = InitializeTrueType(data, length);
        if (result != kInitOk)
        {
            // Data that no longer loads has none of the styles an earlier load made.
            SetStylesAside();
        }
        return result;
    }
    return InitializeFntx(name, static_cast<const uint8_t*>(data), length);
}

GraphicsFont2::InitResult GraphicsFont2::InitializeTrueType(const void* data, size_t size)
{
    if (mFaceData == nullptr)
    {
        int fontCount = 0;
        mFaceData = RegisterFontData(data, size, &fontCount);
        if (mFaceData == nullptr || fontCount < 1)
        {
            ReleaseFontData(mFaceData);
            mFaceData = nullptr;
            LogRelease(kLogError, "Font file %s has invalid TrueType data!", GetFileName().c_str());
            return kInitNotInitialized;
        }
    }
    if (!GrowAtlas())
    {
        return kInitNotInitialized;
    }
    LoadShader();
    return kInitOk;
}

GraphicsFont2::InitResult GraphicsFont2::InitializeFntx(const std::string& name, const uint8_t* bytes,
                                                        size_t size)
{
    // Styles a game kept from an earlier load, or from TrueType data the file held before, are
    // filled again where the file has their size and flags.
    SetStylesAside();
    const auto refuse = [&](const char* why)
    {
        LogRelease(kLogError, "Font file %s: %s", name.c_str(), why);
        SetStylesAside();
        return kInitNotInitialized;
    };
    if (size < kHeaderSize)
    {
        return refuse("shorter than its header");
    }
    if (std::memcmp(bytes, "FNTX", 4) != 0 || ReadLe32(bytes + 4) != kFntxVersion)
    {
        LogRelease(kLogError, "Font file %s has an invalid format!", name.c_str());
        return kInitNotInitialized;
    }
    const uint32_t width = ReadLe32(bytes + 8);
    const uint32_t height = ReadLe32(bytes + 12);
    const uint32_t format = ReadLe32(bytes + 16);
    const uint32_t styleCount = ReadLe32(bytes + 24);
    if (format < 1 || format > 6)
    {
        return refuse("unknown texture format");
    }
    // Every style takes at least its header, so the count is bounded before anything is made.
    if (styleCount > (size - kHeaderSize) / kStyleHeaderSize)
    {
        return refuse("more styles than the file holds");
    }
    uint64_t at = kHeaderSize;
    for (uint32_t index = 0; index < styleCount; ++index)
    {
        if (!Within(at, kStyleHeaderSize, size))
        {
            return refuse("a style header runs past the end");
        }
        const uint8_t* header = bytes + at;
        const uint64_t glyphCount = ReadLe32(header + 16);
        const uint64_t kerningCount = ReadLe32(header + 20);
        at += kStyleHeaderSize;
        if (!Within(at, glyphCount * sizeof(FNTMetric), size) ||
            !Within(at + glyphCount * sizeof(FNTMetric), kerningCount * kKerningRecordSize, size))
        {
            return refuse("a style's records run past the end");
        }
        Style* style = TakeStyle(ReadLe32(header), ReadLe32(header + 4));
        style->size = ReadLe32(header);
        style->flags = ReadLe32(header + 4);
        style->ascent = ReadLe32(header + 8);
        style->lineHeight = ReadLe32(header + 12);
        style->defaultCharacter = ReadLe16(header + 24);
        mStyles.push_back(style);
        style->glyphs.reserve(size_t(glyphCount));
        for (uint64_t glyph = 0; glyph < glyphCount; ++glyph, at += sizeof(FNTMetric))
        {
            auto* metric = new FNTMetric;
            std::memcpy(metric, bytes + at, sizeof(FNTMetric));
            style->glyphs.push_back(metric);
            style->glyphMap.emplace(metric->character, metric);
        }
        for (uint64_t pair = 0; pair < kerningCount; ++pair, at += kKerningRecordSize)
        {
            style->kerning[ReadLe32(bytes + at)] = int32_t(ReadLe32(bytes + at + 4));
        }
        mStyleMap.emplace(StyleKey(style->size, style->flags), style);
    }

    const uint8_t* texture = bytes + at;
    const uint64_t textureSize = size - at;
    RenderDevice* device = mGraphics->GetRenderDevice();
    if (format == 1 || format == 6)
    {
        const uint64_t needed = uint64_t(width) * height * (format == 1 ? 4 : 1);
        if (textureSize < needed)
        {
            return refuse("the texture data is shorter than its size");
        }
        mTexture = device->CreateTexture(
            width, height, format == 1 ? kRenderFormatColor32 : RenderTextureFormat(3), texture, 0);
    }
    else
    {
        const unsigned kind = format <= 3 ? 0 : format - 3;
        mTexture = device->CreateCompressedTexture(kind, width, height, texture, unsigned(textureSize));
    }
    LoadShader();
    return kInitOk;
}

void GraphicsFont2::Destroy()
{
    // The styles outlive the data, set aside empty: a game keeps the Style* it was given through
    // an eviction, and the font loads again on its next use. A TrueType style is taken back and
    // opened again as it is asked for, a file's style filled again by the file.
    mPacker = AtlasPacker();
    SetStylesAside();
    mAtlasSize = 0;
    if (mGraphics == nullptr)
    {
        return;
    }
    if (mShader != nullptr)
    {
        mGraphics->UnloadShader2(mShader);
        mShader = nullptr;
    }
    if (mTexture != nullptr && mGraphics->GetRenderDevice() != nullptr)
    {
        mGraphics->GetRenderDevice()->DestroyTexture(&mTexture);
    }
    mTexture = nullptr;
    mGraphics = nullptr;
}

unsigned GraphicsFont2::GetSystemMemoryUsage() const
{
    return unsigned(sizeof(*this)) + (mTexture != nullptr ? mTexture->GetSystemMemoryUsage() : 0);
}

unsigned GraphicsFont2::GetVideoMemoryUsage() const
{
    return mTexture != nullptr ? mTexture->GetVideoMemoryUsage() : 0;
}

GraphicsFont2::Style* GraphicsFont2::GetStyle(uint32_t size, uint32_t flags)
{
    EnsureAvailable();
    const uint64_t key = StyleKey(size, flags);
    const auto found = mStyleMap.find(key);
    Style* asked = found != mStyleMap.end() ? found->second : nullptr;
    if (IsTrueType())
    {
        // The style asked for is in use before the frame's sweep: it keeps what it holds.
        if (asked != nullptr)
        {
            asked->lastUsedFrame = RenderFrame();
        }
        RetireUnusedStyles();
    }
    if (found != mStyleMap.end())
    {
        if (asked != nullptr)
        {
            ReopenStyle(asked);
        }
        return asked;
    }
    if (IsTrueType())
    {
        return MakeTrueTypeStyle(size, flags);
    }
    Style* chosen = nullptr;
    for (Style* style : mStyles)
    {
        if (style->flags == flags && style->size == size)
        {
            chosen = style;
            break;
        }
    }
    if (chosen == nullptr)
    {
        int64_t nearest = std::numeric_limits<int64_t>::max();
        for (Style* style : mStyles)
        {
            const int64_t distance = std::llabs(int64_t(style->size) - int64_t(size));
            if (distance < nearest)
            {
                nearest = distance;
                chosen = style;
            }
        }
    }
    mStyleMap.emplace(key, chosen);
    return chosen;
}

GraphicsFont2::Style* GraphicsFont2::MakeTrueTypeStyle(uint32_t size, uint32_t flags)
{
    Style* style = TakeStyle(size, flags);
    style->size = size;
    style->flags = flags;
    if (!OpenStyle(style))
    {
        mSetAsideStyles.push_back(style);
        return nullptr;
    }
    style->lastUsedFrame = RenderFrame();
    mStyleMap.emplace(StyleKey(size, flags), style);
    mStyles.push_back(style);
    if (style->lineHeight > kMaxGlyphSide)
    {
        // Lines taller than the largest glyph draw none of their glyphs, rather than the few small
        // enough: a title would lose some letters and keep others.
        RefuseStyle(style, Refusal::kTooTall);
    }
    return style;
}

bool GraphicsFont2::OpenStyle(Style* style)
{
    GlyphFontRequest request;
    // The system renderer takes at most 31 characters of a face name.
    request.faceName = mFaceName.substr(0, 31);
    request.height = int(std::min<uint32_t>(style->size, uint32_t(std::numeric_limits<int>::max())));
    request.weight = (style->flags & kFontStyleBold) != 0 ? 700 : 400;
    request.italic = (style->flags & kFontStyleItalic) != 0;
    request.underline = (style->flags & 4) != 0;
    request.strikeOut = (style->flags & 8) != 0;
    GlyphFont* font = CreateGlyphFont(mFaceData, request);
    if (font == nullptr)
    {
        return false;
    }
    const GlyphTextMetrics metrics = GetGlyphTextMetrics(font);
    const uint32_t needWidth = uint32_t(std::max(0, metrics.maxCharWidth)) + 4;
    const uint32_t needHeight = uint32_t(std::max(0, metrics.height));
    // Only the cell grows here: a face's metrics may ask for any size, and each glyph is drawn in
    // a scratch of its own box.
    mScratchWidth = std::max(mScratchWidth, needWidth);
    mScratchHeight = std::max(mScratchHeight, needHeight);
    const std::vector<GlyphKerningPair> pairs = GetGlyphKerningPairs(font);
    style->kerning.clear();
    style->kerning.reserve(pairs.size());
    for (const GlyphKerningPair& pair : pairs)
    {
        style->kerning[uint32_t(pair.first) << 16 | pair.second] = pair.amount;
    }
    style->ascent = uint32_t(std::max(0, metrics.ascent));
    style->lineHeight = needHeight;
    style->systemFont = font;
    return true;
}

void GraphicsFont2::ReopenStyle(Style* style)
{
    if (!IsTrueType() || style->systemFont != nullptr)
    {
        return;
    }
    // A style a game kept through an unload is the font's again, under its size and flags.
    const auto aside = std::find(mSetAsideStyles.begin(), mSetAsideStyles.end(), style);
    if (aside != mSetAsideStyles.end())
    {
        mSetAsideStyles.erase(aside);
        mStyles.push_back(style);
        mStyleMap.emplace(StyleKey(style->size, style->flags), style);
    }
    OpenStyle(style);
}

void GraphicsFont2::RefuseStyle(Style* style, Refusal why)
{
    std::unordered_set<const FNTMetric*> inked;
    AddInkedGlyphs(*style, inked);
    for (FNTMetric* metric : style->glyphs)
    {
        KeepAdvanceOnly(style->systemFont, metric->character, *metric);
    }
    mPacker.Remove(inked);
    style->refused = true;
    style->mayRetry = why == Refusal::kRoomHeld;
    style->triedFrame = RenderFrame();
    if (why == Refusal::kTooTall)
    {
        mRefusalLogs->Write(kLogError, "Font %s: size %u is taller than a glyph may be; it draws no glyphs",
                            GetFileName().c_str(), style->size);
    }
    else
    {
        mRefusalLogs->Write(kLogError, "Font %s: the glyph atlas is full; size %u draws no glyphs",
                            GetFileName().c_str(), style->size);
    }
}

bool GraphicsFont2::EvictUnusedGlyphs()
{
    const uint32_t frame = RenderFrame();
    Style* chosen = nullptr;
    for (Style* style : mStyles)
    {
        if (style->lastUsedFrame != frame && HoldsRoom(*style) &&
            (chosen == nullptr || GivesWayBefore(*style, *chosen, frame)))
        {
            chosen = style;
        }
    }
    if (chosen == nullptr)
    {
        return false;
    }
    std::unordered_set<const FNTMetric*> inked;
    AddInkedGlyphs(*chosen, inked);
    mPacker.Remove(inked);
    // The style stays; its glyphs are drawn again when next asked for.
    for (FNTMetric* metric : chosen->glyphs)
    {
        delete metric;
    }
    chosen->glyphs.clear();
    chosen->glyphMap.clear();
    return true;
}

bool GraphicsFont2::ClaimRoom(const Style* asking, uint32_t width, uint32_t height)
{
    const uint32_t side = mPacker.GetSize();
    const uint64_t cellWidth = uint64_t(width) + 1;
    const uint64_t cellHeight = uint64_t(height) + 1;
    if (side == 0 || cellWidth > side || cellHeight > side)
    {
        return false;
    }
    const uint32_t frame = RenderFrame();
    const std::vector<AtlasPacker::Cell>& cells = mPacker.GetCells();
    // Whether each cell's glyph is of a style out of use, and the cells by the squares of a
    // coarse grid they overlap (each square's run of cell indices), so a window looks at its
    // neighbours alone.
    std::vector<uint8_t> mayLeave(cells.size());
    const uint32_t squares = (side + kClaimGridSide - 1) / kClaimGridSide;
    const auto square = [](uint64_t at) { return uint32_t(at / kClaimGridSide); };
    std::vector<uint32_t> runEnds(size_t(squares) * squares + 1, 0);
    const auto eachSquare = [&](const AtlasPacker::Cell& cell, auto visit)
    {
        for (uint32_t row = square(cell.y); row <= square(uint64_t(cell.y) + cell.height - 1); ++row)
        {
            for (uint32_t column = square(cell.x); column <= square(uint64_t(cell.x) + cell.width - 1);
                 ++column)
            {
                visit(size_t(row) * squares + column);
            }
        }
    };
    for (size_t index = 0; index < cells.size(); ++index)
    {
        const Style* owner = cells[index].owner;
        mayLeave[index] =
            owner != nullptr && owner != asking && frame - owner->lastUsedFrame >= kStyleInUseFrames;
        eachSquare(cells[index], [&](size_t at) { ++runEnds[at + 1]; });
    }
    for (size_t at = 1; at < runEnds.size(); ++at)
    {
        runEnds[at] += runEnds[at - 1];
    }
    std::vector<uint32_t> bySquare(runEnds.back());
    std::vector<uint32_t> filled(runEnds.begin(), runEnds.end() - 1);
    for (uint32_t index = 0; index < cells.size(); ++index)
    {
        eachSquare(cells[index], [&](size_t at) { bySquare[filled[at]++] = index; });
    }

    // Windows the size of the glyph's cell at the corners of free rectangles and of the cells
    // that may leave; the one whose cells all may leave and take the fewest pixels is cleared.
    std::vector<std::pair<uint32_t, uint32_t>> corners;
    corners.reserve(mPacker.GetFreeRects().size() + cells.size());
    for (const AtlasPacker::FreeRect& rect : mPacker.GetFreeRects())
    {
        corners.emplace_back(rect.x, rect.y);
    }
    for (size_t index = 0; index < cells.size(); ++index)
    {
        if (mayLeave[index] != 0)
        {
            corners.emplace_back(cells[index].x, cells[index].y);
        }
    }
    std::vector<uint32_t> seen(cells.size(), UINT32_MAX);
    uint64_t bestCost = std::numeric_limits<uint64_t>::max();
    AtlasPacker::FreeRect best;
    for (uint32_t corner = 0; corner < corners.size() && bestCost > 0; ++corner)
    {
        const uint32_t x = uint32_t(std::min<uint64_t>(corners[corner].first, side - cellWidth));
        const uint32_t y = uint32_t(std::min<uint64_t>(corners[corner].second, side - cellHeight));
        const uint64_t right = x + cellWidth;
        const uint64_t bottom = y + cellHeight;
        uint64_t cost = 0;
        bool clear = true;
        for (uint32_t row = square(y); clear && row <= square(bottom - 1); ++row)
        {
            for (uint32_t column = square(x); clear && column <= square(right - 1); ++column)
            {
                const size_t at = size_t(row) * squares + column;
                for (uint32_t run = runEnds[at]; run < runEnds[at + 1]; ++run)
                {
                    const uint32_t index = bySquare[run];
                    const AtlasPacker::Cell& cell = cells[index];
                    if (seen[index] == corner || cell.x >= right || x >= uint64_t(cell.x) + cell.width ||
                        cell.y >= bottom || y >= uint64_t(cell.y) + cell.height)
                    {
                        continue;
                    }
                    seen[index] = corner;
                    cost += uint64_t(cell.width) * cell.height;
                    if (mayLeave[index] == 0 || cost >= bestCost)
                    {
                        clear = false;
                        break;
                    }
                }
            }
        }
        if (clear)
        {
            bestCost = cost;
            best = {x, y, uint32_t(cellWidth), uint32_t(cellHeight)};
        }
    }
    if (bestCost == std::numeric_limits<uint64_t>::max())
    {
        return false;
    }
    // The glyphs in the window leave their styles, to be drawn again when next asked for.
    std::unordered_set<const FNTMetric*> leaving;
    std::vector<std::pair<Style*, FNTMetric*>> owned;
    for (const AtlasPacker::Cell& cell : cells)
    {
        if (cell.x < uint64_t(best.x) + best.width && best.x < uint64_t(cell.x) + cell.width &&
            cell.y < uint64_t(best.y) + best.height && best.y < uint64_t(cell.y) + cell.height)
        {
            leaving.insert(cell.metric);
            owned.emplace_back(cell.owner, cell.metric);
        }
    }
    mPacker.Remove(leaving);
    mPacker.Claim(best);
    for (const auto& [owner, metric] : owned)
    {
        const auto mapped = owner->glyphMap.find(metric->character);
        if (mapped != owner->glyphMap.end() && mapped->second == metric)
        {
            owner->glyphMap.erase(mapped);
        }
        std::erase(owner->glyphs, metric);
        delete metric;
    }
    return true;
}

bool GraphicsFont2::MakeRoom(Style* style, const Room& room)
{
    const uint32_t frame = RenderFrame();
    const bool box = room.width > 0 && room.height > 0;
    const uint64_t wanted = box ? (uint64_t(room.width) + 1) * (uint64_t(room.height) + 1) : room.area;
    const auto fits = [&]
    { return box ? mPacker.HasRoom(room.width, room.height) : wanted <= mPacker.GetFreeArea(); };
    bool mayGrow = true;
    bool grown = false;
    bool laidOut = false;
    bool repacked = false;
    bool made = true;
    while (!fits())
    {
        if (mayGrow && GrowAtlas())
        {
            grown = true;
            continue;
        }
        mayGrow = false;
        if (box && ClaimRoom(style, room.width, room.height))
        {
            continue;
        }
        // Room given back lies where its glyphs lay: pieces that hold the room wanted together,
        // but no piece that holds it, are laid out whole before any other style's glyphs go.
        if (!laidOut && mPacker.GetFreeArea() >= wanted)
        {
            laidOut = true;
            mPacker.LayOutFree();
            continue;
        }
        if (EvictUnusedGlyphs())
        {
            // What it gave back may complete the pieces the room wanted lies in.
            laidOut = false;
            continue;
        }
        // Every style left holding room is drawn this frame. The one with the tallest lines gives
        // way, so body text keeps drawing beside a title; a style that would take the room of one
        // as tall as itself is the one refused.
        Style* yielding = style;
        bool othersHold = false;
        for (Style* held : mStyles)
        {
            if (held == style || !HoldsRoom(*held))
            {
                continue;
            }
            othersHold = true;
            if (held->lastUsedFrame == frame && held->lineHeight > yielding->lineHeight)
            {
                yielding = held;
            }
        }
        if (yielding == style && !repacked && !mRepacking && HoldsRoom(*style))
        {
            // Before the style gives way: the free room may lie in pieces between its own glyphs
            // that the whole would not leave; laid out again, tallest first, they may leave the
            // room wanted.
            repacked = true;
            RepackGlyphs(style);
            if (style->refused)
            {
                made = false;
                break;
            }
            continue;
        }
        // A style that does not fit the atlas alone would not fit it later either.
        RefuseStyle(yielding, yielding != style || othersHold ? Refusal::kRoomHeld : Refusal::kTooLarge);
        if (yielding == style)
        {
            made = false;
            break;
        }
    }
    // The squares each doubling adds are laid out whole again: glyphs pack closer in one large
    // rectangle than in several.
    if (grown)
    {
        mPacker.LayOutFree();
    }
    return made;
}

void GraphicsFont2::RepackGlyphs(Style* style)
{
    std::vector<FNTMetric*> placed;
    std::unordered_set<const FNTMetric*> inked;
    for (FNTMetric* metric : style->glyphs)
    {
        if (metric->width > 0)
        {
            placed.push_back(metric);
            inked.insert(metric);
        }
    }
    mPacker.Remove(inked);
    std::stable_sort(placed.begin(), placed.end(),
                     [](const FNTMetric* a, const FNTMetric* b) { return a->height > b->height; });
    mRepacking = true;
    for (FNTMetric* metric : placed)
    {
        if (style->refused)
        {
            break;
        }
        InkGlyph(style, *metric);
    }
    mRepacking = false;
}

void GraphicsFont2::MakeRoomForGlyphs(Style* style, std::vector<uint16_t>& characters)
{
    ReopenStyle(style);
    if (style->systemFont == nullptr || mScratchWidth == 0 || mScratchHeight == 0)
    {
        return;
    }
    const uint32_t frame = RenderFrame();
    style->lastUsedFrame = frame;
    const bool retry = style->refused;
    if (retry && (!style->mayRetry || style->triedFrame == frame))
    {
        return;
    }
    style->triedFrame = frame;
    if (retry)
    {
        for (const FNTMetric* metric : style->glyphs)
        {
            characters.push_back(metric->character);
        }
    }
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    const int cellWidth = int(std::min<uint32_t>(mScratchWidth, INT32_MAX));
    const int cellHeight = int(std::min<uint32_t>(mScratchHeight, INT32_MAX));
    uint64_t needed = 0;
    mGlyphHeights.clear();
    for (const uint16_t character : characters)
    {
        const CellBox cell = BoxInCell(style->systemFont, character, cellWidth, cellHeight);
        mGlyphHeights.emplace_back(cell.HasArea() ? cell.bottom - cell.top : 0, character);
        if (cell.HasArea())
        {
            needed += uint64_t(cell.right - cell.left + 1) * uint64_t(cell.bottom - cell.top + 1);
        }
    }
    // Placed tallest first, glyphs leave their free room in wide bands rather than in steps no
    // later, taller glyph fits: a banner the empty atlas holds could find no place for its
    // descender drawn last.
    std::stable_sort(mGlyphHeights.begin(), mGlyphHeights.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t index = 0; index < characters.size(); ++index)
    {
        characters[index] = mGlyphHeights[index].second;
    }
    const uint64_t largest = uint64_t(kMaxAtlasSize) * kMaxAtlasSize;
    if (retry)
    {
        // A style refused for the room others held asks again once styles drawn in neither this
        // frame nor the last hold room that would, with what is free, hold it: styles drawn every
        // frame keep their room whatever order a frame draws them in, and a style that found no
        // place in free room asks again only when more is freed.
        uint64_t idle = 0;
        for (const Style* other : mStyles)
        {
            if (frame - other->lastUsedFrame >= kStyleInUseFrames)
            {
                idle += HeldArea(*other);
            }
        }
        if (idle == 0 || needed > idle + mPacker.GetFreeArea() + largest - uint64_t(mAtlasSize) * mAtlasSize)
        {
            return;
        }
        style->refused = false;
    }
    if (needed == 0)
    {
        return;
    }
    if (HeldArea(*style) + needed > largest)
    {
        // The style's glyphs could not share even an empty atlas.
        RefuseStyle(style, Refusal::kTooLarge);
        return;
    }
    // Room that cannot hold the glyphs' pixels is made before any is drawn, and a style that would
    // be refused is refused before drawing glyphs only to give them back. A young atlas grows at
    // once to what the glyphs need.
    if (!MakeRoom(style, Room{0, 0, needed}))
    {
        return;
    }
    if (retry)
    {
        for (const uint16_t character : characters)
        {
            const auto found = style->glyphMap.find(character);
            if (found != style->glyphMap.end())
            {
                InkGlyph(style, *found->second);
            }
        }
    }
}

void GraphicsFont2::RetireStyles(const std::vector<Style*>& styles)
{
    if (styles.empty())
    {
        return;
    }
    std::unordered_set<const FNTMetric*> inked;
    for (const Style* style : styles)
    {
        AddInkedGlyphs(*style, inked);
    }
    mPacker.Remove(inked);
    for (Style* style : styles)
    {
        for (FNTMetric* metric : style->glyphs)
        {
            delete metric;
        }
        // Swapped out rather than cleared: the maps' buckets are given back too.
        std::vector<FNTMetric*>().swap(style->glyphs);
        std::unordered_map<uint16_t, FNTMetric*>().swap(style->glyphMap);
        std::unordered_map<uint32_t, int32_t>().swap(style->kerning);
        DestroyGlyphFont(style->systemFont);
        style->systemFont = nullptr;
        // A style refused for the room others held tries afresh; one too large or too tall stays
        // refused, as it would be again.
        if (style->refused && style->mayRetry)
        {
            style->refused = false;
            style->mayRetry = false;
        }
    }
}

void GraphicsFont2::RetireUnusedStyles()
{
    const uint32_t frame = RenderFrame();
    if (frame == mIdleSweepFrame)
    {
        return;
    }
    mIdleSweepFrame = frame;
    std::vector<Style*> retiring;
    std::vector<Style*> unused;
    uint64_t held = 0;
    for (Style* style : mStyles)
    {
        if (style->systemFont == nullptr)
        {
            continue;
        }
        const uint32_t idle = frame - style->lastUsedFrame;
        if (idle > kStyleIdleFrames)
        {
            retiring.push_back(style);
            continue;
        }
        held += StyleHeldBytes(*style);
        if (idle >= kStyleInUseFrames)
        {
            unused.push_back(style);
        }
    }
    if (held > kHeldStyleBytes)
    {
        std::sort(unused.begin(), unused.end(),
                  [frame](const Style* a, const Style* b) { return GivesWayBefore(*a, *b, frame); });
        for (Style* style : unused)
        {
            if (held <= kHeldStyleBytes)
            {
                break;
            }
            held -= StyleHeldBytes(*style);
            retiring.push_back(style);
        }
    }
    RetireStyles(retiring);
}

const GraphicsFont2::FNTMetric* GraphicsFont2::GetMetric(Style* style, uint16_t character)
{
    if (style == nullptr)
    {
        return nullptr;
    }
    // A style kept through an unload: the font loads again, filling it, before it is read.
    if (GetResourceLoader() != nullptr && GetLoadedState() != kLoaded)
    {
        EnsureAvailable();
    }
    if (IsTrueType())
    {
        // Glyphs asked for this render are held through it.
        style->lastUsedFrame = RenderFrame();
        ReopenStyle(style);
    }
    const auto found = style->glyphMap.find(character);
    if (found != style->glyphMap.end())
    {
        return found->second;
    }
    return IsTrueType() ? RenderGlyph(style, character) : nullptr;
}

void GraphicsFont2::RasteriseGlyph(GlyphFont* font, uint16_t character, int cellWidth, int cellHeight,
                                   GlyphScratch& scratch, FNTMetric& metric, int& inkX, int& inkY)
{
    metric = FNTMetric();
    metric.character = character;
    inkX = 0;
    inkY = 0;
    const CellBox cell = BoxInCell(font, character, cellWidth, cellHeight);
    const int64_t left = cell.left;
    const int64_t top = cell.top;

    int minX = -1;
    int minY = -1;
    int maxX = -1;
    int maxY = -1;
    if (cell.HasArea())
    {
        scratch.width = int(cell.right - left);
        scratch.height = int(cell.bottom - top);
        scratch.coverage.assign(size_t(scratch.width) * size_t(scratch.height), 0);
        DrawGlyphCoverage(font, character, kScratchPenX - int(left), -int(top), scratch.coverage.data(),
                          scratch.width, scratch.height);
        // Only rows with ink are searched for their ends, from each side.
        for (int y = 0; y < scratch.height; ++y)
        {
            const uint8_t* row = scratch.coverage.data() + size_t(y) * size_t(scratch.width);
            uint32_t inked = 0;
            for (int x = 0; x < scratch.width; ++x)
            {
                inked |= row[x];
            }
            if (inked == 0)
            {
                continue;
            }
            int first = 0;
            while (row[first] == 0)
            {
                ++first;
            }
            int last = scratch.width - 1;
            while (row[last] == 0)
            {
                --last;
            }
            minX = minX < 0 ? first : std::min(minX, first);
            maxX = std::max(maxX, last);
            minY = minY < 0 ? y : minY;
            maxY = y;
        }
    }
    if (cell.tooLarge)
    {
        KeepAdvanceOnly(font, character, metric);
        return;
    }
    GlyphAbcWidths abc;
    GetGlyphAbcWidths(font, character, abc);
    if (maxX < 0)
    {
        metric.leftOffset = ClampOffset(abc.a);
        metric.rightOffset = ClampOffset(int64_t(abc.b) + abc.c);
        return;
    }
    inkX = minX;
    inkY = minY;
    const int64_t cellMinX = left + minX;
    const int64_t cellMaxX = left + maxX;
    metric.width = uint16_t(maxX - minX + 1);
    metric.height = uint16_t(maxY - minY + 1);
    metric.topOffset = uint16_t(top + minY);
    metric.leftOffset = ClampOffset(cellMinX - kScratchPenX);
    const int64_t whole = int64_t(abc.a) + abc.b + abc.c;
    // The pen moves by the character's extent, which may differ from its A + B + C.
    metric.rightOffset = ClampOffset(whole - cellMaxX + 1 + (GetGlyphExtent(font, character) - whole));
}

GraphicsFont2::FNTMetric* GraphicsFont2::RenderGlyph(Style* style, uint16_t character)
{
    if (style->systemFont == nullptr || mScratchWidth == 0 || mScratchHeight == 0)
    {
        return nullptr;
    }
    style->lastUsedFrame = RenderFrame();
    auto* metric = new FNTMetric;
    metric->character = character;
    style->glyphMap.emplace(character, metric);
    style->glyphs.push_back(metric);
    InkGlyph(style, *metric);
    return metric;
}

void GraphicsFont2::InkGlyph(Style* style, FNTMetric& metric)
{
    const uint16_t character = metric.character;
    if (style->refused)
    {
        KeepAdvanceOnly(style->systemFont, character, metric);
        return;
    }
    const int cellWidth = int(std::min<uint32_t>(mScratchWidth, INT32_MAX));
    const int cellHeight = int(std::min<uint32_t>(mScratchHeight, INT32_MAX));
    // Once the atlas can grow no more, room for the glyph's box is made before it is drawn: a
    // glyph drawn only to find its style refused took seconds a text at large sizes. A refused
    // style has left every glyph of its own, this one too, with its advance alone.
    const CellBox cell = BoxInCell(style->systemFont, character, cellWidth, cellHeight);
    if (mAtlasSize >= kMaxAtlasSize && cell.HasArea() &&
        !MakeRoom(style, Room{uint32_t(cell.right - cell.left), uint32_t(cell.bottom - cell.top), 0}))
    {
        return;
    }
    int minX = 0;
    int minY = 0;
    RasteriseGlyph(style->systemFont, character, cellWidth, cellHeight, mScratch, metric, minX, minY);
    if (metric.width == 0)
    {
        return;
    }
    uint32_t x = 0;
    uint32_t y = 0;
    // A glyph may need more than one doubling of a young atlas.
    bool placed = mPacker.Place(&metric, metric.width, metric.height, x, y, style);
    while (!placed && GrowAtlas())
    {
        placed = mPacker.Place(&metric, metric.width, metric.height, x, y, style);
    }
    if (!placed && MakeRoom(style, Room{metric.width, metric.height, 0}))
    {
        placed = mPacker.Place(&metric, metric.width, metric.height, x, y, style);
    }
    if (!placed)
    {
        if (!style->refused)
        {
            RefuseStyle(style, Refusal::kTooLarge);
        }
        return;
    }
    const float side = float(mAtlasSize);
    metric.leftU = float(x) / side;
    metric.topV = float(y) / side;
    metric.rightU = float(x + metric.width) / side;
    metric.bottomV = float(y + metric.height) / side;
    if (mTexture != nullptr)
    {
        // Every byte of an atlas pixel holds the glyph's coverage. The ring of pixels around the
        // glyph is written clear too: a filtered glyph's edge samples it, and it may hold ink of a
        // glyph taken out of the atlas.
        const uint32_t left = x - 1;
        const uint32_t top = y - 1;
        const uint32_t width = std::min(x + metric.width + 1, mAtlasSize) - left;
        const uint32_t height = std::min(y + metric.height + 1, mAtlasSize) - top;
        mAtlasRows.assign(size_t(width) * height, 0u);
        for (uint32_t row = 0; row < metric.height; ++row)
        {
            const uint8_t* from =
                mScratch.coverage.data() + size_t(minY + int(row)) * size_t(mScratch.width) + size_t(minX);
            uint32_t* to = mAtlasRows.data() + size_t(row + 1) * width + 1;
            for (uint32_t column = 0; column < metric.width; ++column)
            {
                to[column] = uint32_t(from[column]) * 0x01010101u;
            }
        }
        mTexture->Update(mAtlasRows.data(), int(left), int(top), int(width), int(height), int(width) * 4);
    }
}

uint32_t GraphicsFont2::RenderFrame() const
{
    const GraphicsEngine* graphics = mGraphics != nullptr ? mGraphics : GetEngineGraphics();
    return graphics != nullptr ? graphics->GetRenderCount() : 0;
}

bool GraphicsFont2::GrowAtlas()
{
    if (mAtlasSize >= kMaxAtlasSize || mGraphics == nullptr || mGraphics->GetRenderDevice() == nullptr)
    {
        return false;
    }
    const uint32_t side = mAtlasSize == 0 ? kFirstAtlasSize : mAtlasSize * 2;
    RenderDevice* device = mGraphics->GetRenderDevice();
    RenderTexture* texture =
        device->CreateTexture(side, side, kRenderFormatColor32, nullptr, kWritableTextureFlags);
    if (texture == nullptr)
    {
        return false;
    }
    if (mTexture != nullptr)
    {
        texture->CopyFrom(*mTexture, 0, 0);
        device->DestroyTexture(&mTexture);
    }
    mTexture = texture;
    mAtlasSize = side;
    mPacker.Grow(side);
    return true;
}

int GraphicsFont2::GetKerningAmount(const Style* style, uint16_t first, uint16_t second) const
{
    if (style == nullptr)
    {
        return 0;
    }
    // As GetMetric: a kept style's pairs are not read while the font loads again.
    if (GetResourceLoader() != nullptr && GetLoadedState() != kLoaded)
    {
        EnsureAvailable();
    }
    const auto found = style->kerning.find(uint32_t(first) << 16 | second);
    return found != style->kerning.end() ? found->second : 0;
}

uint32_t GraphicsFont2::GetLineHeight(uint32_t size, uint32_t flags)
{
    const Style* style = GetStyle(size, flags);
    if (style == nullptr || style->size == 0)
    {
        return 0;
    }
    // A file's line height is outside data: the scaled value is held to what the answer can say.
    const double height = double(size) / double(style->size) * double(style->lineHeight);
    return height > 0.0 ? uint32_t(std::min(height, double(UINT32_MAX))) : 0;
}

} // namespace GAME
