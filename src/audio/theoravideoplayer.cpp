/*
 * Drives a video from opening to drawing. Play opens the clip, sizes two textures for it and loads
 * its subtitles. Each Update then advances the clock by the time the sound stream reports, copies
 * a new frame into the other texture and moves due subtitles into the shown list. Render only
 * draws what Update left behind: the texture not written last, then the shown subtitle. The play
 * time is shared by the clip's timer and the subtitles, so picture and text both follow the sound.
 */
#include "audio/theoravideoplayer.h"

#include "audio/soundmanager.h"
#include "audio/videoaudiointerface.h"
#include "engine/core/log.h"
#include "engine/core/widetext.h"
#include "engine/engine.h"
#include "io/basictextparser.h"
#include "io/localizationmanager.h"
#include "io/ziparchive.h"
#include "platform/video/theoradatasource.h"
#include "platform/video/theoravideoclip.h"
#include "platform/video/theoravideomanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace GAME
{

// A subtitle file: lines "seconds=text" (UTF-8), read with the engine's text parser, so "//"
// comments and '#' directives work as in every text file. Files and pack entries larger than
// kMaxSubtitleBytes are refused; lines beyond kMaxSubtitles are dropped.
namespace
{

constexpr size_t kMaxSubtitleBytes = 1u << 20;
constexpr size_t kMaxSubtitles = 10000;
// Pixels per second a line moves up to its place; opacity per second a line fades in or out.
constexpr float kSubtitleSlide = 100.0f;
// At 2 per second a line goes from invisible to opaque in half a second.
constexpr float kSubtitleFade = 2.0f;
constexpr RenderTextureFormat kFrameTextureKind = 1;
constexpr int kFrameTextureBpp = 4;
constexpr FontLayout kSubtitleLayout = FontLayout(2);

// The whole file, or empty when it is missing or too large (logged).
std::string ReadWholeFile(const std::string& path)
{
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    // A missing file gives an empty result without a log entry; only an oversized one is logged.
    if (file == nullptr)
    {
        return bytes;
    }
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    {
        // Tested before appending, so the string never exceeds the limit; a file of exactly
        // 1048576 bytes still passes. Clearing it makes an oversized file count as no subtitles
        // instead of a truncated set.
        if (bytes.size() + read > kMaxSubtitleBytes)
        {
            LogRelease(kLogError, "Video subtitles '%s' are larger than %zu bytes; ignored", path.c_str(),
                       kMaxSubtitleBytes);
            bytes.clear();
            break;
        }
        bytes.append(buffer, read);
    }
    std::fclose(file);
    return bytes;
}

} // namespace

TheoraVideoPlayer::TheoraVideoPlayer()
    : mManager(std::make_unique<TheoraVideoManager>()),
      mAudioFactory(std::make_unique<VideoAudioInterfaceFactory>()), mTimer(std::make_unique<VideoTimer>())
{
    // The manager is handed a plain pointer, so the factory must outlive it; the destructor sees
    // to that.
    mManager->SetAudioInterfaceFactory(mAudioFactory.get());
}

// Members are destroyed in reverse order of declaration, which would take the clock and the
// factory before the manager. The explicit reset turns that order round.
TheoraVideoPlayer::~TheoraVideoPlayer()
{
    // The manager takes the clip and waits for its decoder before the factory and clock go.
    mManager.reset();
    mClip = nullptr;
    DestroyTextures();
}

std::string TheoraVideoPlayer::SubtitlePath(const std::string& videoPath)
{
    const size_t slash = videoPath.find_last_of('/');
    const size_t dot = videoPath.find_last_of('.');
    // A dot before the last slash belongs to a directory: "old.videos/intro" becomes
    // "old.videos/intro.txt", while "videos/intro.ogv" becomes "videos/intro.txt".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    {
        return videoPath + ".txt";
    }
    return videoPath.substr(0, dot) + ".txt";
}

// Appends to the list without clearing it, and entries already there count towards the limit.
void TheoraVideoPlayer::ParseSubtitles(const char* text, size_t length, std::vector<Subtitle>& out)
{
    if (text == nullptr || length == 0 || length > kMaxSubtitleBytes)
    {
        return;
    }
    BasicTextParser<char> parser(text, uint32_t(length));
    while (!parser.IsAtEnd() && out.size() < kMaxSubtitles)
    {
        const std::string line = parser.GetLine();
        // Only the first '=' separates: "12.5=a=b" gives time 12.5 and text "a=b". Where no number
        // can be read before it, atof answers 0 and the line is due at once.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
        {
            continue;
        }
        Subtitle subtitle;
        subtitle.startTime = float(std::atof(line.substr(0, equals).c_str()));
        subtitle.text = Utf8ToWide(std::string_view(line).substr(equals + 1));
        out.push_back(std::move(subtitle));
    }
}

// The file beside the video is read first and serves as the fallback. A usable entry in the
// community pack replaces the whole text; the two are not merged.
void TheoraVideoPlayer::ReadSubtitles(const std::string& path)
{
    const std::string subtitlePath = SubtitlePath(path);
    std::string text = ReadWholeFile(subtitlePath);
    const std::string& pack = LocalizationManager::Instance().GetCommunityLocalizationFile();
    if (!pack.empty())
    {
        const size_t slash = subtitlePath.find_last_of('/');
        const std::string entryName =
            slash != std::string::npos ? subtitlePath.substr(slash + 1) : std::string();
        ZipArchive zip;
        if (!entryName.empty() && zip.Open(pack, true))
        {
            const ZipArchive::Entry* entry = zip.FindEntry(entryName);
            // The declared size is checked before the buffer is allocated, so a huge entry costs
            // no memory. An empty, oversized or unreadable entry leaves the text from the file in
            // place.
            if (entry != nullptr && entry->mUncompressedSize != 0 &&
                entry->mUncompressedSize <= kMaxSubtitleBytes)
            {
                std::string localized(entry->mUncompressedSize, '\0');
                const unsigned read = zip.ReadFile(entryName, localized.data(), unsigned(localized.size()));
                if (read != 0)
                {
                    // Cut to the bytes really read, so no trailing zeros reach the parser.
                    localized.resize(read);
                    text = std::move(localized);
                }
            }
            zip.Close();
        }
    }
    ParseSubtitles(text.data(), text.size(), mSubtitles);
}

// Both slots are null afterwards, with or without a render device. Play takes that as the sign to
// create the textures again.
void TheoraVideoPlayer::DestroyTextures()
{
    RenderDevice* device = GetEngineRenderDevice();
    for (RenderTexture*& texture : mTextures)
    {
        if (texture != nullptr && device != nullptr)
        {
            device->DestroyTexture(&texture);
        }
        texture = nullptr;
    }
}

bool TheoraVideoPlayer::Play(const std::string& path)
{
    // Opened before the old clip is touched, since a failed open must leave the current video as
    // it was.
    TheoraVideoClip* clip = mManager->CreateVideoClip(new TheoraFileDataSource(path), 0, 0);
    if (clip == nullptr)
    {
        return false;
    }
    if (mClip != nullptr)
    {
        // The clip played before would go on decoding into the video stream.
        mClip->Stop();
        mManager->DestroyVideoClip(mClip);
        if (SoundManager* sounds = GetEngineSoundManager())
        {
            sounds->StopExternalStream(SoundManager::kExtStreamVideo);
        }
    }
    mClip = clip;
    mClip->SetTimer(mTimer.get());
    // With an alpha channel only half the clip's width is picture: 1024 pixels give a texture 512
    // wide.
    const int width = mClip->HasAlphaChannel() ? mClip->GetWidth() / 2 : mClip->GetWidth();
    const int height = mClip->GetHeight();
    // Textures are reused only when both exist and both match the new size; otherwise the pair is
    // replaced, so the two never differ in size.
    const bool kept = mTextures[0] != nullptr && mTextures[1] != nullptr &&
                      mTextures[0]->GetWidth() == width && mTextures[0]->GetHeight() == height &&
                      mTextures[1]->GetWidth() == width && mTextures[1]->GetHeight() == height;
    if (!kept)
    {
        DestroyTextures();
        if (RenderDevice* device = GetEngineRenderDevice())
        {
            for (RenderTexture*& texture : mTextures)
            {
                texture =
                    device->CreateTexture(unsigned(width), unsigned(height), kFrameTextureKind, nullptr, 1);
            }
        }
        mTextureIndex = 0;
    }
    mClip->Stop();
    // Cleared first because parsing appends; otherwise the previous video's lines would stay in
    // the list.
    mSubtitles.clear();
    ReadSubtitles(path);
    mPlayTime = 0.0f;
    mShown.clear();
    mNextSubtitle = 0;
    // Update starts the clock once enough frames are decoded. The frame number of -1 makes the
    // first frame count as new, even when the last video ended on the same number.
    mStarting = true;
    mLastFrameNumber = -1;
    return true;
}

// Judged by the clock alone, so a paused clip still counts as playing.
bool TheoraVideoPlayer::IsPlaying() const
{
    return mClip != nullptr && mTimer->GetTime() < mClip->GetDuration();
}

void TheoraVideoPlayer::Pause(bool pause)
{
    if (mClip == nullptr)
    {
        return;
    }
    pause ? mTimer->Pause() : mTimer->Play();
}

void TheoraVideoPlayer::Stop()
{
    if (mClip == nullptr)
    {
        return;
    }
    mClip->Stop();
    mManager->DestroyVideoClip(mClip);
    mClip = nullptr;
    // Textures go with the clip, so the next Play creates new ones even for a video of the same
    // size.
    DestroyTextures();
    mTextureIndex = 0;
    if (SoundManager* sounds = GetEngineSoundManager())
    {
        sounds->StopExternalStream(SoundManager::kExtStreamVideo);
    }
}

// With null textures CopyFrameToTexture still flips the index and records the frame number but
// copies nothing, and Render draws no picture.
void TheoraVideoPlayer::PreDeviceReset()
{
    DestroyTextures();
}

void TheoraVideoPlayer::CopyFrame(const uint8_t* frame, int width, int height, int bpp, uint8_t* texture,
                                  unsigned pitch, int textureBpp)
{
    // Bytes of pixels in one texture row: 640 pixels of 4 bytes make 2560. A pitch below that is
    // refused, because each row would run into the next.
    const size_t rowBytes = size_t(width) * size_t(textureBpp);
    if (frame == nullptr || texture == nullptr || width <= 0 || height <= 0 || rowBytes > pitch)
    {
        return;
    }
    if (textureBpp == bpp && pitch == rowBytes)
    {
        // Rows without padding are one block: a copy that large streams past the cache, which a
        // copy per row does not.
        std::memcpy(texture, frame, rowBytes * size_t(height));
        return;
    }
    for (int row = 0; row < height; ++row)
    {
        // Frame rows are packed at width times bpp, while texture rows start a pitch apart, so the
        // two offsets are computed separately.
        const uint8_t* from = frame + size_t(row) * size_t(width) * size_t(bpp);
        uint8_t* to = texture + size_t(row) * pitch;
        if (textureBpp == bpp)
        {
            std::memcpy(to, from, rowBytes);
        }
        else if (textureBpp == 3 && bpp == 4)
        {
            for (int x = 0; x < width; ++x)
            {
                // Four bytes to three: the fourth byte of each pixel is dropped.
                std::memcpy(to + x * 3, from + x * 4, 3);
            }
        }
        else if (textureBpp == 4 && bpp == 3)
        {
            for (int x = 0; x < width; ++x)
            {
                std::memcpy(to + x * 4, from + x * 3, 3);
                // The frame has no fourth byte, so the pixel is made fully opaque.
                to[x * 4 + 3] = 255;
            }
        }
        else
        {
            // Other pixel size pairs have no conversion; leaving on the first row means nothing
            // has been written.
            return;
        }
    }
}

void TheoraVideoPlayer::CopyFrameToTexture()
{
    TheoraVideoFrame* frame = mClip->GetNextFrame();
    // Updates can come faster than frames. Flipping the index for a frame already copied would put
    // the same picture in both textures.
    if (frame == nullptr || frame->GetFrameNumber() == mLastFrameNumber)
    {
        return;
    }
    // The index now names the texture being written, and Render reads the other one.
    mTextureIndex = 1 - mTextureIndex;
    mLastFrameNumber = frame->GetFrameNumber();
    RenderTexture* texture = mTextures[mTextureIndex];
    if (texture == nullptr)
    {
        return;
    }
    unsigned pitch = 0;
    auto* pixels = static_cast<uint8_t*>(texture->Lock(&pitch, 0));
    const int width = std::min(frame->GetWidth(), texture->GetWidth());
    const int height = std::min(frame->GetHeight(), texture->GetHeight());
    // The frame's own rows stay at its width; only as much of each as the texture holds is taken.
    for (int row = 0; pixels != nullptr && row < height; ++row)
    {
        // One row per call, with the source offset taken from the frame's width. For a 1024-pixel
        // frame of 3 bytes and a 512-pixel texture, row 2 starts at byte 6144 and its first 512
        // pixels are copied.
        CopyFrame(frame->GetBuffer() + size_t(row) * size_t(frame->GetWidth()) * size_t(frame->GetBpp()),
                  width, 1, frame->GetBpp(), pixels + size_t(row) * pitch, pitch, kFrameTextureBpp);
    }
    texture->Unlock();
}

void TheoraVideoPlayer::Update(int ms)
{
    SoundManager* sounds = GetEngineSoundManager();
    // Without a sound manager the step is 0, so the play time stands still and no later subtitle
    // comes due.
    const float dt = sounds != nullptr ? sounds->GetExternalStreamTime(SoundManager::kExtStreamVideo) : 0.0f;
    if (mClip != nullptr)
    {
        // A clip shorter than the buffer starts once it is wholly decoded.
        if (mStarting && !mClip->IsSeekPending() &&
            (mClip->GetNumReadyFrames() > kBufferedFrames || mClip->IsDone()))
        {
            mTimer->Play();
            mStarting = false;
        }
        // The timer is set to the summed sound time on each update, so the picture waits whenever
        // the sound does. The milliseconds passed in go only to the manager, as seconds: 16
        // becomes 0.016.
        mPlayTime += dt;
        mTimer->Seek(mPlayTime);
        mManager->Update(float(ms) * 0.001f);
        CopyFrameToTexture();
    }
    // Runs after the play time has moved. Lines are taken in file order, so one with a late time
    // holds back those after it, even if they are due sooner.
    while (mNextSubtitle < mSubtitles.size() && mSubtitles[mNextSubtitle].startTime <= mPlayTime)
    {
        mShown.push_front(mSubtitles[mNextSubtitle]);
        if (mShown.size() > 1)
        {
            // The newest line is at the front and the only one kept. If lines for seconds 1 and 2
            // are both due at second 3, just the second is shown.
            mShown.resize(1);
        }
        ++mNextSubtitle;
    }
    AnimateSubtitles(dt);
}

void TheoraVideoPlayer::AnimateSubtitles(float dt)
{
    if (mShown.empty())
    {
        return;
    }
    const FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(mStyleName);
    // A missing style gives a height of 0 here, so fading goes on without it.
    const float lineHeight = style != nullptr ? float(style->GetLineHeight()) : 0.0f;
    for (size_t i = 0; i < mShown.size(); ++i)
    {
        Subtitle& line = mShown[i];
        const float place = float(i) * lineHeight;
        if (line.offset < place)
        {
            line.offset = std::min(line.offset + dt * kSubtitleSlide, place);
        }
        // A line starting at second 10 stays until second 15, then fades and is gone about half a
        // second later.
        if (line.startTime <= mPlayTime - kSubtitleSeconds)
        {
            line.opacity -= dt * kSubtitleFade;
            if (line.opacity <= 0.0f)
            {
                // Entries further back are older, so they go too. The reference to the line is
                // dead after this, hence the return.
                mShown.erase(mShown.begin() + ptrdiff_t(i), mShown.end());
                return;
            }
        }
        else if (line.opacity < 1.0f)
        {
            line.opacity = std::min(line.opacity + dt * kSubtitleFade, 1.0f);
        }
    }
}

void TheoraVideoPlayer::Render()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    RenderDevice* device = GetEngineRenderDevice();
    GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    if (device == nullptr || canvas == nullptr)
    {
        return;
    }
    const int screenWidth = device->GetWidth();
    const int screenHeight = device->GetHeight();
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    constexpr Name normal = Name::Create("normal");
    // The number is -1 before any copy and 0 after the first frame, when this clip has written
    // just one texture. Drawing waits for a later frame because it uses the other one.
    if (mClip != nullptr && mLastFrameNumber > 0)
    {
        RenderTexture* texture = mTextures[1 - mTextureIndex];
        if (texture != nullptr)
        {
            const float width = float(screenWidth);
            // The picture always fills the screen's width. On 1920x1080 a 1280x536 video becomes
            // 804 high with its top at 138. A 640x480 video becomes 1440 high with its top at
            // -180, so it is cropped above and below.
            const float height = std::floor(width / float(texture->GetWidth()) * float(texture->GetHeight()));
            const float top = (float(screenHeight) - height) * 0.5f;
            canvas->RenderShadedRect(
                Rect(0.0f, top, width, height),
                Rect(0.0f, 0.0f, float(texture->GetWidth()), float(texture->GetHeight())), texture,
                canvas->GetTexturedShader(), normal, white, 0.0f);
            // Bars are needed only when the picture is shorter than the screen. In the 804-high
            // example the lower bar starts at 1080 - 138 = 942, where the picture ends.
            if (top > 0.0f)
            {
                const Color black(0.0f, 0.0f, 0.0f, 1.0f);
                canvas->RenderStyledRect(Rect(0.0f, 0.0f, width, top), normal, black);
                canvas->RenderStyledRect(Rect(0.0f, float(screenHeight) - top, width, top), normal, black);
            }
        }
    }
    if (mShown.empty())
    {
        return;
    }
    FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(mStyleName);
    if (style == nullptr || style->font == nullptr)
    {
        return;
    }
    // Scales down on narrow screens but never up: size 24 becomes 16 at a width of 1280 and stays
    // 24 at 2560.
    const int size = std::min(int(style->size),
                              int(float(style->size) * float(screenWidth) / float(kReferenceScreenWidth)));
    for (const Subtitle& line : mShown)
    {
        // A copy, so fading one line does not change the shared style.
        Color color = style->color0;
        color.a = line.opacity;
        uint32_t textWidth = 0;
        uint32_t textHeight = 0;
        style->font->MeasureText(line.text, size, style->flags, textWidth, textHeight, kSubtitleLayout);
        // Centres the line: text 400 wide on a 1920 screen starts at 960 - 200 = 760.
        const int x = int(std::lround(float(screenWidth / 2) - float(textWidth) * 0.5f));
        // Text 30 high with no offset on a 1080 screen gets 1080 - 50 - 15 = 1015.
        const int y = int(std::lround(float(screenHeight) + line.offset - float(kSubtitleBottomMargin) -
                                      float(textHeight) * 0.5f));
        style->font->RenderText(line.text, x, y, uint32_t(size), color, color, style->flags, kSubtitleLayout);
    }
}

} // namespace GAME
