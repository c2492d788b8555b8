#pragma once
// The boat journey: a map blinking between two frames every half second while a ship crosses it
// for five seconds. The layout is for a 1024 x 768 canvas.
#include "engine/math/vec2.h"
#include "ui/overlayactivity.h"

namespace GAME
{

class GraphicsTexture;

class BoatOverlayActivity : public OverlayActivity
{
public:
    static constexpr int kDuration = 5000;

    BoatOverlayActivity();
    // A copy takes its own references to the three textures.
    BoatOverlayActivity(const BoatOverlayActivity& other);
    BoatOverlayActivity& operator=(const BoatOverlayActivity& other);
    ~BoatOverlayActivity() override;

    // Finished once more than five seconds have passed.
    void Update(int ms) override;
    void Render(GraphicsCanvas& canvas) const override;

private:
    void CopyFrom(const BoatOverlayActivity& other);
    void ReleaseTextures();

    int mElapsed = 0;
    GraphicsTexture* mMapFrameA = nullptr;
    GraphicsTexture* mMapFrameB = nullptr;
    GraphicsTexture* mShip = nullptr;
    Vec2 mShipStart = Vec2(350.0f, 460.0f);
    Vec2 mShipEnd = Vec2(700.0f, 314.0f);
};

} // namespace GAME
