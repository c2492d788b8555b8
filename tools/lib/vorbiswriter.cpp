/*
 * Runs sixteen-bit samples through libvorbis and collects the finished Ogg pages in one string.
 * The encoder state is set up first, then the three header packets go out, then the samples follow
 * in chunks, with Drain moving data from analysis to packets to pages after each one. A final
 * write of zero samples ends the stream, and the last pages are flushed before the state is
 * cleared.
 */
#include "vorbiswriter.h"

#include "lib/oggpage.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace GAME
{

namespace
{

// Moves every finished packet of the analysis into the stream and every full page to out.
void Drain(vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream, std::string& out)
{
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&dsp, &block) == 1)
    {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
        {
            ogg_stream_packetin(&stream, &packet);
            // One packet may complete several pages or none, so pages are taken until the stream
            // has no more to give.
            while (ogg_stream_pageout(&stream, &page) != 0)
            {
                AppendOggPage(out, page);
            }
        }
    }
}

} // namespace

std::string BuildVorbis(const std::vector<int16_t>& samples, int rate, int channels)
{
    std::string out;
    vorbis_info info;
    vorbis_info_init(&info);
    // The channel test comes first because the frame count below divides by it.
    if (channels < 1 || vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0)
    {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial keeps the written bytes the same from run to run.
    ogg_stream_init(&stream, 0x5d1);

    ogg_packet header;
    ogg_packet commentHeader;
    ogg_packet codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // Decoders expect the headers alone on their pages before any audio.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
    {
        AppendOggPage(out, page);
    }

    // Samples that do not fill a last frame are dropped: 5 samples in stereo give 2 frames.
    const size_t frames = samples.size() / size_t(channels);
    const size_t chunk = 1024;
    for (size_t start = 0; start < frames; start += chunk)
    {
        const size_t count = std::min(chunk, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, int(count));
        for (size_t frame = 0; frame < count; ++frame)
        {
            for (int channel = 0; channel < channels; ++channel)
            {
                // Turns interleaved samples into one float array per channel. Dividing by 32768
                // maps -32768 to -1.0 and keeps 32767 just under 1.0.
                buffer[channel][frame] =
                    samples[(start + frame) * size_t(channels) + size_t(channel)] / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&dsp, int(count));
        Drain(dsp, block, stream, out);
    }
    // A count of zero tells libvorbis that the input has ended, so the blocks it still holds come
    // out in the Drain that follows.
    vorbis_analysis_wrote(&dsp, 0);
    Drain(dsp, block, stream, out);
    while (ogg_stream_flush(&stream, &page) != 0)
    {
        AppendOggPage(out, page);
    }

    // Cleared in the reverse order of setup, as the block refers to the analysis state and that
    // state to the info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace GAME
