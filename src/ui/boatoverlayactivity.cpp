/*
 * Draws a map that flips between two pictures while a ship slides across it. Update adds to a
 * single millisecond counter, and Render works out both the map frame and the ship's position from
 * it. Each object holds its own texture references: the constructors take them, and the destructor
 * and assignment give them back.
 */
#include "ui/boatoverlayactivity.h"

#include "render/graphicstexture.h"
#include "render/renderdevice.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "ui/texturereference.h"

namespace GAME
{

namespace
{

// Width and height of the texture's current frame; zero without one.
Vec2 FrameSize(const GraphicsTexture* texture)
{
    const RenderTexture* frame = texture != nullptr ? texture->GetTexture() : nullptr;
    return frame != nullptr ? Vec2(float(frame->GetWidth()), float(frame->GetHeight())) : Vec2(0.0f, 0.0f);
}

void DrawPicture(GraphicsCanvas& canvas, const GraphicsTexture* texture, const Vec2& topLeft,
                 const Vec2& size)
{
    // One size serves as both screen and source rectangle, so the picture is drawn unscaled. The
    // texture is not tested here: callers must rule out null.
    canvas.RenderShadedRect(Rect(topLeft.x, topLeft.y, size.x, size.y), Rect(0.0f, 0.0f, size.x, size.y),
                            texture->GetTexture(), canvas.GetTexturedShader(), kNormalStyle,
                            Color(1.0f, 1.0f, 1.0f, 1.0f), 0.0f);
}

} // namespace

BoatOverlayActivity::BoatOverlayActivity()
    : mMapFrameA(AcquireTexture("Sandbox/Orvane/BoatMap.tex")),
      mMapFrameB(AcquireTexture("Sandbox/Orvane/BoatMap2.tex")),
      mShip(AcquireTexture("Sandbox/Orvane/PirateShip.tex"))
{
}

BoatOverlayActivity::BoatOverlayActivity(const BoatOverlayActivity& other) : OverlayActivity(other)
{
    CopyFrom(other);
}

BoatOverlayActivity& BoatOverlayActivity::operator=(const BoatOverlayActivity& other)
{
    // Assigning to itself would release the textures before CopyFrom could take them again.
    if (this != &other)
    {
        OverlayActivity::operator=(other);
        ReleaseTextures();
        CopyFrom(other);
    }
    return *this;
}

BoatOverlayActivity::~BoatOverlayActivity()
{
    ReleaseTextures();
}

void BoatOverlayActivity::CopyFrom(const BoatOverlayActivity& other)
{
    mElapsed = other.mElapsed;
    mMapFrameA = AcquireTexture(other.mMapFrameA);
    mMapFrameB = AcquireTexture(other.mMapFrameB);
    mShip = AcquireTexture(other.mShip);
    mShipStart = other.mShipStart;
    mShipEnd = other.mShipEnd;
}

void BoatOverlayActivity::ReleaseTextures()
{
    ReleaseTexture(mMapFrameA);
    ReleaseTexture(mMapFrameB);
    ReleaseTexture(mShip);
}

void BoatOverlayActivity::Update(int ms)
{
    mElapsed += ms;
    if (mElapsed > kDuration)
    {
        mFinished = true;
    }
}

void BoatOverlayActivity::Render(GraphicsCanvas& canvas) const
{
    // Frame A's size serves both frames, so the map stays in place as it flips.
    const Vec2 mapSize = FrameSize(mMapFrameA);
    // Frame B first, then A, each for half a second.
    const GraphicsTexture* map = (mElapsed / 500) % 2 != 0 ? mMapFrameA : mMapFrameB;
    if (map != nullptr)
    {
        DrawPicture(canvas, map, Vec2(512.0f - mapSize.x / 2.0f, 384.0f - mapSize.y / 2.0f), mapSize);
    }
    if (mShip != nullptr)
    {
        // 0.0002 is 1 / 5000: at 2500 ms progress is 0.5, which puts the ship's top left corner at
        // (525, 387).
        const float progress = float(mElapsed) * 0.0002f;
        DrawPicture(canvas, mShip, mShipStart + (mShipEnd - mShipStart) * progress, FrameSize(mShip));
    }
}

} // namespace GAME
