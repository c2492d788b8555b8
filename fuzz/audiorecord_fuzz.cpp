// A database record from outside bytes, in the record store's text form, as every record the
// jukebox reads: the ambient playlist, the music playlist, the event music and the boss music. The
// jukebox loads each by name (the one of the record's class makes a session), plays them over a
// minute of frames through the mixer module, with a boss fight won and the event music ending,
// and fades them all away; what each session plays is one of its own tracks.
#include "audio/ambiancemanager.h"
#include "audio/ambientsession.h"
#include "audio/jukebox.h"
#include "audio/musicsession.h"
#include "engine/core/singleton.h"
#include "mixerengine.h"
#include "recorddatabase.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace GAME;
using fuzz::Require;

namespace
{

constexpr const char* kAmbient = "records/fuzz/ambient.dbr";
constexpr const char* kMusic = "records/fuzz/music.dbr";
constexpr const char* kEvent = "records/fuzz/event.dbr";
constexpr const char* kBoss = "records/fuzz/boss.dbr";

struct Setup : fuzz::Mixer, fuzz::RecordDatabase
{
    Setup() { engine.SetAmbianceManager(&ambiance); }
    ~Setup() { engine.SetAmbianceManager(nullptr); }

    AmbianceManager ambiance;
};

// Made by the first call, from LLVMFuzzerInitialize, before the first input pays for the start.
Setup& Started()
{
    static Setup setup;
    return setup;
}

void RequirePlaysItsOwn(const MusicSession* music)
{
    if (music != nullptr)
    {
        const int track = music->GetCurrentTrack();
        Require(track >= -1 && track < int(music->GetTracks().size()));
    }
}

// Frames of `ms` each as the engine runs them: the sound manager, the jukebox, the frame's
// deletions.
void Frames(Setup& setup, int count, int ms)
{
    Jukebox* box = Singleton<Jukebox>::Get();
    for (int frame = 0; frame < count; ++frame)
    {
        setup.sounds->Update(ms, nullptr);
        box->Update(ms);
        setup.objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
        RequirePlaysItsOwn(box->GetCurrentMusic());
        RequirePlaysItsOwn(box->GetNextMusic());
        setup.control->calls.clear();
        setup.control->mixed.clear();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text;
    if (!fuzz::TakeRecordText(data, size, text))
    {
        return 0;
    }
    Setup& setup = Started();
    setup.SetRecords({{kAmbient, text}, {kMusic, text}, {kEvent, text}, {kBoss, text}});
    Jukebox* box = Singleton<Jukebox>::Get();
    box->LoadAmbientPlaylist(kAmbient, true);
    box->LoadMusicPlaylist(kMusic);
    Frames(setup, 60, 100);
    // Ten minutes in long steps, past any wait a record can hold in an int of milliseconds.
    Frames(setup, 10, 60000);
    box->PlayEventMusic(kEvent);
    Frames(setup, 40, 100);
    box->SetTrackedPlayer(7);
    box->AddTrackedBoss(9);
    box->PlayBossMusic(kBoss);
    Frames(setup, 30, 100);
    box->SetTrackedBossesDead(true);
    Frames(setup, 30, 100);
    box->StopBossMusic();
    box->StopEventMusic();
    box->LoadMusicPlaylist("");
    box->StopAmbient();
    Frames(setup, 40, 100);
    Singleton<Jukebox>::Destroy();
    setup.sounds->StopAll();
    Frames(setup, 1, 16);
    Singleton<Jukebox>::Destroy();
    return 0;
}
