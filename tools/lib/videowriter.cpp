/*
 * Encodes a synthetic clip, two flat colour halves with an optional moving bar and a sine tone,
 * into an Ogg file held in a string. BuildOgv drives it: it writes the headers of both streams,
 * then for each frame the picture's pages followed by the sound up to that frame's end.
 * AudioEncoder keeps the Vorbis state and its count of written samples between those steps, so its
 * headers must come before any sound. Subtitle text is built separately.
 */
#include "videowriter.h"

#include "lib/oggpage.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace GAME
{

namespace
{

// Forces out what the stream has queued even if a page is not full, so the next packet starts on a
// new page.
void FlushPages(ogg_stream_state& stream, std::string& out)
{
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
    {
        AppendOggPage(out, page);
    }
}

// BT.601 studio-range Y, Cb, Cr of an RGB colour.
void ToYuv(const uint8_t rgb[3], uint8_t& y, uint8_t& u, uint8_t& v)
{
    // White gives 16 + 0.859 * 255 = 235 with both chroma values at 128; black gives 16, 128, 128.
    // Results stay within 16 to 240, so the narrowing loses nothing.
    const double r = rgb[0];
    const double g = rgb[1];
    const double b = rgb[2];
    y = uint8_t(std::lround(16 + 0.257 * r + 0.504 * g + 0.098 * b));
    u = uint8_t(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * b));
    v = uint8_t(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * b));
}

// Feeds a generated tone through libvorbis into its own Ogg stream. It keeps a reference to the
// spec, which must outlive it. Check IsOk() first, then call Headers(), FlushHeaders() and
// EncodeUntil() in that order.
class AudioEncoder
{
public:
    AudioEncoder(const VideoSpec& spec) : mSpec(spec)
    {
        vorbis_info_init(&mInfo);
        mOk = vorbis_encode_init_vbr(&mInfo, spec.channels, spec.rate, 0.2f) == 0;
        vorbis_comment_init(&mComment);
        if (mOk)
        {
            vorbis_analysis_init(&mDsp, &mInfo);
            vorbis_block_init(&mDsp, &mBlock);
        }
        // The serial number must differ from the video stream's, as players tell the two streams
        // apart by it.
        ogg_stream_init(&mStream, 0x7a2);
    }
    ~AudioEncoder()
    {
        ogg_stream_clear(&mStream);
        // The block and analysis state were set up only when the encoder accepted the settings.
        // The info goes last because the analysis state refers to it.
        if (mOk)
        {
            vorbis_block_clear(&mBlock);
            vorbis_dsp_clear(&mDsp);
        }
        vorbis_comment_clear(&mComment);
        vorbis_info_clear(&mInfo);
    }
    bool IsOk() const { return mOk; }
    // The first header alone on the stream's first page; the other two queued.
    void Headers(std::string& out)
    {
        ogg_packet id;
        ogg_packet comment;
        ogg_packet code;
        vorbis_analysis_headerout(&mDsp, &mComment, &id, &comment, &code);
        ogg_stream_packetin(&mStream, &id);
        FlushPages(mStream, out);
        ogg_stream_packetin(&mStream, &comment);
        ogg_stream_packetin(&mStream, &code);
    }
    void FlushHeaders(std::string& out) { FlushPages(mStream, out); }
    // Encodes the tone up to the frame given (exclusive), or to its end.
    void EncodeUntil(long frame, std::string& out, bool end)
    {
        while (mWritten < frame)
        {
            const long count = std::min<long>(1024, frame - mWritten);
            float** buffer = vorbis_analysis_buffer(&mDsp, int(count));
            for (long i = 0; i < count; ++i)
            {
                // The phase comes from the running sample count, so the tone carries on without a
                // jump between chunks and calls.
                const float value =
                    float(0.3 * std::sin(2.0 * M_PI * mSpec.toneHz * double(mWritten + i) / mSpec.rate));
                for (int channel = 0; channel < mSpec.channels; ++channel)
                {
                    buffer[channel][i] = value;
                }
            }
            vorbis_analysis_wrote(&mDsp, int(count));
            mWritten += count;
            Drain(out);
        }
        // Pages as small as the frames', so sound and pictures interleave as players expect.
        FlushPages(mStream, out);
        if (end)
        {
            // Writing zero samples tells libvorbis the input has ended, which releases the samples
            // it still holds back and marks the last packet as the end of the stream.
            vorbis_analysis_wrote(&mDsp, 0);
            Drain(out);
            FlushPages(mStream, out);
        }
    }

private:
    // Moves finished blocks through analysis and bitrate management into packets, and writes only
    // pages that have filled up. The encoder looks ahead, so a short chunk may yield nothing yet;
    // EncodeUntil() flushes the part-filled page afterwards.
    void Drain(std::string& out)
    {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&mDsp, &mBlock) == 1)
        {
            vorbis_analysis(&mBlock, nullptr);
            vorbis_bitrate_addblock(&mBlock);
            while (vorbis_bitrate_flushpacket(&mDsp, &packet) != 0)
            {
                ogg_stream_packetin(&mStream, &packet);
                while (ogg_stream_pageout(&mStream, &page) != 0)
                {
                    AppendOggPage(out, page);
                }
            }
        }
    }

    const VideoSpec& mSpec;
    vorbis_info mInfo;
    vorbis_comment mComment;
    vorbis_dsp_state mDsp{};
    vorbis_block mBlock{};
    ogg_stream_state mStream;
    long mWritten = 0;
    bool mOk = false;
};

} // namespace

// One "seconds=text" line per entry in the order given: 1.5 with "Hi" gives "1.5=Hi", and 2.0 is
// written as "2".
std::string BuildSubtitles(const std::vector<std::pair<double, std::string>>& lines)
{
    std::string out;
    char time[32];
    for (const auto& [seconds, text] : lines)
    {
        std::snprintf(time, sizeof time, "%g=", seconds);
        out += time;
        out += text;
        out += '\n';
    }
    return out;
}

// Returns an empty string if either encoder refuses the settings. With zero frames the result
// holds only the headers.
std::string BuildOgv(const VideoSpec& spec)
{
    std::string out;
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16-pixel blocks; the picture is the part of the frame we show.
    info.frame_width = uint32_t((spec.width + 15) & ~15);
    // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 100 becomes 112,
    // while 96 stays 96.
    info.frame_height = uint32_t((spec.height + 15) & ~15);
    info.pic_width = uint32_t(spec.width);
    info.pic_height = uint32_t(spec.height);
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = uint32_t(spec.fpsNumerator);
    info.fps_denominator = uint32_t(spec.fpsDenominator);
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    // A bitrate of 0 selects constant quality, so the quality below decides the size.
    info.target_bitrate = 0;
    info.quality = 48;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (encoder == nullptr)
    {
        return out;
    }
    const bool withAudio = spec.channels > 0;
    // Built for a silent clip too, but its state is then neither checked nor used.
    AudioEncoder audio(spec);
    if (withAudio && !audio.IsOk())
    {
        th_encode_free(encoder);
        return out;
    }
    ogg_stream_state video;
    ogg_stream_init(&video, 0x3c5);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    // The Theora info header on the first page, the Vorbis one on the next; then the rest.
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
    {
        ogg_stream_packetin(&video, &packet);
        if (first)
        {
            // Ogg wants the first page of each stream ahead of all other pages, so the info header
            // is flushed alone and the sound's follows at once.
            FlushPages(video, out);
            if (withAudio)
            {
                audio.Headers(out);
            }
            first = false;
        }
    }
    // Emptying both streams here makes the first picture and sound data start on fresh pages, as
    // both formats require.
    FlushPages(video, out);
    if (withAudio)
    {
        audio.FlushHeaders(out);
    }
    th_comment_clear(&comment);

    const int frameWidth = (spec.width + 15) & ~15;
    const int frameHeight = (spec.height + 15) & ~15;
    std::vector<uint8_t> y(size_t(frameWidth) * size_t(frameHeight));
    std::vector<uint8_t> u(size_t(frameWidth / 2) * size_t(frameHeight / 2));
    std::vector<uint8_t> v(u.size());
    uint8_t leftY, leftU, leftV, rightY, rightU, rightV;
    ToYuv(kVideoLeftRgb, leftY, leftU, leftV);
    ToYuv(kVideoRightRgb, rightY, rightU, rightV);
    for (int row = 0; row < frameHeight; ++row)
    {
        for (int column = 0; column < frameWidth; ++column)
        {
            // Padding columns beyond the picture take the right colour, so no extra edge arises at
            // the picture's border.
            y[size_t(row) * size_t(frameWidth) + size_t(column)] = column < spec.width / 2 ? leftY : rightY;
        }
    }
    for (int row = 0; row < frameHeight / 2; ++row)
    {
        for (int column = 0; column < frameWidth / 2; ++column)
        {
            // One chroma sample covers two luma columns: at width 100 the luma edge is at column
            // 50 and the chroma edge at 25.
            const bool left = column * 2 < spec.width / 2;
            u[size_t(row) * size_t(frameWidth / 2) + size_t(column)] = left ? leftU : rightU;
            v[size_t(row) * size_t(frameWidth / 2) + size_t(column)] = left ? leftV : rightV;
        }
    }
    th_ycbcr_buffer planes;
    planes[0] = {frameWidth, frameHeight, frameWidth, y.data()};
    planes[1] = {frameWidth / 2, frameHeight / 2, frameWidth / 2, u.data()};
    planes[2] = {frameWidth / 2, frameHeight / 2, frameWidth / 2, v.data()};
    // An untouched copy of the luma, from which each frame starts so that the previous bar is
    // wiped.
    const std::vector<uint8_t> still = y;
    for (int frame = 0; frame < spec.frames; ++frame)
    {
        if (spec.movingBar)
        {
            y = still;
            // The bar moves 8 pixels a frame and wraps before leaving the picture: at width 100
            // frame 11 has it at 88, frame 12 at 96 % 92 = 4. The lower limit of 1 avoids a
            // modulus of zero or less for narrow pictures.
            const int bar = (frame * 8) % std::max(spec.width - 8, 1);
            for (int row = 0; row < spec.height; ++row)
            {
                // Only luma changes, so the bar keeps the tint of the half it crosses.
                std::fill_n(y.begin() + ptrdiff_t(row) * frameWidth + bar, 8, uint8_t(235));
            }
            planes[0].data = y.data();
        }
        th_encode_ycbcr_in(encoder, planes);
        const int last = frame + 1 == spec.frames ? 1 : 0;
        while (th_encode_packetout(encoder, last, &packet) > 0)
        {
            ogg_stream_packetin(&video, &packet);
        }
        FlushPages(video, out);
        if (withAudio)
        {
            // Worked out from the frame number rather than added up, so rounding does not build
            // up: at 44100 Hz and 30000/1001 frames a second the first two ends are 1471 and 2942.
            // The 64-bit product avoids overflow in long clips.
            const long until =
                long((int64_t(frame) + 1) * spec.rate * spec.fpsDenominator / spec.fpsNumerator);
            audio.EncodeUntil(until, out, last != 0);
        }
    }
    ogg_stream_clear(&video);
    th_encode_free(encoder);
    return out;
}

} // namespace GAME
