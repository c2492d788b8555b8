/*
 * Drives a TheoraVideoPlayer inside a headless engine and checks what reaches the screen and the
 * sound mixer. VideoRig builds the engine, sends subtitle glyphs to a canvas of their own and
 * steps sound, player and drawing together by 100 ms per Frame(); Drawn(), Texts() and TakeCalls()
 * then give back what was drawn and logged. The tests write a generated video, often with a
 * subtitle file beside it, call Play and step frames. The last test needs no engine: it feeds
 * tables of cases to the player's static helpers for paths, subtitle text and pixel copies.
 */
#include "audio/soundmanager.h"
#include "audio/theoravideoplayer.h"
#include "fixtures/enginefixture.h"
#include "fixtures/fontkit.h"
#include "fixtures/tempfolder.h"
#include "io/localizationmanager.h"
#include "io/options.h"
#include "lib/videowriter.h"
#include "lib/zipwriter.h"
#include "platform/module.h"
#include "platform/video/theoravideoclip.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "render_headless/headlessconfig.h"
#include "sound_mixer/soundmixercontrol.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace GAME;
namespace fs = std::filesystem;

namespace
{

// The rig lends this style its font, and looks it up again on destruction to take the font back.
const char* const kStyle = "records/ui/styles/text/style_videosubtitle.dbr";

// Polls until the condition holds or ten seconds pass. The condition is tested before the
// deadline, so one that already holds returns true without reading the clock again.
template <class Condition> bool WaitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        // Gives the processor to other threads, as the condition waits for work done elsewhere.
        std::this_thread::yield();
    }
    return true;
}

// Binary mode keeps video bytes and line ends as given. The stream is a temporary, closed at the
// end of its statement, so the file is complete when this returns.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A headless engine at the screen size given, with the mixer as its sound module, a subtitle
// style with a font, and the mixer's log at hand.
class VideoRig
{
public:
    explicit VideoRig(uint32_t width = 1920, uint32_t height = 1200)
    {
        mFolder = test::FreshFolder("videoplayer");
        ModuleHandle mixer = LoadModule("soundmixer.dll");
        auto control =
            reinterpret_cast<GetSoundMixerControlFunction>(GetModuleEntry(mixer, "GetSoundMixerControl"));
        EXPECT_NE(control, nullptr);
        // EXPECT_NE does not end the constructor, so a missing entry point falls back to the rig's
        // own control and the uses of mControl below stay valid.
        mControl = control != nullptr ? control() : &mSpare;
        // The mixer's control outlives engines: start from its defaults, without an earlier
        // engine's calls.
        mControl->Reset();
        // Matches the 100 ms that Frame() hands to the player, so sound and picture advance by the
        // same step.
        mControl->msPerUpdate = 100;
        mEngine = test::CreateGameEngine(mFolder);
        EXPECT_TRUE(mWindow.Initialize("Game", 0, 0, 320, 200, nullptr, EWindow::kStyleWindowed, nullptr));
        mEngine->Initialize(&mWindow, test::HeadlessSettings(width, height), false, nullptr, std::string(),
                            false, true, "soundmixer", false, false);
        for (Options::FloatName name : {Options::kMasterVolume, Options::kVoiceVolume})
        {
            mEngine->GetOptions()->SetFloat(name, 1.0f);
        }
        // Glyphs of half the size in width and the size in height, drawn on a canvas that keeps them.
        mFont = test::MakeFont(test::MakeBlockFntx(30, 15), "fonts/subtitle.fnt");
        // The font draws on a canvas of its own, so Texts() reads glyphs from mKept while Drawn()
        // finds the player's rectangles on the engine's canvas.
        mFont->SetCanvas(&mKept);
        mKept.SetKeepDrawnItems(true);
        Canvas().SetKeepDrawnItems(true);
        FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(kStyle);
        // The style holds a plain pointer; the rig owns the font and must clear this before the
        // font goes.
        style->font = mFont.get();
        style->size = 30;
        style->color0 = Color(1.0f, 0.9f, 0.8f, 1.0f);
        style->lineHeight = 40;
        mPlayer = std::make_unique<TheoraVideoPlayer>();
    }
    // Order matters: the player goes while the engine that serves its textures and sound still
    // exists, the style drops its pointer before the font is freed, and the mixer's log is reset
    // after the engine's last calls.
    ~VideoRig()
    {
        mPlayer.reset();
        if (FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(kStyle))
        {
            style->font = nullptr;
        }
        mFont.reset();
        test::DestroyGameEngine(mEngine);
        mControl->Reset();
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor, which would end the process.
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
    }

    std::string Video(const std::string& name, const VideoSpec& spec)
    {
        WriteFile(mFolder / name, BuildOgv(spec));
        return (mFolder / name).string();
    }
    // One 100 ms frame once the decoder has refilled its queue: the sound plays, then the player
    // moves on and draws.
    void Frame()
    {
        // Before a first Play there may be no clip, and then nothing is waited for.
        if (TheoraVideoClip* clip = mPlayer->GetClip())
        {
            // Near the end of a clip fewer than 16 frames may be left to queue, so being done ends
            // the wait as well.
            EXPECT_TRUE(WaitFor([&] { return clip->GetNumReadyFrames() >= 16 || clip->IsDone(); }));
        }
        mEngine->GetSoundManager()->Update(100, nullptr);
        // Both canvases are emptied before the player draws, so the drawn items belong to this
        // frame alone.
        Canvas().ClearDrawnItems();
        mKept.ClearDrawnItems();
        mPlayer->Update(100);
        mPlayer->Render();
    }
    // Swapping empties the mixer's log, so the next call returns just what was logged in between.
    // Tests also call it to discard earlier entries before the step they check.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls;
        calls.swap(mControl->calls);
        return calls;
    }
    GraphicsCanvas& Canvas() { return *mEngine->GetGraphicsEngine()->GetCanvas(); }
    // Returns copies in drawing order, which stay valid after the next Frame() clears the canvas.
    std::vector<GraphicsCanvas::DrawnItem> Drawn(GraphicsCanvas::DrawnItem::Kind kind)
    {
        std::vector<GraphicsCanvas::DrawnItem> items;
        for (const GraphicsCanvas::DrawnItem& item : Canvas().GetDrawnItems())
        {
            if (item.kind == kind)
            {
                items.push_back(item);
            }
        }
        return items;
    }

    // One line of drawn text: where its first glyph sits, the glyphs' height and colour.
    struct DrawnLine
    {
        int x = 0;
        int y = 0;
        int size = 0;
        Color color;
        size_t glyphs = 0;
    };
    // The subtitle lines the font drew since the last frame, one per row of glyphs.
    std::vector<DrawnLine> Texts() const
    {
        // Neighbouring glyphs whose tops agree in whole pixels form one line, so a two-row
        // subtitle would give two entries. Position, height and colour come from the first glyph
        // of the row.
        std::vector<DrawnLine> lines;
        for (const test::GlyphQuad& quad : test::KeptGlyphs(mKept, mFont->GetPixelOffset()))
        {
            if (lines.empty() || lines.back().y != int(quad.top))
            {
                // The count starts at 0 because the increment below also counts this first glyph.
                lines.push_back(
                    {int(quad.left), int(quad.top), int(quad.bottom - quad.top), quad.topColor, 0});
            }
            ++lines.back().glyphs;
        }
        return lines;
    }

    fs::path mFolder;
    Engine* mEngine = nullptr;
    WinWindow mWindow;
    SoundMixerControl mSpare;
    SoundMixerControl* mControl = nullptr;
    GraphicsCanvas mKept{nullptr, nullptr};
    std::unique_ptr<GraphicsFont2> mFont;
    std::unique_ptr<TheoraVideoPlayer> mPlayer;
};

// Matches part of a logged call, so tests can name a function without spelling out its arguments.
bool HasCallContaining(const std::vector<std::string>& calls, const std::string& text)
{
    for (const std::string& call : calls)
    {
        if (call.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

// Blue, green, red at (x, y) of a texture whose rows are `pitch` bytes apart.
void ExpectPixel(const uint8_t* pixels, unsigned pitch, int x, int y, const uint8_t rgb[3])
{
    // Four bytes a pixel: with a pitch of 268, pixel (62, 34) starts at 34 * 268 + 62 * 4 = 9360.
    // The expected colour is in red, green, blue order, so its indices run backwards, and the
    // margin of 10 allows for lossy video coding.
    const uint8_t* pixel = pixels + size_t(y) * pitch + size_t(x) * 4;
    EXPECT_NEAR(pixel[0], rgb[2], 10) << x << "," << y;
    EXPECT_NEAR(pixel[1], rgb[1], 10) << x << "," << y;
    EXPECT_NEAR(pixel[2], rgb[0], 10) << x << "," << y;
}

// Plays the same video twice, with tight texture rows and with 12 extra bytes after each row, to
// show that the player copies by the pitch that Lock reports and not by the picture's width.
TEST(TheoraVideoPlayer, FramesLandInAlternatingTexturesAndAreDrawnLetterBoxed)
{
    auto configure = reinterpret_cast<ConfigureHeadlessDeviceFunction>(
        GetModuleEntry(LoadModule("headless"), kConfigureHeadlessDeviceEntry));
    ASSERT_NE(configure, nullptr);
    // Set just around Play, where the video's textures are created. They keep the padding they
    // were made with: the pitch checked further down still includes it after the setting is back
    // at 0.
    const auto setPadding = [configure](unsigned padding)
    {
        HeadlessDeviceConfig config;
        config.textureRowPadding = padding;
        configure(&config);
    };
    for (unsigned padding : {0u, 12u})
    {
        VideoRig rig;
        setPadding(padding);
        VideoSpec spec;
        spec.width = 64;
        spec.height = 36;
        const std::string video = rig.Video("videos/intro.ogv", spec);
        ASSERT_TRUE(rig.mPlayer->Play(video));
        setPadding(0);
        ASSERT_NE(rig.mPlayer->GetTexture(0), nullptr);
        ASSERT_NE(rig.mPlayer->GetTexture(1), nullptr);
        EXPECT_EQ(rig.mPlayer->GetTexture(0)->GetWidth(), 64);
        EXPECT_EQ(rig.mPlayer->GetTexture(0)->GetHeight(), 36);
        EXPECT_TRUE(rig.mPlayer->IsPlaying());
        // Nothing reaches the sound until the clock starts with the buffered frames.
        EXPECT_FALSE(HasCallContaining(rig.TakeCalls(), "CreateStream"));
        rig.Frame();
        const std::vector<std::string> calls = rig.TakeCalls();
        EXPECT_TRUE(HasCallContaining(calls, "CreateStream")) << padding;
        EXPECT_TRUE(HasCallContaining(calls, "Play")) << padding;
        EXPECT_EQ(rig.mPlayer->GetLastFrameNumber(), 0);
        // Frame 0 is not drawn: the texture on screen is always one frame behind.
        EXPECT_TRUE(rig.Drawn(GraphicsCanvas::DrawnItem::kShadedRect).empty());
        int lastIndex = rig.mPlayer->GetTextureIndex();
        // The frame before this loop started the clock at 0, so pass i ends at (i + 1) * 0.1 s.
        // Each step brings a new video frame, and the texture index must flip each time.
        for (int i = 0; i < 5; ++i)
        {
            rig.Frame();
            EXPECT_NEAR(rig.mPlayer->GetPlayTime(), 0.1f * float(i + 1), 1e-4);
            EXPECT_NE(rig.mPlayer->GetTextureIndex(), lastIndex) << i;
            lastIndex = rig.mPlayer->GetTextureIndex();
        }
        // The clock now stands at 0.5 s, where the spec's default frame rate puts frame 12.
        EXPECT_EQ(rig.mPlayer->GetLastFrameNumber(), 12);
        for (int index : {0, 1})
        {
            RenderTexture* texture = rig.mPlayer->GetTexture(index);
            unsigned pitch = 0;
            const auto* pixels = static_cast<const uint8_t*>(texture->Lock(&pitch, 0));
            EXPECT_EQ(pitch, 64u * 4 + padding);
            ExpectPixel(pixels, pitch, 1, 1, kVideoLeftRgb);
            ExpectPixel(pixels, pitch, 62, 34, kVideoRightRgb);
            // With 12 bytes of padding, byte 256 is the first one after row 0, and 268 * 35 + 256
            // + 11 = 9647 is the last byte of the last row.
            if (padding != 0)
            {
                // The padding after each row is never written.
                EXPECT_EQ(pixels[64 * 4], 0);
                EXPECT_EQ(pixels[pitch * 35 + 64 * 4 + padding - 1], 0);
            }
            texture->Unlock();
        }
        // 64 x 36 on 1920 x 1200: 1920 x 1080 at y 60, with two 60-pixel bars.
        const auto quads = rig.Drawn(GraphicsCanvas::DrawnItem::kShadedRect);
        ASSERT_EQ(quads.size(), 1u);
        // The index names the texture filled last, so the one on screen is the other of the two.
        EXPECT_EQ(quads[0].texture, rig.mPlayer->GetTexture(1 - rig.mPlayer->GetTextureIndex()));
        // Rectangles are x, y, width, height. The scale is 1920 / 64 = 30, so 36 rows become 1080;
        // the 120 left over are halved, and the lower bar starts at 60 + 1080 = 1140.
        EXPECT_EQ(quads[0].rect, Rect(0, 60, 1920, 1080));
        EXPECT_EQ(quads[0].source, Rect(0, 0, 64, 36));
        EXPECT_EQ(quads[0].color, Color(1, 1, 1, 1));
        const auto bars = rig.Drawn(GraphicsCanvas::DrawnItem::kRect);
        ASSERT_EQ(bars.size(), 2u);
        EXPECT_EQ(bars[0].rect, Rect(0, 0, 1920, 60));
        EXPECT_EQ(bars[1].rect, Rect(0, 1140, 1920, 60));
        EXPECT_EQ(bars[0].color, Color(0, 0, 0, 1));
        // Stop ends the sound and lets everything go.
        rig.TakeCalls();
        // The log was emptied just before, so the release found next comes from this Stop.
        rig.mPlayer->Stop();
        EXPECT_TRUE(HasCallContaining(rig.TakeCalls(), "ReleaseSound"));
        EXPECT_EQ(rig.mPlayer->GetTexture(0), nullptr);
        EXPECT_FALSE(rig.mPlayer->IsPlaying());
    }
}

TEST(TheoraVideoPlayer, SubtitlesFadeInGiveWayAndFadeOutWithTheSoundsClock)
{
    VideoRig rig;
    // Fifty frames at 5 per second make a 10 s clip, longer than the last check at 8.7 s.
    VideoSpec spec;
    spec.width = 32;
    spec.height = 18;
    spec.fpsNumerator = 5;
    spec.frames = 50;
    spec.channels = 1;
    spec.rate = 8000;
    const std::string video = rig.Video("videos/story.ogv", spec);
    // Two of the four lines count: the comment is skipped despite its equals sign, and so is the
    // line without one. The escaped bytes are a two-byte UTF-8 letter that must arrive as one wide
    // character.
    WriteFile(rig.mFolder / "videos/story.txt",
              "0.5=Hello\n// a comment=no\nno equals here\n3=W\xc3\xb6rld\n");
    ASSERT_TRUE(rig.mPlayer->Play(video));
    ASSERT_EQ(rig.mPlayer->GetSubtitles().size(), 2u);
    // A null text means that no subtitle may be shown or drawn at that time. The checks must be in
    // ascending order, because the clock runs on from one to the next.
    struct Check
    {
        float time;
        const wchar_t* text;
        float opacity;
        float tolerance;
    };
    // The clock runs 0.1 s behind the frame count: the first frame only starts the sound.
    const Check checks[] = {
        {0.4f, nullptr, 0.0f, 0.0f},
        // Each line fades in from the update that shows it, 2 per second.
        {0.8f, L"Hello", 0.8f, 0.01f},
        {1.2f, L"Hello", 1.0f, 0.01f},
        {2.9f, L"Hello", 1.0f, 0.01f},
        // The clock's sums may show it one step late.
        {3.3f, L"W\u00f6rld", 0.7f, 0.11f},
        {7.9f, L"W\u00f6rld", 1.0f, 0.01f},
        // Five seconds after its start it fades out; the clock's sums may put 8 s one step either way.
        {8.2f, L"W\u00f6rld", 0.4f, 0.21f},
        {8.7f, nullptr, 0.0f, 0.0f},
    };
    rig.Frame();
    float time = 0.0f;
    for (const Check& check : checks)
    {
        // Half a step of slack keeps rounding in the summed time from adding a frame: for 0.4 the
        // loop runs at 0, 0.1, 0.2 and 0.3, then stops.
        while (time < check.time - 0.05f)
        {
            rig.Frame();
            time += 0.1f;
        }
        const auto& shown = rig.mPlayer->GetShownSubtitles();
        if (check.text == nullptr)
        {
            EXPECT_TRUE(shown.empty()) << check.time;
            EXPECT_TRUE(rig.Texts().empty()) << check.time;
            continue;
        }
        // One line at a time: "Hello" from 0.5 s would last until 5.5 s, but the line at 3 s has
        // already replaced it.
        ASSERT_EQ(shown.size(), 1u) << check.time;
        EXPECT_EQ(shown[0].text, check.text) << check.time;
        // Two per second is 0.2 a frame. "Hello" gets its first 0.2 in the update at 0.5 s, then
        // 0.4, 0.6 and, at 0.8 s, 0.8.
        EXPECT_NEAR(shown[0].opacity, check.opacity, check.tolerance) << check.time;
        const auto texts = rig.Texts();
        ASSERT_EQ(texts.size(), 1u) << check.time;
        EXPECT_EQ(texts[0].glyphs, shown[0].text.size()) << check.time;
        // Size 30 at 1920 pixels; centred on the middle, 50 pixels above the bottom.
        EXPECT_EQ(texts[0].size, 30);
        EXPECT_NEAR(texts[0].color.a, shown[0].opacity, 1e-5);
        EXPECT_EQ(texts[0].color.r, 1.0f);
        // Glyphs are 15 wide, so five letters take 75 and start at 960 - 37 = 923. The line is 30
        // high and centred 50 above the bottom, which puts its top at 1135.
        const int width = int(shown[0].text.size()) * 15;
        EXPECT_EQ(texts[0].x, 960 - width / 2) << check.time;
        EXPECT_EQ(texts[0].y, 1200 - 50 - 15) << check.time;
    }
    EXPECT_TRUE(rig.mPlayer->IsPlaying());
}

TEST(TheoraVideoPlayer, SubtitleSizeFollowsTheScreenWidthUpToTheStyles)
{
    struct Case
    {
        uint32_t width;
        int size;
    };
    // The style's 30 is scaled by width / 1920: 1280 gives 20, while 2560 would give 40 and is
    // held at the style's 30.
    for (const Case& c : {Case{1280, 20}, Case{2560, 30}})
    {
        VideoRig rig(c.width, 1024);
        VideoSpec spec;
        spec.width = 32;
        spec.height = 18;
        spec.frames = 30;
        const std::string video = rig.Video("clip.ogv", spec);
        WriteFile(rig.mFolder / "clip.txt", "0=Go\n");
        ASSERT_TRUE(rig.mPlayer->Play(video));
        // The first frame starts the clock; the line timed at 0 is checked after the second.
        rig.Frame();
        rig.Frame();
        const auto texts = rig.Texts();
        ASSERT_EQ(texts.size(), 1u) << c.width;
        EXPECT_EQ(texts[0].size, c.size) << c.width;
    }
}

TEST(TheoraVideoPlayer, ACommunityPacksSubtitlesWinOverTheFileBesideTheVideo)
{
    VideoRig rig;
    const fs::path packs = rig.mFolder / "localization";
    fs::create_directories(packs);
    ZipWriter pack;
    // The name given here is what Load("Pack") selects below.
    pack.AddFile("language.def", "language=Pack\nversion=v1.1.9\n", ZipWriter::kStored);
    // The entry has no folder and is in capitals, yet it must be found for videos/intro.ogv: the
    // match goes by bare file name and ignores case.
    pack.AddFile("INTRO.TXT", "0=Packed\n", ZipWriter::kDeflated);
    pack.AddFile("empty.txt", "", ZipWriter::kStored);
    ASSERT_TRUE(pack.WriteFile((packs / "pack.zip").string()));
    LocalizationManager& localization = LocalizationManager::Instance();
    localization.InitializeCommunityLanguages(packs.string());
    localization.Load("Pack");
    // Confirms that the pack is in use before any subtitle is read from it.
    ASSERT_FALSE(localization.GetCommunityLocalizationFile().empty());
    VideoSpec spec;
    spec.width = 32;
    spec.height = 18;
    spec.frames = 5;
    struct Case
    {
        const char* video;
        const char* beside;
        std::wstring first;
    };
    const Case cases[] = {
        {"videos/intro.ogv", "videos/intro.txt", L"Packed"},
        // An empty entry leaves the file's text.
        {"videos/empty.ogv", "videos/empty.txt", L"Plain"},
    };
    for (const Case& c : cases)
    {
        const std::string video = rig.Video(c.video, spec);
        // Both videos get the same text beside them, so the first subtitle tells which source was
        // used.
        WriteFile(rig.mFolder / c.beside, "0=Plain\n");
        ASSERT_TRUE(rig.mPlayer->Play(video)) << c.video;
        ASSERT_EQ(rig.mPlayer->GetSubtitles().size(), 1u) << c.video;
        EXPECT_EQ(rig.mPlayer->GetSubtitles()[0].text, c.first) << c.video;
    }
    // The manager is shared by the whole process, so the language is switched back before other
    // tests run.
    localization.Load("English");
}

// After a reset the clip keeps decoding and the subtitles keep drawing, but no picture is drawn
// until Play makes new textures.
TEST(TheoraVideoPlayer, ADeviceResetHidesThePictureUntilTheNextPlay)
{
    VideoRig rig;
    VideoSpec spec;
    spec.width = 64;
    spec.height = 36;
    const std::string video = rig.Video("reset.ogv", spec);
    WriteFile(rig.mFolder / "reset.txt", "0=Still here\n");
    ASSERT_TRUE(rig.mPlayer->Play(video));
    for (int i = 0; i < 3; ++i)
    {
        rig.Frame();
    }
    EXPECT_EQ(rig.Drawn(GraphicsCanvas::DrawnItem::kShadedRect).size(), 1u);
    rig.mPlayer->PreDeviceReset();
    rig.mPlayer->PostDeviceReset();
    // Taken after the reset, so the higher number below proves that the clip moved on without its
    // textures.
    const int frameBefore = rig.mPlayer->GetLastFrameNumber();
    for (int i = 0; i < 3; ++i)
    {
        rig.Frame();
    }
    EXPECT_GT(rig.mPlayer->GetLastFrameNumber(), frameBefore);
    EXPECT_TRUE(rig.Drawn(GraphicsCanvas::DrawnItem::kShadedRect).empty());
    EXPECT_EQ(rig.Texts().size(), 1u);
    EXPECT_TRUE(rig.mPlayer->IsPlaying());
    ASSERT_TRUE(rig.mPlayer->Play(video));
    EXPECT_NE(rig.mPlayer->GetTexture(0), nullptr);
}

TEST(TheoraVideoPlayer, AMissingOrCorruptVideoChangesNothingAndANewPlayEndsTheOldClip)
{
    VideoRig rig;
    VideoSpec spec;
    spec.width = 64;
    spec.height = 36;
    const std::string video = rig.Video("first.ogv", spec);
    WriteFile(rig.mFolder / "first.txt", "0=First\n");
    std::string corrupt = BuildOgv(spec);
    // The first 150 bytes of a good video: it begins like one but breaks off, unlike the path
    // below that does not exist at all.
    corrupt.resize(150);
    WriteFile(rig.mFolder / "corrupt.ogv", corrupt);
    // If a failed Play took over the subtitles before the video was known to open, this text would
    // replace "First".
    WriteFile(rig.mFolder / "corrupt.txt", "0=Corrupt\n");
    ASSERT_TRUE(rig.mPlayer->Play(video));
    rig.Frame();
    // The pointers are kept to show that a failed Play leaves the very same clip and texture in
    // place, not equal new ones.
    TheoraVideoClip* clip = rig.mPlayer->GetClip();
    RenderTexture* texture = rig.mPlayer->GetTexture(0);
    rig.TakeCalls();
    for (const std::string& path :
         {(rig.mFolder / "missing.ogv").string(), (rig.mFolder / "corrupt.ogv").string()})
    {
        EXPECT_FALSE(rig.mPlayer->Play(path)) << path;
        EXPECT_EQ(rig.mPlayer->GetClip(), clip);
        EXPECT_EQ(rig.mPlayer->GetTexture(0), texture);
        ASSERT_EQ(rig.mPlayer->GetSubtitles().size(), 1u);
        EXPECT_EQ(rig.mPlayer->GetSubtitles()[0].text, L"First");
    }
    // The log was emptied before the loop, so neither failed Play made a single mixer call.
    EXPECT_TRUE(rig.TakeCalls().empty());
    // Playing again ends the clip held: its sound stream is stopped, not left to the new one.
    ASSERT_TRUE(rig.mPlayer->Play(video));
    EXPECT_TRUE(HasCallContaining(rig.TakeCalls(), "ReleaseSound"));
    EXPECT_NE(rig.mPlayer->GetClip(), nullptr);
}

TEST(TheoraVideoPlayer, SubtitleFilesAndFramesAreReadSafely)
{
    struct PathCase
    {
        const char* video;
        const char* subtitles;
    };
    const PathCase paths[] = {
        {"videos/intro.ogv", "videos/intro.txt"},
        {"intro.ogv", "intro.txt"},
        {"ab", "ab.txt"},
        {"old.videos/intro", "old.videos/intro.txt"},
        {"a", "a.txt"},
    };
    // The extension is replaced by .txt, or .txt is added when there is none. A dot in a folder
    // name does not count as an extension, and names shorter than an extension must work too.
    for (const PathCase& c : paths)
    {
        EXPECT_EQ(TheoraVideoPlayer::SubtitlePath(c.video), c.subtitles) << c.video;
    }

    struct TextCase
    {
        const char* text;
        std::vector<std::pair<float, std::wstring>> lines;
    };
    const TextCase texts[] = {
        {"0.5=Hello\n3=World\n", {{0.5f, L"Hello"}, {3.0f, L"World"}}},
        {"// 1=comment\nplain line\n2=a=b\n", {{2.0f, L"a=b"}}},
        // Times are not sorted; a line without a number reads as 0.
        {"4=late\r\n=early\n", {{4.0f, L"late"}, {0.0f, L"early"}}},
        {"", {}},
    };
    // The first equals sign parts time from text, so "2=a=b" gives "a=b". A carriage return is
    // dropped, and lines stay in file order. The times used are exact in binary, so they can be
    // compared with EXPECT_EQ.
    for (const TextCase& c : texts)
    {
        std::vector<TheoraVideoPlayer::Subtitle> lines;
        TheoraVideoPlayer::ParseSubtitles(c.text, std::strlen(c.text), lines);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_EQ(lines[i].startTime, c.lines[i].first) << c.text;
            EXPECT_EQ(lines[i].text, c.lines[i].second) << c.text;
            // A new line starts invisible; the player's updates fade it in.
            EXPECT_EQ(lines[i].opacity, 0.0f);
        }
    }

    // Two pixels a row, two rows.
    const uint8_t bgra[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The same four pixels as above without each fourth byte.
    const uint8_t bgr[] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15};
    // Both bpp values are bytes per pixel, and the pitch is the texture's row length in bytes, so
    // expected holds two rows of pitch bytes.
    struct CopyCase
    {
        const char* name;
        const uint8_t* frame;
        int bpp;
        unsigned pitch;
        int textureBpp;
        std::vector<uint8_t> expected;
    };
    const CopyCase copies[] = {
        {"same", bgra, 4, 8, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"padded", bgra, 4, 10, 4, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0}},
        {"to three", bgra, 4, 6, 3, {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}},
        {"to four", bgr, 3, 8, 4, {1, 2, 3, 255, 5, 6, 7, 255, 9, 10, 11, 255, 13, 14, 15, 255}},
        {"other sizes", bgra, 4, 4, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"row wider than the pitch", bgra, 4, 6, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const CopyCase& c : copies)
    {
        // Starting from zeros shows which bytes were left alone: the padding, and the whole
        // texture when the formats cannot be converted or a row of 2 * 4 = 8 bytes does not fit a
        // pitch of 6.
        std::vector<uint8_t> texture(c.expected.size(), 0);
        // Going from four bytes to three drops the fourth; going from three to four fills it with
        // 255.
        TheoraVideoPlayer::CopyFrame(c.frame, 2, 2, c.bpp, texture.data(), c.pitch, c.textureBpp);
        EXPECT_EQ(texture, c.expected) << c.name;
    }
}

} // namespace
