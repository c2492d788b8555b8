// Seeds for the jukebox's records, in the record store's text form: an ambient soundscape by day
// and night, a music playlist, event music and boss music as the engine's records hold them, each
// over the target's two sounds, and records whose volumes, waits and counts are far past what a
// session holds.
#include "seedfile.h"

#include <utility>

using namespace GAME;

int main(int argc, char** argv)
{
    const std::pair<const char*, const char*> records[] = {
        {"ambient",
         "Class,AmbientSession,enableNightSounds,true,ambientLoop,sound/a.wav,ambientLoopVolume,0.5,"
         "nightAmbientLoop,sound/b.wav,nightAmbientLoopVolume,0.4,moderateSound1,sound/b.wav,"
         "moderateVolume,0.3,moderateMinTime,1,moderateMaxTime,2,force2dModerate1,true,"
         "frequentSound1,sound/a.wav,frequentSound2,sound/b.wav,frequentMinTime,0,frequentMaxTime,1,"
         "uniqueSound1,sound/a.wav,uniqueVolume,0.2,nightUniqueSound1,sound/b.wav,"},
        {"ambient_ages", "Class,AmbientSession,ambientLoop,sound/a.wav,moderateSound1,sound/b.wav,"
                         "moderateMinTime,-2147483648,moderateMaxTime,2147483647,moderateVolume,1e38,"
                         "ambientLoopVolume,-1e38,"},
        {"music", "Class,MusicSession,tracks,sound/a.wav;sound/b.wav;sound/a.wav,randomize,false,"},
        {"music_random", "Class,MusicSession,tracks,sound/b.wav;sound/a.wav,randomize,true,volume,nan,"},
        {"music_none", "Class,MusicSession,tracks,,"},
        {"event", "Class,EventMusicSession,eventMusicName,sound/a.wav,volume,0.6,randomMusicPak,"
                  "records/fuzz/music.dbr,delayTime,2,AmbientFadeTime,1.5,"},
        {"event_far", "Class,EventMusicSession,eventMusicName,sound/b.wav,volume,inf,delayTime,1e30,"
                      "AmbientFadeTime,-1e30,randomMusicPak,records/fuzz/event.dbr,"},
        {"boss",
         "Class,BossMusicSession,IntroMusic,sound/a.wav,LoopMusic,sound/b.wav,BossDeathMusic,sound/a.wav,"
         "PlayerDeathMusic,sound/b.wav,IntroVolume,0.9,LoopingVolume,0.8,BossDeathVolume,0.7,"
         "PlayerDeathVolume,0.6,EndXFadeMS,500,LeaveFadeMS,200,TrackDeathSpawners,true,"},
        {"boss_far",
         "Class,BossMusicSession,IntroMusic,sound/a.wav,LoopMusic,sound/a.wav,EndXFadeMS,-2147483648,"
         "LeaveFadeMS,2147483647,IntroVolume,-5,"},
    };
    return fuzz::WriteTextSeeds(argc, argv, records);
}
