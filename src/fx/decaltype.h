#pragma once
// The look of the flat decals a decal set draws: the quad's size, its texture and its shader, read
// from a record. Shared by record through DecalTypeMgr.
#include "objects/object.h"

namespace GAME
{

class GraphicsShader2;
class GraphicsTexture;

class DecalType : public Object
{
    GAME_RTTI_DECLARE(DecalType)

public:
    DecalType();
    ~DecalType() override;
    DecalType(const DecalType&) = delete;
    DecalType& operator=(const DecalType&) = delete;

    // Reads the size and the resources and queues both on the resource loader; the base keys are
    // not read.
    void Load(const LoadTable& table) override;

    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    const GraphicsTexture* GetTexture() const { return mTexture; }
    // May be null: the decal set then draws with its own.
    const GraphicsShader2* GetShader() const { return mShader; }

private:
    void ReleaseResources();

    float mWidth = 1.0f;
    float mHeight = 1.0f;
    const GraphicsTexture* mTexture = nullptr;
    const GraphicsShader2* mShader = nullptr;
};

} // namespace GAME
