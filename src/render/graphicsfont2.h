#pragma once
// A font: any number of styles (one per pixel size and style flags), each with glyph metrics,
// kerning pairs, ascent and line height, all glyphs of all styles in one texture drawn with one
// shader. Made from an "FNTX" file of pre-rendered styles, or from TrueType/OpenType data whose
// glyphs are rasterised on first use into a growing atlas.
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "io/resource.h"
#include "ui/fontlayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace GAME
{

class GlyphFaceData;
class GlyphFont;
class GraphicsCanvas;
class GraphicsEngine;
class GraphicsShader2;
class RateLimitedLogs;
class RenderTexture;

// The family name of TrueType data: 0 when the data is not TrueType, else 1 TrueType, 2 OpenType,
// 3 a collection (its first font is read). faceName stays empty without a usable single-byte name.
// Reads only within the data.
int ParseFontNameTable(const void* data, size_t size, std::string& faceName);

class GraphicsFont2 : public Resource
{
public:
#pragma pack(push, 1)
    // One glyph; the same 28 bytes in an FNTX file and in memory.
    struct FNTMetric
    {
        uint16_t character = 0;
        // Pixels from the pen position to the glyph's left edge.
        int16_t leftOffset = 0;
        // Pixels from the glyph's right edge to the next pen position.
        int16_t rightOffset = 0;
        // 0 for a glyph without ink.
        uint16_t width = 0;
        uint16_t height = 0;
        // Pixels from the top of the line to the glyph's top edge.
        uint16_t topOffset = 0;
        float leftU = 0.0f;
        float topV = 0.0f;
        float rightU = 0.0f;
        float bottomV = 0.0f;

        int GetAdvance() const { return int(leftOffset) + int(width) + int(rightOffset); }
    };
#pragma pack(pop)
    static_assert(sizeof(FNTMetric) == 28, "glyph records are read straight from font files");

    struct Style
    {
        Style() = default;
        Style(const Style&) = delete;
        Style& operator=(const Style&) = delete;
        ~Style();

        std::vector<FNTMetric*> glyphs;
        std::unordered_map<uint16_t, FNTMetric*> glyphMap;
        // Key (first << 16) | second.
        std::unordered_map<uint32_t, int32_t> kerning;
        uint32_t size = 0;
        uint32_t flags = 0;
        uint32_t ascent = 0;
        uint32_t lineHeight = 0;
        // Stands in for characters the style lacks; 0 for TrueType styles.
        uint16_t defaultCharacter = 0;
        // The rasteriser's font of a TrueType style; null for FNTX styles, and for a TrueType style
        // that gave back what it held for a while (made again when it is next asked for).
        GlyphFont* systemFont = nullptr;
        // The render a TrueType style was last asked for in (GraphicsEngine::GetRenderCount).
        uint32_t lastUsedFrame = 0;
        // A TrueType style the atlas cannot hold draws none of its glyphs: each keeps its advance.
        bool refused = false;
        // Refused for the room other styles held: it asks again in a later render.
        bool mayRetry = false;
        // The render it was refused in or last asked again.
        uint32_t triedFrame = 0;
    };

    // Places glyph cells in the square atlas; cells keep a one-pixel gap.
    class AtlasPacker
    {
    public:
        struct FreeRect
        {
            uint32_t x = 0;
            uint32_t y = 0;
            uint32_t width = 0;
            uint32_t height = 0;
        };
        // A placed glyph's cell: its pixels and the one-pixel gap above and left of them.
        struct Cell
        {
            FNTMetric* metric = nullptr;
            // The style the glyph is of.
            Style* owner = nullptr;
            uint32_t x = 0;
            uint32_t y = 0;
            uint32_t width = 0;
            uint32_t height = 0;
        };

        // Adds free room around the old square and rescales every placed glyph's texture
        // coordinates so they keep pointing at the same pixels.
        void Grow(uint32_t size);
        // The pixel position of a width x height glyph of the style; false when no free rectangle
        // holds it.
        bool Place(FNTMetric* metric, uint32_t width, uint32_t height, uint32_t& x, uint32_t& y,
                   Style* owner = nullptr);
        // Whether a free rectangle holds a width x height glyph.
        bool HasRoom(uint32_t width, uint32_t height) const;
        // Takes the glyphs out of the atlas, their room free again where it lay, joined to the
        // free rectangles it completes.
        void Remove(const std::unordered_set<const FNTMetric*>& glyphs);
        // Makes the window, which no cell overlaps, one free rectangle: the free rectangles it
        // overlaps keep only their room outside it.
        void Claim(const FreeRect& window);
        // Lays the free room out anew around the placed cells, in rectangles as large as the cuts
        // around each cell leave.
        void LayOutFree();
        // The pixels of all free rectangles.
        uint64_t GetFreeArea() const;
        uint32_t GetSize() const { return mSize; }
        const std::vector<FreeRect>& GetFreeRects() const { return mFree; }
        const std::vector<Cell>& GetCells() const { return mPlaced; }

    private:
        void AddFree(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
        // Frees a cell's room, joined with the free rectangles beside it that it completes.
        void GiveBack(FreeRect rect);
        // Room given back and claimed leaves pieces: past this many free rectangles for each
        // placed cell (and kFreeRectsBeside more), the free room is laid out anew, so the list
        // stays as long as the atlas's cells make it.
        static constexpr size_t kFreeRectsPerCell = 4;
        static constexpr size_t kFreeRectsBeside = 256;
        void BoundFreeRects();
        // mFree without the rectangle's pixels, every rectangle kept apart from the others; cut
        // whichever way leaves the larger piece, or without `eitherWay` in bands across.
        void CutFree(const FreeRect& cut, bool eitherWay);

        uint32_t mSize = 0;
        std::vector<Cell> mPlaced;
        std::vector<FreeRect> mFree;
        // The free rectangles a cut is taken from.
        std::vector<FreeRect> mCutFrom;
    };

    // The side an atlas never grows past.
    static constexpr uint32_t kMaxAtlasSize = 4096;
    // The side a glyph keeps its ink up to: what a cell of the largest atlas holds beside its
    // one-pixel gap. A glyph is drawn in a byte a pixel, so its scratch takes at most 16 MB.
    static constexpr uint32_t kMaxGlyphSide = kMaxAtlasSize - 1;
    // Use is counted in renders (GraphicsEngine::GetRenderCount), however many engine updates run
    // between them. A TrueType style asked for within this many renders, the current one included,
    // is in use.
    static constexpr uint32_t kStyleInUseFrames = 2;
    // What the rasteriser fonts, kerning pairs and glyph records of a font's TrueType styles may
    // take: past it, as a render's text starts, styles not in use give theirs back, those left
    // unasked past kStyleStaleFrames first, then the largest sizes. Styles in use keep theirs
    // whatever they take.
    static constexpr uint64_t kHeldStyleBytes = uint64_t(8) << 20;
    // Renders a TrueType style may go unasked before it gives back its rasteriser font, kerning
    // pairs and glyphs, whatever they take.
    static constexpr uint32_t kStyleIdleFrames = 600;
    // Renders past which a style left unasked is no part of a cycle of sizes still drawn: such
    // styles give way before any other, those asked for longest ago first. A cycle drawing its
    // sizes again sooner keeps its sizes from giving way to the text it drew a while ago.
    static constexpr uint32_t kStyleStaleFrames = 120;

    GraphicsFont2(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsFont2() override;

    InitResult Initialize(const std::string& name, const void* data, int size) override;
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override;

    // The coverage one glyph is drawn in, a byte a pixel: as large as the glyph's own box within its
    // cell, at most kMaxGlyphSide each way.
    struct GlyphScratch
    {
        std::vector<uint8_t> coverage;
        int width = 0;
        int height = 0;
    };
    // Makes the character's metric as a TrueType style holds it, without texture coordinates, and
    // draws its ink's coverage into the scratch; inkX, inkY receive the top-left corner of the ink
    // there. The glyph's cell is cellWidth x cellHeight pixels with the pen kScratchPenX in from its
    // left and the line's top at its top; ink outside it is clipped. A glyph whose outline, within
    // the cell or not, passes kMaxGlyphSide keeps only its advance and is not drawn (as does every
    // glyph of a style whose lines are taller than that). Also what bakes faces into FNTX fonts.
    static void RasteriseGlyph(GlyphFont* font, uint16_t character, int cellWidth, int cellHeight,
                               GlyphScratch& scratch, FNTMetric& metric, int& inkX, int& inkY);
    // Columns of the glyph cell left of the pen, for ink that reaches left of it.
    static constexpr int kScratchPenX = 2;

    // The style of the size and flags: exact, made (TrueType) or the nearest size (FNTX, cached).
    // A style stays valid for the life of the font object, through unloads and evictions: its
    // glyphs and metrics come back as the font loads again. The glyphs of a TrueType style hold
    // through the render they were last asked for in; in a later render they may leave the atlas to
    // make room, or give back what they hold with the style's rasteriser font once the style is
    // out of use, all of it made again when next asked for.
    Style* GetStyle(uint32_t size, uint32_t flags);
    // The glyph of the character; a TrueType font renders it on first use, and a font that was
    // unloaded loads again first. Every glyph of a TrueType style has ink or none has: a style the
    // full atlas cannot hold beside the styles asked for this render keeps only its glyphs' advances.
    const FNTMetric* GetMetric(Style* style, uint16_t character);
    // The pair's amount; a font that was unloaded loads again first.
    int GetKerningAmount(const Style* style, uint16_t first, uint16_t second) const;
    // Pixels from one line to the next at this size; 0 without a style.
    uint32_t GetLineHeight(uint32_t size, uint32_t flags);
    RenderTexture* GetTexture() const
    {
        return mTexture;
    }
    GraphicsShader2* GetShader() const
    {
        return mShader;
    }
    // The device's pixel-centre offset; glyph quads are shifted by minus this on both axes.
    float GetPixelOffset() const
    {
        return mPixelOffset;
    }
    // The family name of TrueType data; empty for FNTX fonts.
    const std::string& GetFaceName() const
    {
        return mFaceName;
    }
    // Side of the glyph atlas; 0 for FNTX fonts.
    uint32_t GetAtlasSize() const
    {
        return mAtlasSize;
    }
    bool IsTrueType() const
    {
        return mAtlasSize != 0;
    }
    const std::vector<Style*>& GetStyles() const
    {
        return mStyles;
    }

    // Text layout and drawing. Wide text holds one character per element (characters past
    // 16 bits stand in as U+FFFD); narrow bytes are widened as signed characters, so 0x80..0xFF
    // become 0xFF80..0xFFFF. While the engine's character processing is on, inline codes change
    // colours ('^' + letter, "^-") and flags ("&B", "&I", "&S"); "^^" and "&&" draw one character.

    // Interprets one character with the one after it (0 at the end of the text); returns
    // TextCodeResult bits. flags and both colours are changed by the codes.
    static uint32_t ProcessCharacter(uint16_t character, uint16_t next, uint32_t& flags, Color& topColor,
                                     Color& bottomColor);
    // Width and height in pixels of the text at the size, with the layout's rule.
    void MeasureText(std::wstring_view text, uint32_t size, FontStyleFlag flags, uint32_t& width,
                     uint32_t& height, FontLayout layout);
    void MeasureText(std::string_view text, uint32_t size, FontStyleFlag flags, uint32_t& width,
                     uint32_t& height, FontLayout layout);
    // Draws the text with the top of its first line at (x, y) on the graphics engine's canvas;
    // each glyph's upper vertices take the top colour, its lower ones the bottom colour.
    void RenderText(std::wstring_view text, int x, int y, uint32_t size, const Color& topColor,
                    const Color& bottomColor, FontStyleFlag flags, FontLayout layout);
    void RenderText(std::string_view text, int x, int y, uint32_t size, const Color& topColor,
                    const Color& bottomColor, FontStyleFlag flags, FontLayout layout);

    // Draws on this canvas rather than the graphics engine's (an off-screen canvas, say); null
    // returns to the engine's. Not owned.
    void SetCanvas(GraphicsCanvas* canvas)
    {
        mCanvas = canvas;
    }

    // What one run measures; smallestTop is the highest scaled glyph top (layouts 1 and 2).
    struct RunExtent
    {
        uint32_t width = 0;
        uint32_t height = 0;
        int smallestTop = 0;
    };
    // One run of one style by the layout's rule; scale = requested size / style size.
    RunExtent MeasureRun(const uint16_t* run, size_t count, Style* style, float scale, FontLayout layout);
    // Renders every glyph of the run the style still lacks, so the atlas never grows while a
    // run's quads are emitted. Room the lacking glyphs need is made before any is placed.
    void PrepareGlyphs(const uint16_t* run, size_t count, Style* style);
    // Emits the run's glyph quads through the canvas's primitive drawer and moves the pen.
    void DrawGlyphRun(int& x, int& y, const uint16_t* run, size_t count, Style* style, float scale,
                      const Color& topColor, const Color& bottomColor);

private:
    static constexpr const char* kShaderName = "shaders/basictexture.ssh";

    void MeasureWidened(uint32_t size, FontStyleFlag flags, uint32_t& width, uint32_t& height,
                        FontLayout layout);
    void RenderWidened(int x, int y, uint32_t size, const Color& topColor, const Color& bottomColor,
                       FontStyleFlag flags, FontLayout layout);
    InitResult InitializeTrueType(const void* data, size_t size);
    InitResult InitializeFntx(const std::string& name, const uint8_t* data, size_t size);
    Style* MakeTrueTypeStyle(uint32_t size, uint32_t flags);
    FNTMetric* RenderGlyph(Style* style, uint16_t character);
    // Draws the glyph of the metric's character into the atlas and fills in the metric; a glyph the
    // style cannot have ink for keeps its advance alone.
    void InkGlyph(Style* style, FNTMetric& metric);
    bool GrowAtlas();
    // The room MakeRoom makes: one free rectangle for a glyph's box of width x height pixels, or
    // with no box free rectangles of `area` pixels together.
    struct Room
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t area = 0;
    };
    // Until the atlas has the room the style asks for: grows it, clears a window for the box of
    // glyphs of styles out of use (ClaimRoom), lays the free room out anew when it holds the room
    // only in pieces, takes out the glyphs of styles not asked for this render, lays the asking
    // style's own glyphs out again, then refuses the style with the tallest lines among this
    // render's that hold room (the asking one on a tie). False when the asking style was refused.
    bool MakeRoom(Style* style, const Room& room);
    // Makes one free rectangle for a width x height glyph's cell where only free room and glyphs
    // of styles out of use lie, the fewest of their pixels taken: those glyphs leave their styles
    // and the atlas, the rest of every style staying. Nothing else moves or is laid out again.
    // False when no such window is found.
    bool ClaimRoom(const Style* asking, uint32_t width, uint32_t height);
    // The side of the squares ClaimRoom finds the cells near a window by.
    static constexpr uint32_t kClaimGridSide = 128;
    // Takes the style's glyphs out of the atlas and places them again, drawn anew, tallest first.
    void RepackGlyphs(Style* style);
    // Takes out of the atlas the glyphs with ink of one style not asked for this render: the one
    // left unasked longest past kStyleStaleFrames, else of those out of use the one of the largest
    // size, else of those asked for in the last render the largest. A cycling animation draws its
    // sizes again in turn: giving back the oldest would give back exactly the size it draws next,
    // where the largest keeps the rest drawn from the atlas. False when no such style holds room.
    bool EvictUnusedGlyphs();
    // Before the glyphs of characters the style lacks are drawn (the list may repeat them; it is
    // left without repeats, tallest glyph first): room their boxes need is made while none is placed, so they
    // share room made whole rather than what is left between others, and a style that would be
    // refused is refused before drawing any. A style refused for the room others held asks again
    // here, in a later render, and its glyphs are drawn again.
    void MakeRoomForGlyphs(Style* style, std::vector<uint16_t>& characters);
    // Why a style draws no glyphs: the room other styles hold, glyphs the largest atlas cannot
    // hold together, or lines taller than a glyph may be.
    enum class Refusal
    {
        kRoomHeld,
        kTooLarge,
        kTooTall,
    };
    // The style draws none of its glyphs, each keeping its advance, and its room in the atlas is
    // free; one line says so, within the refusals' limit.
    void RefuseStyle(Style* style, Refusal why);
    // Makes the style's rasteriser font and reads its metrics and kerning pairs; false when the
    // rasteriser cannot make the font.
    bool OpenStyle(Style* style);
    // A TrueType style that gave back its rasteriser font gets it again, and one set aside by an
    // unload is the font's again.
    void ReopenStyle(Style* style);
    // The styles give back their rasteriser fonts, kerning pairs, glyphs and the glyphs' room in
    // the atlas; each stays valid, to be opened again when asked for.
    void RetireStyles(const std::vector<Style*>& styles);
    // Once a render, as its text starts: retires the styles unused for kStyleIdleFrames, then those
    // not in use in the order EvictUnusedGlyphs takes them, while the styles hold more than
    // kHeldStyleBytes.
    void RetireUnusedStyles();
    // The render the font's text is drawn for: the graphics engine's render count.
    uint32_t RenderFrame() const;
    void LoadShader();
    void FreeStyles();
    // The styles leave the font's list and map, giving back what they hold, and are kept aside
    // for the pointers a game holds.
    void SetStylesAside();
    // The style set aside with the size and flags, taken back; else a new one.
    Style* TakeStyle(uint32_t size, uint32_t flags);

    std::vector<Style*> mStyles;
    // Styles of earlier loads, empty: the Style* a game kept stays valid, and is the font's again
    // when the loaded data has its size and flags.
    std::vector<Style*> mSetAsideStyles;
    // Also caches failed and nearest-size look-ups: values may be null or shared.
    std::unordered_map<uint64_t, Style*> mStyleMap;
    GraphicsEngine* mGraphics = nullptr;
    RenderTexture* mTexture = nullptr;
    GraphicsShader2* mShader = nullptr;
    std::string mFaceName;
    uint32_t mAtlasSize = 0;
    // The glyph cell of the styles made so far: the largest maximum character width + 4 and line
    // height.
    uint32_t mScratchWidth = 0;
    uint32_t mScratchHeight = 0;
    GlyphScratch mScratch;
    // One glyph's ink as atlas pixels, on its way into the texture.
    std::vector<uint32_t> mAtlasRows;
    AtlasPacker mPacker;
    // While a style's glyphs are laid out again, making room lays out none.
    bool mRepacking = false;
    // The render the unused styles were last looked for in.
    uint32_t mIdleSweepFrame = 0;
    // Refusals of styles, each kind limited: a zoom through sizes refuses one a frame.
    std::unique_ptr<RateLimitedLogs> mRefusalLogs;
    // The registered TrueType data; released with the font.
    GlyphFaceData* mFaceData = nullptr;
    float mPixelOffset = 0.0f;
    GraphicsCanvas* mCanvas = nullptr;
    // The text being measured or drawn, as 16-bit characters, and the run being gathered.
    std::vector<uint16_t> mTextBuffer;
    std::vector<uint16_t> mRunBuffer;
    // The characters of a run whose glyphs its style lacks, and the glyphs of the run measured.
    std::vector<uint16_t> mLackingBuffer;
    // The height of each lacking glyph's box, with its character: the order they are placed in.
    std::vector<std::pair<int64_t, uint16_t>> mGlyphHeights;
    std::vector<const FNTMetric*> mGlyphBuffer;
};

} // namespace GAME
