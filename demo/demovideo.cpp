/*
 * Plays a short video with sound and subtitles, then starts a music playlist. The video is built
 * on the first run, and a loop of fixed steps waits for the decoder, advances the sound and the
 * player, and counts the new frames and lines it sees. When playback is over, the jukebox gets a
 * playlist from a small record database. That database stays open in a global after the run, so
 * the finish function has to be called to stop the music and close it.
 */
#include "demovideo.h"

#include "demodatabase.h"
#include "demofiles.h"
#include "demowaits.h"

#include "audio/jukebox.h"
#include "audio/musicsession.h"
#include "audio/soundmanager.h"
#include "audio/theoravideoplayer.h"
#include "engine/engine.h"
#include "lib/videowriter.h"
#include "objects/objectmanager.h"
#include "platform/module.h"
#include "platform/video/theoravideoclip.h"
#include "sound_mixer/soundmixercontrol.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace
{

const DemoRecord kMusicRecords[] = {
    {"records/music/demo.dbr", "Class,MusicSession,tracks,sound/demo/low.wav;sound/demo/high.wav,randomize,"
                               "false,\n"},
};

// Outlives RunDemoVideo because the playlist goes on as later frames run; null until the playlist
// is switched and again after FinishDemoVideo.
std::unique_ptr<DemoSceneDatabase> gMusicDatabase;

// Builds the video and its subtitles unless an earlier run did.
bool BuildDemoVideo(const std::filesystem::path& video)
{
    if (DemoFileExists(video))
    {
        return true;
    }
    if (!MakeDemoFolder(video.parent_path()))
    {
        return false;
    }
    GAME::VideoSpec spec;
    spec.width = 128;
    spec.height = 72;
    spec.frames = 50;
    spec.toneHz = 330.0;
    const std::string bytes = GAME::BuildOgv(spec);
    std::ofstream(video, std::ios::binary) << bytes;
    std::filesystem::path subtitles = video;
    // The subtitles sit beside the video under the same name: intro.ogv gets intro.txt.
    subtitles.replace_extension(".txt");
    std::ofstream(subtitles, std::ios::binary)
        << GAME::BuildSubtitles({{0.2, "The engine plays a video"}, {0.6, "with its sound and subtitles"}});
    return !bytes.empty();
}

void SwitchDemoPlaylist(const std::string& dataFolder)
{
    gMusicDatabase = std::make_unique<DemoSceneDatabase>();
    // Without the records the playlist is skipped and the database closed; RunDemoVideo still
    // succeeds.
    if (!gMusicDatabase->Open(dataFolder + "/music/music.arz", kMusicRecords))
    {
        gMusicDatabase.reset();
        return;
    }
    GAME::Jukebox* jukebox = GAME::Singleton<GAME::Jukebox>::Get();
    jukebox->LoadMusicPlaylist(kMusicRecords[0].name);
    // The next playlist waits one frame, then fades in as the demo's frames run.
    jukebox->Update(16);
    jukebox->Update(16);
    GAME::MusicSession* music = jukebox->GetCurrentMusic();
    std::printf("demo: music playlist %s with %zu tracks\n",
                music != nullptr ? music->GetRecordName().c_str() : "(none)",
                music != nullptr ? music->GetTracks().size() : size_t(0));
}

} // namespace

bool RunDemoVideo(GAME::Engine& engine, const std::string& dataFolder)
{
    const std::filesystem::path video = std::filesystem::path(dataFolder) / "video" / "intro.ogv";
    GAME::SoundManager* sound = engine.GetSoundManager();
    GAME::ModuleHandle module = GAME::LoadModule("soundmixer.dll");
    auto get = reinterpret_cast<GAME::GetSoundMixerControlFunction>(
        GAME::GetModuleEntry(module, "GetSoundMixerControl"));
    GAME::SoundMixerControl* control = get != nullptr ? get() : nullptr;
    // The build stands first in this test, so the video is written even when there is no sound
    // manager or mixer to play it.
    if (!BuildDemoVideo(video) || sound == nullptr || control == nullptr)
    {
        std::printf("demo: video skipped\n");
        return false;
    }
    GAME::TheoraVideoPlayer player;
    if (!player.Play(video.string()))
    {
        std::printf("demo: video %s did not open\n", video.c_str());
        return false;
    }
    // One second in frames of 100 ms of sound, each after the decoder has caught up.
    const int before = control->msPerUpdate;
    // Matches the 100 ms passed to both updates below; the old value is put back after the player
    // stops.
    control->msPerUpdate = 100;
    int copied = 0;
    // Starts below 0 so that a first frame numbered 0 counts as new.
    int lastFrame = -1;
    size_t lines = 0;
    std::wstring lastLine;
    for (int frame = 0; frame < 11; ++frame)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDemoHangSeconds);
        GAME::TheoraVideoClip* clip = player.GetClip();
        // Waits for 16 ready frames before each step, or for the clip to be done. The deadline
        // starts anew in each step, so a stalled decoder delays the loop but cannot hold it
        // forever.
        while (clip != nullptr && clip->GetNumReadyFrames() < 16 && !clip->IsDone() &&
               std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
        }
        sound->Update(100, nullptr);
        player.Update(100);
        player.Render();
        if (player.GetLastFrameNumber() != lastFrame)
        {
            lastFrame = player.GetLastFrameNumber();
            ++copied;
        }
        const auto& shown = player.GetShownSubtitles();
        // A line counts once for as long as it stays shown; a gap without subtitles does not reset
        // the last text.
        if (!shown.empty() && shown.front().text != lastLine)
        {
            lastLine = shown.front().text;
            ++lines;
        }
    }
    std::printf("demo: video %s played %.1f s: %d frames copied, %zu subtitle lines shown\n", video.c_str(),
                double(player.GetPlayTime()), copied, lines);
    player.Stop();
    control->msPerUpdate = before;
    SwitchDemoPlaylist(dataFolder);
    return true;
}

void FinishDemoVideo()
{
    // The order matters: the music stops, then the pending objects go, and the database their
    // records came from is closed last.
    GAME::Singleton<GAME::Jukebox>::Get()->StopMusic();
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    gMusicDatabase.reset();
}
