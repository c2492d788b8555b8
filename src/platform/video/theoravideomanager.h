#pragma once
// Our video playback layer: makes clips over data sources, gives each the audio interface its
// factory makes, and steps them from the owner's thread.
#include <string>
#include <vector>

namespace GAME
{

class TheoraAudioInterfaceFactory;
class TheoraDataSource;
class TheoraVideoClip;

class TheoraVideoManager
{
public:
    TheoraVideoManager() = default;
    // Destroys every clip left, waiting for their decoders.
    ~TheoraVideoManager();
    TheoraVideoManager(const TheoraVideoManager&) = delete;
    TheoraVideoManager& operator=(const TheoraVideoManager&) = delete;

    // A clip over the source, which it takes; null (logged) for a stream that is not a sane
    // Theora video. The output mode is always BGRA; `precachedFrames` 0 keeps the default.
    TheoraVideoClip* CreateVideoClip(TheoraDataSource* source, int outputMode = 0, int precachedFrames = 0);
    // Waits for the clip's decoder, then frees it.
    void DestroyVideoClip(TheoraVideoClip* clip);
    void SetAudioInterfaceFactory(TheoraAudioInterfaceFactory* factory) { mFactory = factory; }
    TheoraAudioInterfaceFactory* GetAudioInterfaceFactory() const { return mFactory; }
    int GetNumClips() const { return int(mClips.size()); }
    // Moves every clip's clock and hands out its sound.
    void Update(float seconds);

private:
    TheoraAudioInterfaceFactory* mFactory = nullptr;
    std::vector<TheoraVideoClip*> mClips;
};

} // namespace GAME
