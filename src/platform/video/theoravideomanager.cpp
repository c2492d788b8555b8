/*
 * Owns the clips it creates and steps them on the caller's thread, until DestroyVideoClip or the
 * manager's destructor deletes them.
 */
#include "platform/video/theoravideomanager.h"

#include "platform/video/theoravideoclip.h"

#include <algorithm>

namespace GAME
{

TheoraVideoManager::~TheoraVideoManager()
{
    for (TheoraVideoClip* clip : mClips)
    {
        delete clip;
    }
}

TheoraVideoClip* TheoraVideoManager::CreateVideoClip(TheoraDataSource* source, int, int precachedFrames)
{
    TheoraVideoClip* clip = TheoraVideoClip::Create(source, mFactory, precachedFrames);
    if (clip != nullptr)
    {
        mClips.push_back(clip);
    }
    return clip;
}

void TheoraVideoManager::DestroyVideoClip(TheoraVideoClip* clip)
{
    auto found = std::find(mClips.begin(), mClips.end(), clip);
    // Null or a pointer not in the list is left alone, so only clips this manager still owns are
    // deleted.
    if (found != mClips.end())
    {
        mClips.erase(found);
        delete clip;
    }
}

void TheoraVideoManager::Update(float seconds)
{
    for (TheoraVideoClip* clip : mClips)
    {
        clip->Update(seconds);
    }
}

} // namespace GAME
