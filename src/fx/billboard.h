#pragma once
// A camera-facing textured quad placed in the world. First version: its texture and offset; drawing comes
// with the effects subsystem.
#include "objects/entity.h"

#include <string>

namespace GAME
{

class Billboard : public Entity
{
    GAME_RTTI_DECLARE(Billboard)

public:
    // The texture drawn, by file name; the level's placeholder of a missing record sets it.
    void SetTexture(const std::string& file) { mTexture = file; }
    const std::string& GetTexture() const { return mTexture; }
    void SetOffsetFromOrigin(const Vec3& offset) { mOffsetFromOrigin = offset; }
    const Vec3& GetOffsetFromOrigin() const { return mOffsetFromOrigin; }

private:
    std::string mTexture;
    Vec3 mOffsetFromOrigin;
};

} // namespace GAME
