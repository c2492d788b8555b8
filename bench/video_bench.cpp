// Video decoding: a 720p Theora clip decoded through our playback layer (demux, decode and
// colour conversion on the clip's worker, frames taken as the clock passes them) beside libtheora
// and libyuv doing the same work on the same packets in a bare loop; and the player's frame copy
// into a texture beside a memcpy of the same bytes.
#include "audio/theoravideoplayer.h"
#include "lib/videowriter.h"
#include "platform/video/theoradatasource.h"
#include "platform/video/theoratimer.h"
#include "platform/video/theoravideoclip.h"
#include "platform/video/theoravideomanager.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <libyuv.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{

using namespace GAME;

// Both decode rows report this count as items per iteration, so their items per second read as
// frames per second. The playback loop also stops on it, so the clip has to contain this many
// frames.
constexpr int kFrames = 30;

// The clip is encoded on the first call and kept until the program ends. Callers therefore hold
// references into it freely, and each calls it before its timing loop, so encoding is not
// measured.
const std::string& Clip720()
{
    static const std::string bytes = []
    {
        VideoSpec spec;
        spec.width = 1280;
        spec.height = 720;
        spec.frames = kFrames;
        // Packets() puts every page into a single stream state, so the clip must not carry a
        // second stream beside the video.
        spec.channels = 0;
        spec.movingBar = true;
        return BuildOgv(spec);
    }();
    return bytes;
}

// Every packet of the clip's one stream, headers first, read once with libogg.
const std::vector<std::vector<unsigned char>>& Packets()
{
    static const std::vector<std::vector<unsigned char>> packets = []
    {
        std::vector<std::vector<unsigned char>> out;
        const std::string& bytes = Clip720();
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
        std::memcpy(buffer, bytes.data(), bytes.size());
        // The whole clip goes in with one write, so the page loop below needs no refilling: it
        // ends once ogg_sync_pageout has no further complete page to give.
        ogg_sync_wrote(&sync, long(bytes.size()));
        ogg_stream_state stream;
        bool started = false;
        ogg_page page;
        while (ogg_sync_pageout(&sync, &page) == 1)
        {
            // The stream state needs the stream's serial number, which is first known when a page
            // has been read.
            if (!started)
            {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                started = true;
            }
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            // A packet may continue on the next page, so each page can complete none, one or
            // several. All completed ones are drained before the next page goes in.
            while (ogg_stream_packetout(&stream, &packet) == 1)
            {
                // The packet points into memory that libogg owns and reuses, so the bytes are
                // copied out here.
                out.emplace_back(packet.packet, packet.packet + packet.bytes);
            }
        }
        // Without a single page the stream state was never initialised, and clearing it would free
        // garbage pointers.
        if (started)
        {
            ogg_stream_clear(&stream);
        }
        ogg_sync_clear(&sync);
        return out;
    }();
    return packets;
}

void VideoClipDecode720p(benchmark::State& state)
{
    Beside(state, "TheoraYuvBareDecode720p", 1.5);
    const std::string& bytes = Clip720();
    TheoraVideoManager manager;
    for (auto _ : state)
    {
        TheoraVideoClip* clip =
            manager.CreateVideoClip(new TheoraMemoryDataSource(bytes.data(), bytes.size(), "b"));
        TheoraTimer timer;
        clip->SetTimer(&timer);
        // The clock is moved ahead before any frame is asked for, so the loop measures how fast
        // frames are decoded and not how long the clip plays.
        timer.Seek(100.0f);
        int frames = 0;
        // Frames are taken as the decoder makes them, until the last one.
        while (frames < kFrames)
        {
            TheoraVideoFrame* frame = clip->GetNextFrame();
            // Counts by frame number, so a repeated frame is ignored and a jump counts the frames
            // passed over. With frames at 3, frame 2 gives 3 > 3 and the loop yields; frame 5
            // gives 6 > 3 and sets frames to 6. Frame 29 brings it to 30 and ends the loop.
            if (frame != nullptr && frame->GetFrameNumber() + 1 > frames)
            {
                frames = frame->GetFrameNumber() + 1;
                benchmark::DoNotOptimize(frame->GetBuffer()[0]);
            }
            else
            {
                std::this_thread::yield();
            }
        }
        // The clip was given the address of a timer on this iteration's stack, so it is destroyed
        // before the timer goes out of scope.
        manager.DestroyVideoClip(clip);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
// The decoding runs on the clip's worker thread, which this thread's CPU time would miss, so wall
// time is measured. The bare row uses the same clock to stay comparable.
BENCHMARK(VideoClipDecode720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void TheoraYuvBareDecode720p(benchmark::State& state)
{
    const auto& packets = Packets();
    std::vector<uint8_t> argb(size_t(1280) * 720 * 4);
    for (auto _ : state)
    {
        th_info info;
        th_comment comment;
        th_setup_info* setup = nullptr;
        th_info_init(&info);
        th_comment_init(&comment);
        size_t index = 0;
        ogg_packet packet{};
        // A Theora stream opens with three header packets, and only the first is flagged as the
        // beginning of the stream. They are parsed anew in each iteration, as the playback row
        // also opens its clip anew.
        for (; index < 3; ++index)
        {
            packet.packet = const_cast<unsigned char*>(packets[index].data());
            packet.bytes = long(packets[index].size());
            packet.b_o_s = index == 0 ? 1 : 0;
            th_decode_headerin(&info, &comment, &setup, &packet);
        }
        th_dec_ctx* decoder = th_decode_alloc(&info, setup);
        for (; index < packets.size(); ++index)
        {
            packet.packet = const_cast<unsigned char*>(packets[index].data());
            packet.bytes = long(packets[index].size());
            packet.b_o_s = 0;
            ogg_int64_t granule = 0;
            th_decode_packetin(decoder, &packet, &granule);
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            // The planes point into the decoder's own buffers, so they are converted before the
            // next packet goes in. I420 means the two chroma planes have half the width and height
            // of the first.
            libyuv::I420ToARGB(planes[0].data, planes[0].stride, planes[1].data, planes[1].stride,
                               planes[2].data, planes[2].stride, argb.data(), 1280 * 4, 1280, 720);
            benchmark::DoNotOptimize(argb[0]);
        }
        th_decode_free(decoder);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(TheoraYuvBareDecode720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void FrameCopy720p(benchmark::State& state)
{
    Beside(state, "MemcpyFrame720p", 1.2);
    std::vector<uint8_t> frame(size_t(1280) * 720 * 4, 7);
    std::vector<uint8_t> texture(frame.size());
    for (auto _ : state)
    {
        // The texture's pitch of 1280 * 4 = 5,120 bytes equals a row of the frame, so there is no
        // padding and the copy covers the same 3,686,400 bytes as the memcpy row.
        TheoraVideoPlayer::CopyFrame(frame.data(), 1280, 720, 4, texture.data(), 1280 * 4, 4);
        benchmark::DoNotOptimize(texture.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(FrameCopy720p);

void MemcpyFrame720p(benchmark::State& state)
{
    std::vector<uint8_t> frame(size_t(1280) * 720 * 4, 7);
    std::vector<uint8_t> texture(frame.size());
    for (auto _ : state)
    {
        std::memcpy(texture.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(texture.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(MemcpyFrame720p);

} // namespace
