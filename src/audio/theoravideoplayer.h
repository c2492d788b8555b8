#pragma once
// Plays Ogg Theora videos full screen: frames copied into two textures filled in turn, drawn
// letter-boxed; the sound goes to the sound manager's video stream, whose progress is the clock;
// subtitles come from a text file beside the video or the language's community pack.
#include "audio/videoplayer.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class RenderTexture;
class TheoraVideoClip;
class TheoraVideoManager;
class VideoAudioInterfaceFactory;
class VideoTimer;

class TheoraVideoPlayer : public VideoPlayer
{
public:
    struct Subtitle
    {
        float startTime = 0.0f;
        std::wstring text;
        float offset = 0.0f;
        float opacity = 0.0f;
    };
    // The clock waits until more than this many frames are decoded.
    static constexpr int kBufferedFrames = 15;
    static constexpr float kSubtitleSeconds = 5.0f;
    static constexpr int kSubtitleBottomMargin = 50;
    static constexpr int kReferenceScreenWidth = 1920;

    TheoraVideoPlayer();
    ~TheoraVideoPlayer() override;

    // Opens the video, stopped at its first frame with its subtitles read. A video that cannot
    // be opened changes nothing and answers false.
    bool Play(const std::string& path) override;
    // True while the clock is short of the clip's duration.
    bool IsPlaying() const override;
    // Destroys the clip and the textures and stops the video's sound.
    void Stop() override;
    void Pause(bool pause) override;
    // Moves the clock by what the sound played, copies a new frame and animates the subtitles.
    void Update(int ms) override;
    void Render() override;
    // The textures go; frames are skipped until the next Play.
    void PreDeviceReset() override;

    // The subtitle text file of a video: the last path component's extension replaced by
    // ".txt", or ".txt" appended when it has none.
    static std::string SubtitlePath(const std::string& videoPath);
    // Every "seconds=text" line of the text, in file order; lines without '=' are skipped.
    static void ParseSubtitles(const char* text, size_t length, std::vector<Subtitle>& out);
    // Copies a frame of `bpp`-byte pixels into texture rows of `pitch` bytes holding
    // `textureBpp`-byte pixels, never past a row.
    static void CopyFrame(const uint8_t* frame, int width, int height, int bpp, uint8_t* texture,
                          unsigned pitch, int textureBpp);

    const std::vector<Subtitle>& GetSubtitles() const { return mSubtitles; }
    const std::deque<Subtitle>& GetShownSubtitles() const { return mShown; }
    float GetPlayTime() const { return mPlayTime; }
    RenderTexture* GetTexture(int index) const { return mTextures[index]; }
    int GetTextureIndex() const { return mTextureIndex; }
    int GetLastFrameNumber() const { return mLastFrameNumber; }
    TheoraVideoClip* GetClip() const { return mClip; }

private:
    void DestroyTextures();
    void ReadSubtitles(const std::string& path);
    void CopyFrameToTexture();
    void AnimateSubtitles(float dt);

    std::unique_ptr<TheoraVideoManager> mManager;
    std::unique_ptr<VideoAudioInterfaceFactory> mAudioFactory;
    TheoraVideoClip* mClip = nullptr;
    RenderTexture* mTextures[2] = {};
    int mTextureIndex = 0;
    std::string mStyleName = "records/ui/styles/text/style_videosubtitle.dbr";
    std::vector<Subtitle> mSubtitles;
    float mPlayTime = 0.0f;
    std::deque<Subtitle> mShown;
    unsigned mNextSubtitle = 0;
    bool mStarting = false;
    int mLastFrameNumber = -1;
    std::unique_ptr<VideoTimer> mTimer;
};

} // namespace GAME
