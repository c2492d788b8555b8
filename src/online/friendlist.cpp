/*
 * Orders friends for the menu and looks after their textures: three presence icons held for the
 * list's lifetime, and the avatars, released through the render device when the list is cleared.
 */
#include "online/friendlist.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/graphicstexture.h"
#include "render/renderdevice.h"

namespace GAME
{

bool FriendInfoLess::operator()(const FriendInfo& a, const FriendInfo& b) const
{
    const bool aOffline = a.status == L"Offline";
    const bool bOffline = b.status == L"Offline";
    if (aOffline != bOffline)
    {
        // Exactly one of the two is offline here, so a goes first when b is that one.
        return bOffline;
    }
    return a.name < b.name;
}

FriendList::FriendList()
{
    // Without a graphics engine the icons stay null, which the destructor allows for.
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        mAwayIcon = graphics->LoadTexture(kAwayIcon);
        mOfflineIcon = graphics->LoadTexture(kOfflineIcon);
        mInGameIcon = graphics->LoadTexture(kInGameIcon);
    }
}

FriendList::~FriendList()
{
    // The derived part is already gone, so an override of Clear cannot run from here.
    FriendList::Clear();
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        for (GraphicsTexture* icon : {mAwayIcon, mOfflineIcon, mInGameIcon})
        {
            if (icon != nullptr)
            {
                graphics->UnloadTexture(icon);
            }
        }
    }
}

void FriendList::Clear()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    for (FriendInfo& info : mFriends)
    {
        if (info.avatar != nullptr && device != nullptr)
        {
            device->DestroyTexture(&info.avatar);
        }
    }
    mFriends.clear();
}

const FriendInfo& FriendList::GetFriendByIndex(unsigned index) const
{
    return index < mFriends.size() ? mFriends[index] : mEmpty;
}

} // namespace GAME
