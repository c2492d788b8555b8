#pragma once
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"
#include "render/graphicsalign.h"
#include "render/graphicsmtrenderer.h"
#include "render/renderdevice.h"
#include "ui/stylemanager.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace GAME
{

class BaseResourceManager;
class Camera;
class GraphicsFont2;
class GraphicsPrimitiveDrawer;
class GraphicsShader2;
class GraphicsTexture;
class RenderDevice;
class RenderDynamicIndexBuffer;
class RenderDynamicVertexBuffer;
class RenderIndexBuffer;
class RenderSurface;
class RenderTexture;
class RenderVertexDeclaration;
class Region;
struct Frustum;
struct Plane;
struct Viewport;

// The engine's front end over the render device for everything that is not the 3-D scene:
// rectangles, text and the clipping rectangle, the shared dynamic buffers every immediate drawer
// writes through, pooled render targets and scratch memory. While asked to, the canvas also keeps the
// requests it draws, in order, for one frame, so tests and tools can read overlays back.
class GraphicsCanvas
{
public:
    // Bytes of the shared dynamic vertex buffer, of the dynamic index buffer and of each scratch
    // block lent to primitive drawers.
    static constexpr unsigned int kDynamicBufferBytes = 1048576;
    static constexpr unsigned int kScratchBlockBytes = 1048576;
    // Quads the static quad index buffer covers, six 16-bit indices each.
    static constexpr unsigned int kQuadCount = 3000;
    // Bytes of one vertex of the canvas's own format: position, packed colour, one coordinate.
    static constexpr unsigned int kVertexBytes = 24;

    // One drawing request, with the clipping rectangle in force when it was made.
    struct DrawnItem
    {
        enum Kind
        {
            kRect,
            kText,
            kShadedRect,
            kGradient,
            kAmbientOcclusion,
            kGlow,
            kBloom,
            kEnhancement,
            kDepthOfField,
            kAntiAliasing,
            kDynamicRect,
        };
        Kind kind = kRect;
        Rect rect;
        Name style;
        Color color;
        Rect clip;
        // Text only: the pen position, box colour, font, size, centring and the text itself (wide
        // text as UTF-8); `color` is the top colour and `bottomColor` the bottom one.
        int x = 0;
        int y = 0;
        Color boxColor;
        std::string text;
        GraphicsFont2* font = nullptr;
        int size = 0;
        bool centred = false;
        FontStyleFlag flags = kFontStyleNone;
        FontLayout layout = kFontLayoutDefault;
        // Shaded rectangles only: the texture, the part of it drawn and the shader. Ambient
        // occlusion: the depth texture it reads.
        const RenderTexture* texture = nullptr;
        Rect source;
        GraphicsShader2* shader = nullptr;
        // Gradients and text: the bottom colour (the top one is `color`); gradients: whether it
        // overwrites alpha.
        Color bottomColor;
        bool overwrite = false;
        // Post effects, their arguments in order after any texture or surface: ambient
        // occlusion's near and far planes; the glow's strength and passes; the bloom's size and
        // three parameters; the six enhancement values; depth of field's near and far planes,
        // focus distance and sample distance. The glow's surface.
        float values[6] = {};
        RenderSurface* surface = nullptr;
    };

    // One coloured vertex of a primitive batch.
    struct PrimitiveVertex
    {
        Vec3 position;
        Color color;
    };
    // A batch of primitives (0 triangle list, 1 line list) drawn with a shader, the vertices in
    // the frame of the camera the primitive drawer was given.
    struct DrawnPrimitives
    {
        int type = 0;
        GraphicsShader2* shader = nullptr;
        mem::vector<PrimitiveVertex> vertices;
    };

    // Neither the device nor the surface is owned.
    GraphicsCanvas(RenderDevice* device, RenderSurface* primarySurface);
    virtual ~GraphicsCanvas();
    GraphicsCanvas(const GraphicsCanvas&) = delete;
    GraphicsCanvas& operator=(const GraphicsCanvas&) = delete;

    RenderDevice* GetRenderDevice() const { return mDevice; }
    RenderSurface* GetPrimarySurface() const { return mPrimarySurface; }
    RenderSurface* GetColorTarget() const { return mColorTarget; }
    RenderSurface* GetDepthTarget() const { return mDepthTarget; }
    // The primary, colour and depth target all become the surface; the device is not told.
    void SetPrimarySurface(RenderSurface* surface);
    // The surface, or the primary surface for null, becomes the colour and the depth target.
    void SetTargetSurface(RenderSurface* surface);
    // Record a colour target change the caller has already made on the device.
    void SetColorTarget(RenderSurface* surface) { mColorTarget = surface; }
    // The depth target on the device and in the canvas.
    void SetDepthTarget(RenderSurface* surface);
    // A surface for this frame: a free pooled one of the same size, formats and flag, else a new
    // one added to the pool. Every pooled surface is free again when the next frame begins, and
    // one not asked for in the last few frames is destroyed then. Null when the device cannot
    // make it.
    RenderSurface* CreateTemporaryTextureSurface(int width, int height, RenderTextureFormat color,
                                                 RenderTextureFormat depth, bool flag);

    // Render target index becomes the surface on the device; the colour target follows index 0.
    void SetRenderTarget(int index, RenderSurface* surface);
    // Makes the surface the colour and depth target, then clears it in the colour with depth 1.
    void ClearRenderSurface(RenderSurface* surface, const Color& color, unsigned int flags);
    // A render surface the caller owns (flag false), or one over an existing texture.
    RenderSurface* CreateTextureSurface(int width, int height, RenderTextureFormat color,
                                        RenderTextureFormat depth);
    RenderSurface* CreateTextureSurface(int width, int height, const RenderTexture* texture,
                                        RenderTextureFormat depth);
    void DestroySurface(RenderSurface** surface);

    // The device's frame: false when nothing is to be drawn this frame.
    bool BeginFrame();
    void EndFrame();
    void PresentSurface(RenderSurface* surface);
    // Thin forwards to the device.
    void SetViewport(const Viewport& viewport);
    const Viewport& GetViewport() const;
    void EnableWireframe(bool on);
    void SetClearColor(const Color& color);
    void Clear(unsigned int flags, float depth);
    // Clear colour opaque black.
    void SetDefaultState();
    void SetClippingPlane(int index, const Plane& plane);
    void ClearClippingPlane(int index);
    bool SupportsDepthRenderTargets() const;
    bool Supports16bitColorWithDepth() const;
    // Stored for callers that scale the interface; no canvas operation reads them.
    void SetResolutionAdjustment(float x, float y);
    float GetResolutionAdjustmentX() const { return mResolutionAdjustX; }
    float GetResolutionAdjustmentY() const { return mResolutionAdjustY; }
    // The device's pixel-centre offset, read once at construction; subtracted from 2-D positions.
    float GetPixelOffset() const { return mPixelOffset; }

    // Makes the missing shared buffers; false, making nothing, while the device is lost. True when
    // both dynamic buffers exist, whatever became of the quad index buffer.
    bool CreateDynamicBuffers();
    // Destroys the dynamic and quad buffers; always true.
    bool DestroyDynamicBuffers();
    // The shared buffers, made first when missing; null while the device is lost.
    RenderDynamicVertexBuffer* GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* GetDynamicIndexBuffer();
    // 16-bit indices b, b+3, b+2, b+2, b+1, b for quad q with b = 4q.
    RenderIndexBuffer* GetQuadIndexBuffer();
    // The declaration of the canvas's vertex format (kVertexBytes per vertex).
    RenderVertexDeclaration* GetVertexDeclaration() const { return mVertexDeclaration; }
    // The 4 x 4 random unit vectors of the ambient-occlusion pass; rebuilt with fresh vectors.
    void CreateRotationTexture();
    RenderTexture* GetRotationTexture() const { return mRotationTexture; }

    // Scratch blocks of kScratchBlockBytes lent to primitive drawers for their whole life; a lent
    // block is never lent again until it is given back. An index block holds the 32-bit sequence
    // 0, 1, 2, ... from the start.
    void* AcquireScratchVertices();
    uint32_t* AcquireScratchIndices();
    // Gives a lent block back; a block the canvas did not lend is left alone.
    void ReleaseScratchBlock(const void* block);
    // Frees every block of both pools, lent or not.
    void FreeScratchBlocks();

    // The canvas's own drawer of its 2-D shapes.
    GraphicsPrimitiveDrawer& GetPrimitiveDrawer() const { return *mPrimitiveDrawer; }

    // Queues the post-processing shaders on the engine's resource loader; the others load on
    // first use.
    void QueueShaderLoads();
    // Drops the surfaces the device is about to lose; PostDeviceReset takes the device's new size.
    bool PreDeviceReset();
    void PostDeviceReset();
    // The device's back-buffer size, asked on every call.
    int GetWidth() const;
    int GetHeight() const;
    // The logical size and origin the clipping rectangle is limited by and offset with.
    void SetResolution(int width, int height);
    void SetOffset(float x, float y);

    // Gives the rectangle to the device's scissor test and keeps it. With the offset applied, the
    // rectangle is first limited on the right and bottom to the canvas's size, then moved by the
    // canvas's origin.
    void SetClippingRect(const Rect& rect, bool applyOffset);
    const Rect& GetClippingRect() const { return mClippingRect; }
    // Back to the whole back buffer.
    void ClearClippingRect();

    // ---- Shapes ----
    // Rectangles and gradients are aligned to whole pixels (floor(v + 0.5)) after the canvas
    // offset, then moved by the pixel offset. Texel rectangles are in the texture's pixels.
    // A filled rectangle in the "normal" render style.
    void RenderRect(const Rect& rect, const Color& color);
    // Textured when the texture is given.
    void RenderRect(const Rect& rect, const Rect& uv, const RenderTexture* texture, const Color& color);
    // A filled rectangle in the named render style.
    void RenderStyledRect(const Rect& rect, const Name& style, const Color& color);
    void RenderStyledRect(const Rect& rect, const Rect& uv, const RenderTexture* texture, const Name& style,
                          const Color& color, float depth);
    // Left colour to right colour, always overwriting the target's alpha.
    void RenderHorizontalGradient(const Rect& rect, const Color& left, const Color& right);
    // Triangles (p0, p[i-1], p[i]); fewer than two points draw nothing.
    void RenderTriFan(const mem::vector<Vec2>& points, const Color& color);
    // What a clock hand from twelve o'clock has not yet swept after turning the fraction of a turn
    // clockwise: 0 covers the rectangle, 1 or more draws nothing.
    void RenderSquareRadialWipeEffect(const Rect& rect, const Vec2& offset, const Color& color,
                                      float fraction);
    // One alpha-blended line; the device's blend factors are restored afterwards.
    void RenderLine(const Vec2& from, const Vec2& to, const Color& color);
    // Outlines in a rotated top-down view around the screen point (a, b): world x runs along
    // (dz, dx) and world z along (-dx, dz) of the horizontal direction. The rectangle's centre is
    // (c, d) in that frame and (e, f) its half sizes; the circle's centre is (c, d).
    void RenderWireframeRect(float a, float b, float c, float d, float e, float f, const Color& color,
                             const Vec3& dir);
    void RenderCircle(float a, float b, float c, float d, float radius, const Color& color, const Vec3& dir);
    // Each plane of the frustum clipped by the others, drawn as lines: seen from above in the
    // rotated view, or projected on the two axes.
    void RenderFrustum(float a, float b, const Frustum& frustum, const Color& color, const Vec3& dir);
    void RenderFrustum3(float a, float b, const Frustum& frustum, const Color& color, const Vec3& yAxis,
                        const Vec3& xAxis);
    // ---- Text (graphicscanvastext.cpp) ----
    // Narrow strings are widened byte by byte as signed characters; wide strings go to the font as
    // they are. A null narrow text, a null font or a style the style manager cannot resolve draws
    // nothing. Pen positions are truncated toward zero.
    //
    // Text aligned in the rectangle: right puts its right edge on the rectangle's, centre its
    // middle on the rectangle's (half the text's size rounded down); any other value aligns the
    // near edges. A point is a rectangle of no size. The top colour shades the glyphs' upper
    // edges, the bottom colour their lower ones.
    void RenderText2d(const Rect& rect, const Color& top, const Color& bottom, const char* text,
                      GraphicsFont2* font, int size, GraphicsXAlign alignX, GraphicsYAlign alignY,
                      FontStyleFlag flags, FontLayout layout);
    void RenderText2d(const Rect& rect, const Color& top, const Color& bottom, const std::wstring& text,
                      GraphicsFont2* font, int size, GraphicsXAlign alignX, GraphicsYAlign alignY,
                      FontStyleFlag flags, FontLayout layout);
    void RenderText2d(const Rect& rect, const Color& color, const char* text, GraphicsFont2* font, int size,
                      GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags, FontLayout layout);
    void RenderText2d(const Rect& rect, const Color& color, const std::wstring& text, GraphicsFont2* font,
                      int size, GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags,
                      FontLayout layout);
    void RenderText2d(int x, int y, const Color& color, const char* text, GraphicsFont2* font, int size,
                      GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags, FontLayout layout);
    void RenderText2d(int x, int y, const Color& color, const std::wstring& text, GraphicsFont2* font,
                      int size, GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags,
                      FontLayout layout);
    void RenderText2d(int x, int y, const Color& top, const Color& bottom, const char* text,
                      GraphicsFont2* font, int size, GraphicsXAlign alignX, GraphicsYAlign alignY,
                      FontStyleFlag flags, FontLayout layout);
    void RenderText2d(int x, int y, const Color& top, const Color& bottom, const std::wstring& text,
                      GraphicsFont2* font, int size, GraphicsXAlign alignX, GraphicsYAlign alignY,
                      FontStyleFlag flags, FontLayout layout);
    // In a named style: its font, size and flags, its two colours with the caller's alpha.
    void RenderText2d(const Rect& rect, const char* text, const std::string& style, float alpha,
                      GraphicsXAlign alignX, GraphicsYAlign alignY, FontLayout layout);
    void RenderText2d(const Rect& rect, const std::wstring& text, const std::string& style, float alpha,
                      GraphicsXAlign alignX, GraphicsYAlign alignY, FontLayout layout);
    void RenderText2d(int x, int y, const char* text, const std::string& style, float alpha,
                      GraphicsXAlign alignX, GraphicsYAlign alignY, FontLayout layout);
    void RenderText2d(int x, int y, const std::wstring& text, const std::string& style, float alpha,
                      GraphicsXAlign alignX, GraphicsYAlign alignY, FontLayout layout);
    // The style's size times the scale, truncated.
    void RenderText2d(int x, int y, const std::wstring& text, const std::string& style, float alpha,
                      float scale, GraphicsXAlign alignX, GraphicsYAlign alignY, FontLayout layout);
    // Text over a box in the box colour with a 3-pixel margin, its top-left corner at (x, y) or
    // centred on it; a fully transparent box is skipped. A null text colour draws white. A wide
    // text's box is its size high whatever its measure, so boxes of one size line up.
    void RenderText2dBox(int x, int y, const Color& boxColor, const char* text, GraphicsFont2* font, int size,
                         bool centred, const Color* textColor, FontStyleFlag flags, FontLayout layout);
    void RenderText2dBox(int x, int y, const Color& boxColor, const std::wstring& text, GraphicsFont2* font,
                         int size, bool centred, const Color* textColor, FontStyleFlag flags,
                         FontLayout layout);
    // In a named style; a null text colour takes the style's first colour with the alpha.
    void RenderText2dBox(int x, int y, const Color& boxColor, const std::wstring& text,
                         const std::string& style, float alpha, bool centred, const Color* textColor);
    // Text in the colour without a visible box, in the style's font, size and flags.
    void RenderColoredText2d(int x, int y, const char* text, const std::string& style, const Color& color,
                             FontLayout layout);
    void RenderColoredText2d(int x, int y, const std::string& text, const std::string& style,
                             const Color& color, FontLayout layout);
    void RenderColoredText2d(int x, int y, const std::wstring& text, const std::string& style,
                             const Color& color, FontLayout layout);
    // Lines stacked one style size plus 2 pixels apart over one box as wide as the line with the
    // most characters; left-aligned from (x, y) or each centred in a box centred on it.
    void RenderText2dParagraph(int x, int y, const Color& textColor, const Color& boxColor,
                               const mem::vector<std::wstring>& lines, const std::string& style,
                               bool centred);
    // Text standing in the world: textured quads in the plane of right and up, centred on the
    // position, size x 0.009 world units high, without text codes or kerning. Vertices are in the
    // region's frame; nothing is drawn when the position is behind the camera.
    void RenderText3d(const Region* region, const Camera& camera, const Vec3& position, const Vec3& right,
                      const Vec3& up, const std::wstring& text, float size, const std::string& style,
                      const Color& color);
    // Narrow world text is not drawn.
    void RenderText3d(const Region* region, const Camera& camera, const Vec3& position, const Vec3& right,
                      const Vec3& up, const char* text, float size, const std::string& style,
                      const Color& color);

    // On a change, replaces the scene renderer by a new one in the deferred (true) or forward
    // mode, resets the device when anti-aliasing asks for more than one sample, and makes the
    // new renderer's targets with the graphics engine's shadow-map sizes. References to the old
    // renderer become invalid: callers fetch the renderer again.
    void SetDeferredRendering(bool deferred);
    bool IsDeferredRendering() const { return mDeferred; }
    bool GetDeferredRendering() const { return mDeferred; }
    // The scene renderer's target size becomes (width, height) and its targets are made again.
    void RecreateSceneRenderTargets(unsigned int width, unsigned int height);
    // Whether the scene renderer may use its worker threads.
    void SetMultithreaded(bool allowed);
    GraphicsMTRenderer& GetSceneRenderer() const { return *mSceneRenderer; }
    // The renderer as the game program fetches it each frame: its render mode and multithreaded
    // switch are set from the arguments first.
    GraphicsMTRenderer& GetSceneRenderer(bool deferred, bool multithreaded) const;

    // Keeps a batch of coloured primitives that a drawer without a device made, while requests are
    // kept; nothing is drawn.
    void RenderPrimitives(int type, GraphicsShader2* shader, const PrimitiveVertex* vertices,
                          unsigned int count);
    // A textured quad: the source rectangle of the texture (in its pixels) drawn over the
    // destination, tinted by the colour, in the render style.
    void RenderShadedRect(const Rect& destination, const Rect& source, const RenderTexture* texture,
                          GraphicsShader2* shader, const Name& style, const Color& color, float depth);
    // One textured quad through the dynamic buffers, drawn with whatever shader, style and
    // texture the caller has applied: the source rectangle (in texture coordinates) over the
    // destination, tinted by the colour, at the depth. Nothing is drawn while the device is lost.
    void DrawDynamicRect(const Rect& destination, const Rect& source, const Color& color, float depth);
    // The same over texture coordinates (0, 0)-(1, 1), the top edge in one colour and the bottom
    // edge in the other.
    void DrawDynamicRect(const Rect& destination, const Color& top, const Color& bottom, float depth);
    // A quad shading from the top colour at its top edge to the bottom colour at its bottom edge;
    // without blend the colours' alpha replaces the target's (style "overwrite").
    void RenderVerticalGradient(const Rect& rect, const Color& top, const Color& bottom, bool blend);
    // The shader of textured two-dimensional drawing; null until the canvas loads its shaders.
    GraphicsShader2* GetTexturedShader() const { return mTexturedShader; }
    // The shader of untextured two-dimensional drawing; null until the canvas loads its shaders.
    GraphicsShader2* GetUntexturedShader() const { return mShaders[kShaderPlain]; }
    // ---- Blur, glow and post-processing (graphicscanvasblur.cpp, graphicscanvaspost.cpp) ----
    // Every pass below draws full-screen quads through the canvas's post-processing shaders and
    // takes its intermediate surfaces from the per-frame pool. A missing shader or style leaves
    // the frame's pixels as they were; the viewport and targets are set back where a pass moved
    // them, except where a pass says otherwise.
    //
    // The surfaces BlurSurface, BlurFrameBuffer, BlurFrameBuffer2 and MaskFrameBuffer return are
    // pooled temporary surfaces: the caller uses them within the current frame and does not
    // destroy them. The next frame hands each out again, and once frames stop asking for its size
    // it goes back to the device: a surface kept past its frame is another's, or freed memory.
    //
    // A separable blur of the source into a surface of half its width and height, in the format:
    // eight taps at offsets spread apart, weighted to sum to the strength. Null for a null or
    // textureless source or when no surface can be had; the half-size surface undrawn when the
    // filter shader lacks its style. The surface is this frame's alone.
    RenderSurface* BlurSurface(RenderSurface* source, float strength, RenderTextureFormat format,
                               float spread);
    // One blur direction from the source into the destination, which becomes render target 0.
    void BlurPass(RenderSurface* source, RenderSurface* destination, const float weights[8],
                  const Vec2 offsets[8]);
    // Blurs what glows and lays it over the frame the way the glow shader blends.
    void ApplyGlow(RenderSurface* glow, float strength, float spread);
    // Bloom: the frame's parts brighter than the threshold, taken at half of width x height,
    // blurred and lightened back over the frame.
    void HotBlurFrameBuffer(unsigned int width, unsigned int height, float threshold, float blurStrength,
                            float saturation);
    // A blurred copy of the rectangle of the frame, at half of width x height; null when no
    // surface can be had. The plain form copies in 32-bit colour. The surface is this frame's
    // alone.
    RenderSurface* BlurFrameBuffer2(unsigned int width, unsigned int height, const Rect& rect,
                                    RenderTextureFormat format);
    RenderSurface* BlurFrameBuffer(unsigned int width, unsigned int height, const Rect& rect);
    // A plain copy of the whole viewport of the frame, whatever the arguments; null without a
    // target, the filter's "alphaMask" style or a surface. The surface is this frame's alone.
    RenderSurface* MaskFrameBuffer(unsigned int width, unsigned int height, const Rect& rect);

    // The frame through the gamma shader.
    void GammaCorrect();
    // The frame through the shader's "mono" style where the mask lets it, at the alpha.
    void ApplyAdjustment(GraphicsShader2* shader, const GraphicsTexture* mask, float alpha);
    // Contrast, brightness and saturation of the whole frame, tinted by the colour.
    void ApplyEnhancement(float contrast, float brightness, float saturation, float red, float green,
                          float blue);
    void ApplyFXAA();
    // Remaps the frame's colours for the colour-blind mode the "colorblind" option names (1 to 3);
    // any other value leaves the frame alone.
    void ApplyColorRemap();
    // Blurs the frame away from the focus distance, reading depth from the texture. Leaves the
    // viewport at the back-buffer size.
    void ApplyDepthOfField(const RenderTexture* depth, float zNear, float zFar, float dofDistance,
                           float dofRange);
    // Darkens the frame where the depth texture shows creases, with the engine's strength, scale
    // and blur. Leaves the viewport at the back-buffer size.
    void ApplySSAO(const RenderTexture* depth, float zNear, float zFar);
    // ---- end of blur, glow and post-processing ----

    // Whether the requests of the frame are kept for reading back; off by default, since a running
    // game reads nothing back. While on, BeginFrame forgets the previous frame's requests.
    void SetKeepDrawnItems(bool keep);
    bool IsKeepingDrawnItems() const { return mKeepDrawn; }
    // What was asked to be drawn, while kept, since the frame began or the last ClearDrawnItems.
    const mem::vector<DrawnItem>& GetDrawnItems() const { return mDrawn; }
    const mem::vector<DrawnPrimitives>& GetDrawnPrimitives() const { return mDrawnPrimitives; }
    void ClearDrawnItems()
    {
        mDrawn.clear();
        mDrawnPrimitives.clear();
    }

private:
    void ReleaseTemporarySurfaces();
    Rect AlignRect(const Rect& rect) const;
    // A plain rectangle in the style, drawn without keeping a request.
    void DrawStyledRect(const Rect& rect, const Name& style, const Color& color);
    // Narrow or wide text as the caller gave it, for the font's matching form.
    struct TextRef;
    // Text aligned in the rectangle by the font's measure in the layout.
    void RenderAlignedText(const Rect& rect, const Color& top, const Color& bottom, const TextRef& text,
                           GraphicsFont2* font, int size, GraphicsXAlign alignX, GraphicsYAlign alignY,
                           FontStyleFlag flags, FontLayout layout);
    // Text over its box; `boxHeight` replaces the measured height when not negative.
    void RenderBoxedText(int x, int y, const Color& boxColor, const TextRef& text, GraphicsFont2* font,
                         int size, int boxHeight, bool centred, const Color* textColor, FontStyleFlag flags,
                         FontLayout layout);
    // Keeps the request, while requests are kept, and hands the text to the font at the pen.
    void DrawFontText(GraphicsFont2* font, const TextRef& text, int x, int y, int size, const Color& top,
                      const Color& bottom, FontStyleFlag flags, FontLayout layout, const Color& boxColor,
                      bool centred);
    // The drawer in 2-D mode over the device's current viewport.
    void Begin2D(GraphicsPrimitiveDrawer& drawer, float depth) const;
    void RenderGradient(const Rect& rect, const Color& first, const Color& second, bool vertical,
                        const Name& style);
    template <typename Project>
    void RenderFrustumWith(const Frustum& frustum, const Color& color, Project project);

    // The shaders in the order the canvas loads them; the first six are the post effects.
    enum Shader
    {
        kShaderFilter,
        kShaderDownsample,
        kShaderDepthOfField,
        kShaderAmbientOcclusion,
        kShaderEnhance,
        kShaderGlow,
        kShaderColorBlind,
        kShaderGamma,
        kShaderAntiAliasing,
        kShaderTextured,
        kShaderPlain,
        kShaderCount,
    };
    static constexpr int kQueuedShaderCount = 6;

    // A new kept request of the kind with the clipping in force, for the caller to fill; null while
    // requests are not kept.
    DrawnItem* KeepRequest(DrawnItem::Kind kind);
    // Keeps a quad's request, for the caller to add what its kind carries; null while requests are
    // not kept.
    DrawnItem* RecordRect(DrawnItem::Kind kind, const Rect& destination, const Rect& source,
                          const Color& color);
    // Keeps a post effect's request with the shader that draws it, while requests are kept.
    void RecordPostEffect(DrawnItem::Kind kind, Shader shader, const RenderTexture* texture,
                          RenderSurface* surface, std::initializer_list<float> values);
    // Writes and draws one quad of four corners through the dynamic buffers.
    void DrawDynamicQuad(const Rect& destination, const Rect& source, const uint32_t colors[4], float depth);
    void DestroyRotationTexture();
    // True without a device too: nothing can be drawn or made.
    bool IsDeviceLost() const;
    // False while the device is lost; makes the buffers first when this one is missing.
    bool PrepareBuffer(const void* buffer);
    // Makes the scene renderer of the current mode on this canvas.
    void CreateSceneRenderer();

    // ---- Blur, glow and post-processing helpers ----
    // The shader's index of the style, the shader made available first; kNoStyle for a missing
    // shader or style.
    unsigned FindPostStyle(Shader shader, const Name& style) const;
    // One full-screen pass read from a copy of the frame (graphicscanvaspost.cpp).
    struct CopiedFramePass;
    // False, drawing nothing, when the frame could not be copied.
    bool ApplyCopiedFrame(const CopiedFramePass& pass);
    // ---- end of blur, glow and post-processing helpers ----

    struct ScratchBlock
    {
        void* block;
        bool lent;
    };
    // The first free block of the pool, else a new one; fill writes a new block's contents.
    static void* Lend(mem::vector<ScratchBlock>& pool, void (*fill)(void*));

    RenderDevice* mDevice;
    RenderSurface* mPrimarySurface;
    RenderSurface* mColorTarget;
    RenderSurface* mDepthTarget;
    GraphicsShader2* mShaders[kShaderCount] = {};
    // Where the shaders came from; the graphics engine deletes its managers after the canvas.
    BaseResourceManager* mShaderManager = nullptr;
    float mOffsetX = 0.0f;
    float mOffsetY = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    Rect mClippingRect;
    bool mKeepDrawn = false;
    mem::vector<DrawnItem> mDrawn;
    mem::vector<DrawnPrimitives> mDrawnPrimitives;
    std::unique_ptr<GraphicsMTRenderer> mSceneRenderer;
    struct TemporarySurface
    {
        RenderSurface* surface;
        int width;
        int height;
        RenderTextureFormat color;
        RenderTextureFormat depth;
        bool flag;
        bool inUse;
        // Frames begun since it was last handed out.
        int idleFrames;
    };
    mem::vector<TemporarySurface> mTemporarySurfaces;
    bool mDeferred = false;
    GraphicsShader2* mTexturedShader = nullptr;
    RenderTexture* mRotationTexture = nullptr;
    RenderDynamicVertexBuffer* mDynamicVertexBuffer = nullptr;
    RenderDynamicIndexBuffer* mDynamicIndexBuffer = nullptr;
    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    RenderIndexBuffer* mQuadIndexBuffer = nullptr;
    float mResolutionAdjustX = 1.0f;
    float mResolutionAdjustY = 1.0f;
    mem::vector<ScratchBlock> mScratchVertices;
    mem::vector<ScratchBlock> mScratchIndices;
    float mPixelOffset = 0.0f;
    std::unique_ptr<GraphicsPrimitiveDrawer> mPrimitiveDrawer;
};

} // namespace GAME
