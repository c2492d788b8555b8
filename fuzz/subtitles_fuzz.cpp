// Subtitle files over any bytes: the parser a video's text file or a language pack's entry goes
// through, and the subtitle path made from a video path.
#include "audio/theoravideoplayer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<GAME::TheoraVideoPlayer::Subtitle> lines;
    GAME::TheoraVideoPlayer::ParseSubtitles(reinterpret_cast<const char*>(data), size, lines);
    size_t characters = 0;
    for (const GAME::TheoraVideoPlayer::Subtitle& line : lines)
    {
        characters += line.text.size();
    }
    volatile size_t sink = characters;
    (void)sink;
    const std::string path(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
    const std::string subtitles = GAME::TheoraVideoPlayer::SubtitlePath(path);
    sink = subtitles.size();
    return 0;
}
