/*
 * Runs a clip in two phases. On the caller's thread, Create reads the headers, scans the source
 * for its length, rewinds and only then starts the decoder; from there until the destructor has
 * waited for that thread, the source and the Codec belong to the decoder alone. The two threads
 * meet in the queues and flags guarded by mLock: RunDecoder fills mFrames and mAudioBlocks,
 * GetNextFrame and Update take from them, and mWake tells a resting decoder that there is room or
 * a seek to do. Stop only requests a seek; the decoder carries it out between frames.
 */
#include "platform/video/theoravideoclip.h"

#include "engine/core/log.h"
#include "platform/video/theoraaudiointerface.h"
#include "platform/video/theoradatasource.h"
#include "platform/video/theoratimer.h"

#include <libyuv.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>

namespace GAME
{

// An .ogv file: Ogg pages multiplexing one Theora stream (three header packets: info, comment,
// setup; then one packet per frame) and at most one Vorbis stream (three header packets, then
// audio packets). Streams of other codecs are skipped. Headers must come within the first
// kMaxHeaderBytes; the picture is checked against kMaxDimension, the frame rate and the sound's
// channels and rate against sane ranges before anything is allocated from them.
namespace
{

constexpr int kReadSize = 4096;
constexpr uint64_t kMaxHeaderBytes = 1u << 20;
constexpr int kMaxChannels = 8;
constexpr int kMinFrequency = 4000;
constexpr int kMaxFrequency = 192000;
// How long the decoder rests when its queue is full and nobody wakes it.
constexpr unsigned kIdleWaitMs = 20;

} // namespace

// The library state of one pass over the stream, plus the parsed headers. info, setup and
// vorbisInfo survive each Rewind, which builds fresh decoders from them. hasTheora, hasVorbis and
// vorbisReady tell the destructor which states were set up.
struct TheoraVideoClip::Codec
{
    ogg_sync_state sync{};
    ogg_stream_state theoraStream{};
    ogg_stream_state vorbisStream{};
    bool hasTheora = false;
    bool hasVorbis = false;
    int theoraSerial = 0;
    int vorbisSerial = 0;
    th_info info{};
    th_comment comment{};
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    vorbis_info vorbisInfo{};
    vorbis_comment vorbisComment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool vorbisReady = false;
    ogg_int64_t granule = -1;
    bool endOfFile = false;

    Codec()
    {
        ogg_sync_init(&sync);
        th_info_init(&info);
        th_comment_init(&comment);
        vorbis_info_init(&vorbisInfo);
        vorbis_comment_init(&vorbisComment);
    }
    ~Codec()
    {
        // The block and synthesis state go before vorbisInfo, because vorbis_dsp_clear still reads
        // the codec setup that vorbis_info_clear frees.
        if (vorbisReady)
        {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&vorbisComment);
        vorbis_info_clear(&vorbisInfo);
        if (decoder != nullptr)
        {
            th_decode_free(decoder);
        }
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        if (hasTheora)
        {
            ogg_stream_clear(&theoraStream);
        }
        if (hasVorbis)
        {
            ogg_stream_clear(&vorbisStream);
        }
        ogg_sync_clear(&sync);
    }
};

class TheoraVideoClip::DecodeThread : public WorkerThread
{
public:
    explicit DecodeThread(TheoraVideoClip& clip) : mClip(clip) { SetName("Video decoder"); }
    void Run() override { mClip.RunDecoder(); }

private:
    TheoraVideoClip& mClip;
};

TheoraVideoClip::TheoraVideoClip(TheoraDataSource* source)
    : mSource(source), mCodec(std::make_unique<Codec>()), mName(source->Repr())
{
}

TheoraVideoClip::~TheoraVideoClip()
{
    // Members are destroyed after this body, and the decoder uses the codec, the queues and the
    // lock, so it must have exited first. The signal cuts a rest short; a frame being decoded is
    // finished before mQuit is seen.
    if (mThread != nullptr)
    {
        mQuit = true;
        mWake.SetSignaled();
        mThread->WaitForExit();
    }
}

TheoraVideoClip* TheoraVideoClip::Create(TheoraDataSource* source, TheoraAudioInterfaceFactory* factory,
                                         int precachedFrames)
{
    if (source == nullptr)
    {
        return nullptr;
    }
    // The clip owns the source from here on, so each failed return below frees it too.
    std::unique_ptr<TheoraVideoClip> clip(new TheoraVideoClip(source));
    if (!clip->ReadHeaders())
    {
        return nullptr;
    }
    // The scan leaves the source away from its start, so Rewind must follow; it also allocates the
    // decoders the thread will use.
    clip->ScanDuration();
    if (!clip->Rewind())
    {
        LogRelease(kLogError, "Video '%s': cannot return to its first frame", clip->mName.c_str());
        return nullptr;
    }
    // The default is also a floor: 0 or 10 gives 24, while 60 gives 60. It is set before the
    // thread starts, since the decoder compares its queue with it.
    clip->mCapacity = std::max(precachedFrames, kDefaultPrecachedFrames);
    if (factory != nullptr && clip->mChannels > 0)
    {
        clip->mAudio.reset(factory->CreateInstance(clip.get(), clip->mChannels, clip->mFrequency));
    }
    clip->mThread = std::make_unique<DecodeThread>(*clip);
    if (!clip->mThread->Start())
    {
        LogRelease(kLogError, "Video '%s': cannot start its decoder", clip->mName.c_str());
        // Without this the destructor would wait for a thread that never ran.
        clip->mThread.reset();
        return nullptr;
    }
    return clip.release();
}

// Moves up to 4096 bytes into the sync buffer, which need not complete a page, so callers ask
// ogg_sync_pageout again afterwards. False stands for the end of the data and for a failed read
// alike.
bool TheoraVideoClip::ReadPage()
{
    char* buffer = ogg_sync_buffer(&mCodec->sync, kReadSize);
    const int read = buffer != nullptr ? mSource->Read(buffer, kReadSize) : 0;
    if (read <= 0)
    {
        mCodec->endOfFile = true;
        return false;
    }
    ogg_sync_wrote(&mCodec->sync, read);
    return true;
}

// Sorts pages by serial number into the two streams and counts header packets as the libraries
// accept them. The clip's own fields are filled only after every check has passed.
bool TheoraVideoClip::ReadHeaders()
{
    Codec& c = *mCodec;
    int theoraHeaders = 0;
    int vorbisHeaders = 0;
    ogg_page page;
    ogg_packet packet;
    const auto refuse = [this](const char* why)
    {
        LogRelease(kLogError, "Video '%s': %s", mName.c_str(), why);
        return false;
    };
    // Every header packet sits before the first data page, so pages are read until both streams
    // have their three headers.
    while (!(c.hasTheora && theoraHeaders == 3 && (!c.hasVorbis || vorbisHeaders == 3)))
    {
        if (mSource->Tell() > kMaxHeaderBytes)
        {
            return refuse("no complete headers in its first megabyte");
        }
        const int got = ogg_sync_pageout(&c.sync, &page);
        if (got == 0)
        {
            if (!ReadPage())
            {
                return refuse(c.hasTheora ? "its headers end early" : "no Theora stream");
            }
            continue;
        }
        if (got < 0)
        {
            continue;
        }
        const int serial = ogg_page_serialno(&page);
        // The codec of a new logical stream is not known yet, so its first page is tried on a
        // temporary state. The first Theora and the first Vorbis stream are kept, others dropped.
        if (ogg_page_bos(&page) != 0)
        {
            ogg_stream_state probe;
            ogg_stream_init(&probe, serial);
            ogg_stream_pagein(&probe, &page);
            bool kept = false;
            if (ogg_stream_packetpeek(&probe, &packet) == 1)
            {
                if (!c.hasTheora && th_decode_headerin(&c.info, &c.comment, &c.setup, &packet) > 0)
                {
                    // The packet was only peeked at; left in place, it would be fed to the library
                    // again as the second header.
                    ogg_stream_packetout(&probe, &packet);
                    // The copy takes over the probe's buffers, so a kept probe must not be
                    // cleared.
                    c.theoraStream = probe;
                    c.hasTheora = true;
                    c.theoraSerial = serial;
                    theoraHeaders = 1;
                    kept = true;
                }
                else if (!c.hasVorbis && vorbis_synthesis_idheader(&packet) == 1 &&
                         vorbis_synthesis_headerin(&c.vorbisInfo, &c.vorbisComment, &packet) == 0)
                {
                    ogg_stream_packetout(&probe, &packet);
                    c.vorbisStream = probe;
                    c.hasVorbis = true;
                    c.vorbisSerial = serial;
                    vorbisHeaders = 1;
                    kept = true;
                }
            }
            if (!kept)
            {
                ogg_stream_clear(&probe);
            }
            continue;
        }
        if (c.hasTheora && serial == c.theoraSerial)
        {
            ogg_stream_pagein(&c.theoraStream, &page);
        }
        else if (c.hasVorbis && serial == c.vorbisSerial)
        {
            ogg_stream_pagein(&c.vorbisStream, &page);
        }
        else if (!c.hasTheora)
        {
            return refuse("data before any Theora header");
        }
        while (c.hasTheora && theoraHeaders < 3 && ogg_stream_packetout(&c.theoraStream, &packet) == 1)
        {
            // Zero is refused too: it means video data came where a header was due.
            if (th_decode_headerin(&c.info, &c.comment, &c.setup, &packet) <= 0)
            {
                return refuse("a corrupt Theora header");
            }
            ++theoraHeaders;
        }
        while (c.hasVorbis && vorbisHeaders < 3 && ogg_stream_packetout(&c.vorbisStream, &packet) == 1)
        {
            if (vorbis_synthesis_headerin(&c.vorbisInfo, &c.vorbisComment, &packet) != 0)
            {
                return refuse("a corrupt Vorbis header");
            }
            ++vorbisHeaders;
        }
    }
    const th_info& info = c.info;
    // The sums are made in 64 bits so that they cannot wrap: an offset of 4294967295 plus a width
    // of 2 would be 1 in 32 bits and pass. A picture inside the coded frame keeps the plane
    // offsets in DecodeNextFrame within the decoder's planes.
    if (info.pic_width == 0 || info.pic_height == 0 || info.pic_width > kMaxDimension ||
        info.pic_height > kMaxDimension || uint64_t(info.pic_x) + info.pic_width > info.frame_width ||
        uint64_t(info.pic_y) + info.pic_height > info.frame_height)
    {
        return refuse("a picture size out of range");
    }
    if (info.fps_numerator == 0 || info.fps_denominator == 0)
    {
        return refuse("no frame rate");
    }
    // DecodeNextFrame takes whatever is neither 4:2:0 nor 4:2:2 for 4:4:4, which holds only
    // because other values stop here.
    if (info.pixel_fmt != TH_PF_420 && info.pixel_fmt != TH_PF_422 && info.pixel_fmt != TH_PF_444)
    {
        return refuse("an unknown pixel format");
    }
    if (c.hasVorbis && (c.vorbisInfo.channels < 1 || c.vorbisInfo.channels > kMaxChannels ||
                        c.vorbisInfo.rate < kMinFrequency || c.vorbisInfo.rate > kMaxFrequency))
    {
        return refuse("sound with an unsupported channel count or rate");
    }
    mWidth = int(info.pic_width);
    mHeight = int(info.pic_height);
    mFps = float(double(info.fps_numerator) / double(info.fps_denominator));
    if (c.hasVorbis)
    {
        mChannels = c.vorbisInfo.channels;
        mFrequency = int(c.vorbisInfo.rate);
    }
    return true;
}

// Walks the whole source with a sync state of its own, so opening a clip takes longer the larger
// it is. mDuration stays 0 when no video page carries a granule position.
void TheoraVideoClip::ScanDuration()
{
    // The last granule position of the video stream gives the time of its last frame.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_page page;
    ogg_int64_t last = -1;
    mSource->Seek(0);
    for (;;)
    {
        const int got = ogg_sync_pageout(&sync, &page);
        if (got > 0)
        {
            // A granule position of -1 marks a page on which no packet ends.
            if (ogg_page_serialno(&page) == mCodec->theoraSerial && ogg_page_granulepos(&page) >= 0)
            {
                last = ogg_page_granulepos(&page);
            }
            continue;
        }
        if (got < 0)
        {
            continue;
        }
        char* buffer = ogg_sync_buffer(&sync, kReadSize);
        const int read = buffer != nullptr ? mSource->Read(buffer, kReadSize) : 0;
        if (read <= 0)
        {
            break;
        }
        ogg_sync_wrote(&sync, read);
    }
    ogg_sync_clear(&sync);
    // At 25 frames a second, a last frame numbered 249 gives 250 / 25 = 10 seconds.
    if (last >= 0)
    {
        // A decoder is needed only for its granule arithmetic.
        th_dec_ctx* decoder = th_decode_alloc(&mCodec->info, mCodec->setup);
        if (decoder != nullptr)
        {
            // The time of a granule is when its frame leaves the screen.
            mDuration = float(th_granule_time(decoder, last));
            th_decode_free(decoder);
        }
    }
}

// Returns all decoding state to the first data packet: buffered bytes, stream queues, both
// decoders and the granule. It takes no lock, as Create calls it before the thread starts and
// afterwards only the decoder does. When it fails there, RunDecoder marks the clip done and rests
// until another Stop.
bool TheoraVideoClip::Rewind()
{
    Codec& c = *mCodec;
    if (!mSource->Seek(0))
    {
        return false;
    }
    ogg_sync_reset(&c.sync);
    if (c.hasTheora)
    {
        ogg_stream_reset(&c.theoraStream);
    }
    if (c.hasVorbis)
    {
        ogg_stream_reset(&c.vorbisStream);
    }
    if (c.decoder != nullptr)
    {
        th_decode_free(c.decoder);
    }
    c.decoder = th_decode_alloc(&c.info, c.setup);
    if (c.decoder == nullptr)
    {
        return false;
    }
    if (c.vorbisReady)
    {
        vorbis_block_clear(&c.block);
        vorbis_dsp_clear(&c.dsp);
        // Cleared before the new setup is tried, so that a failure there does not make the
        // destructor clear the same state twice.
        c.vorbisReady = false;
    }
    if (c.hasVorbis)
    {
        if (vorbis_synthesis_init(&c.dsp, &c.vorbisInfo) != 0)
        {
            return false;
        }
        vorbis_block_init(&c.dsp, &c.block);
        c.vorbisReady = true;
    }
    c.endOfFile = false;
    c.granule = -1;
    // The header packets are read again and passed over.
    int theoraSkip = 3;
    int vorbisSkip = c.hasVorbis ? 3 : 0;
    ogg_packet packet;
    while (theoraSkip > 0 || vorbisSkip > 0)
    {
        while (theoraSkip > 0 && ogg_stream_packetout(&c.theoraStream, &packet) == 1)
        {
            --theoraSkip;
        }
        while (vorbisSkip > 0 && ogg_stream_packetout(&c.vorbisStream, &packet) == 1)
        {
            --vorbisSkip;
        }
        // Packets beyond the headers that came on the same pages stay queued in the stream states
        // for DecodeNextFrame.
        if (theoraSkip == 0 && vorbisSkip == 0)
        {
            break;
        }
        ogg_page page;
        const int got = ogg_sync_pageout(&c.sync, &page);
        if (got > 0)
        {
            if (ogg_page_serialno(&page) == c.theoraSerial)
            {
                ogg_stream_pagein(&c.theoraStream, &page);
            }
            else if (c.hasVorbis && ogg_page_serialno(&page) == c.vorbisSerial)
            {
                ogg_stream_pagein(&c.vorbisStream, &page);
            }
        }
        else if (got == 0 && !ReadPage())
        {
            return false;
        }
    }
    return true;
}

// Turns the Vorbis packets already queued into interleaved blocks. It reads no pages itself, so
// sound is decoded only as far as DecodeNextFrame has read for the picture.
void TheoraVideoClip::DecodeAudio()
{
    Codec& c = *mCodec;
    if (!c.vorbisReady)
    {
        return;
    }
    ogg_packet packet;
    while (ogg_stream_packetout(&c.vorbisStream, &packet) == 1)
    {
        if (vorbis_synthesis(&c.block, &packet) == 0)
        {
            vorbis_synthesis_blockin(&c.dsp, &c.block);
        }
        float** pcm = nullptr;
        int frames = 0;
        while ((frames = vorbis_synthesis_pcmout(&c.dsp, &pcm)) > 0)
        {
            AudioBlock block;
            block.samples.resize(size_t(frames) * size_t(mChannels));
            for (int frame = 0; frame < frames; ++frame)
            {
                for (int channel = 0; channel < mChannels; ++channel)
                {
                    // In stereo, channel 1 of frame 3 goes to index 3 * 2 + 1 = 7.
                    block.samples[size_t(frame) * size_t(mChannels) + size_t(channel)] = pcm[channel][frame];
                }
            }
            // Marks the samples as used; without it vorbis_synthesis_pcmout would offer the same
            // ones again and the loop would not end.
            vorbis_synthesis_read(&c.dsp, frames);
            CriticalSectionLock lock("Video audio", mLock);
            mAudioBlocks.push_back(std::move(block));
        }
    }
}

// Loops until one picture is queued or the source runs dry. Buffered packets are used first, then
// complete pages, and only then are new bytes read, so the end is reported after what was read has
// been used up.
bool TheoraVideoClip::DecodeNextFrame()
{
    Codec& c = *mCodec;
    ogg_packet packet;
    for (;;)
    {
        DecodeAudio();
        if (ogg_stream_packetout(&c.theoraStream, &packet) == 1)
        {
            ogg_int64_t granule = -1;
            const int result = th_decode_packetin(c.decoder, &packet, &granule);
            // A packet the decoder rejects is skipped and the next one tried. TH_DUPFRAME repeats
            // the previous picture and is still queued, with a time of its own.
            if (result != 0 && result != TH_DUPFRAME)
            {
                continue;
            }
            if (granule >= 0)
            {
                c.granule = granule;
            }
            th_ycbcr_buffer planes;
            if (th_decode_ycbcr_out(c.decoder, planes) != 0)
            {
                continue;
            }
            std::unique_ptr<TheoraVideoFrame> frame;
            {
                // The lock covers just the move out of the pool; decoding and colour conversion
                // run without it, so they do not hold up the owner's thread.
                CriticalSectionLock lock("Video frames", mLock);
                if (!mSpare.empty())
                {
                    frame = std::move(mSpare.back());
                    mSpare.pop_back();
                }
            }
            if (frame == nullptr)
            {
                frame = std::make_unique<TheoraVideoFrame>();
            }
            frame->mWidth = mWidth;
            frame->mHeight = mHeight;
            frame->mFrameNumber = int(th_granule_frame(c.decoder, c.granule));
            // th_granule_time gives the end of a frame, so one frame length is taken off: at 25
            // frames a second, frame 50 ends at 2.04 and is due at 2.00.
            frame->mTime = float(th_granule_time(c.decoder, c.granule) - 1.0 / double(mFps));
            const size_t bytes = size_t(mWidth) * size_t(mHeight) * TheoraVideoFrame::kBytesPerPixel;
            if (frame->mBytes != bytes)
            {
                frame->mPixels = std::make_unique_for_overwrite<uint8_t[]>(bytes);
                frame->mBytes = bytes;
            }
            const th_info& info = c.info;
            // The chroma planes are subsampled by the format; the picture's offset follows.
            const int xShift = info.pixel_fmt == TH_PF_444 ? 0 : 1;
            // With a picture offset of (16, 8), the chroma planes are read from (8, 4) in 4:2:0,
            // (8, 8) in 4:2:2 and (16, 8) in 4:4:4.
            const int yShift = info.pixel_fmt == TH_PF_420 ? 1 : 0;
            const uint8_t* y = planes[0].data + ptrdiff_t(info.pic_y) * planes[0].stride + info.pic_x;
            const uint8_t* u =
                planes[1].data + ptrdiff_t(info.pic_y >> yShift) * planes[1].stride + (info.pic_x >> xShift);
            const uint8_t* v =
                planes[2].data + ptrdiff_t(info.pic_y >> yShift) * planes[2].stride + (info.pic_x >> xShift);
            // libyuv names ARGB by its little-endian word, so the bytes lie in memory as blue,
            // green, red, alpha.
            const auto convert = info.pixel_fmt == TH_PF_420   ? libyuv::I420ToARGB
                                 : info.pixel_fmt == TH_PF_422 ? libyuv::I422ToARGB
                                                               : libyuv::I444ToARGB;
            convert(y, planes[0].stride, u, planes[1].stride, v, planes[2].stride, frame->mPixels.get(),
                    mWidth * TheoraVideoFrame::kBytesPerPixel, mWidth, mHeight);
            CriticalSectionLock lock("Video frames", mLock);
            mFrames.push_back(std::move(frame));
            return true;
        }
        ogg_page page;
        const int got = ogg_sync_pageout(&c.sync, &page);
        if (got > 0)
        {
            const int serial = ogg_page_serialno(&page);
            if (serial == c.theoraSerial)
            {
                ogg_stream_pagein(&c.theoraStream, &page);
            }
            else if (c.hasVorbis && serial == c.vorbisSerial)
            {
                ogg_stream_pagein(&c.vorbisStream, &page);
            }
        }
        else if (got == 0 && !ReadPage())
        {
            DecodeAudio();
            return false;
        }
    }
}

// Each round does one thing: rest, seek or decode towards one frame. Reaching the end does not end
// the thread; it rests until Stop asks for the start again.
void TheoraVideoClip::RunDecoder()
{
    while (!mQuit)
    {
        bool seek = false;
        bool idle = false;
        {
            CriticalSectionLock lock("Video decoder", mLock);
            seek = mSeekPending;
            idle = !seek && (mDone || int(mFrames.size()) >= mCapacity);
            if (idle)
            {
                // Reset under the same lock as the test: GetNextFrame and Stop signal while
                // holding it, so a signal for a later change is not wiped out. The destructor
                // signals without the lock; should that signal be lost, the wait still ends after
                // 20 ms.
                mWake.Reset();
            }
        }
        if (idle)
        {
            mWake.Wait(kIdleWaitMs);
            continue;
        }
        if (seek)
        {
            const bool rewound = Rewind();
            CriticalSectionLock lock("Video decoder", mLock);
            // Stop has emptied the queues already, but a frame being decoded at that moment may
            // have been added since, so leftovers from the old position are dropped here.
            mFrames.clear();
            mAudioBlocks.clear();
            mDone = !rewound;
            mSeekPending = false;
            continue;
        }
        if (!DecodeNextFrame())
        {
            CriticalSectionLock lock("Video decoder", mLock);
            // A seek asked meanwhile starts the stream over instead.
            mDone = !mSeekPending;
        }
    }
}

int TheoraVideoClip::GetNumReadyFrames() const
{
    CriticalSectionLock lock("Video frames", mLock);
    return int(mFrames.size());
}

bool TheoraVideoClip::IsSeekPending() const
{
    CriticalSectionLock lock("Video frames", mLock);
    return mSeekPending;
}

bool TheoraVideoClip::IsDone() const
{
    CriticalSectionLock lock("Video frames", mLock);
    return mDone && !mSeekPending;
}

// The timer is borrowed, not owned, so it must outlive its use here. With null, GetNextFrame takes
// the time as 0 and Update does nothing.
void TheoraVideoClip::SetTimer(TheoraTimer* timer)
{
    mTimer = timer;
}

void TheoraVideoClip::Stop()
{
    if (mTimer != nullptr)
    {
        mTimer->Stop();
    }
    CriticalSectionLock lock("Video frames", mLock);
    mFrames.clear();
    mAudioBlocks.clear();
    // This frees the frame GetNextFrame returned last, so its pointer must not be used after a
    // Stop.
    mShown.reset();
    mSeekPending = true;
    mDone = false;
    mWake.SetSignaled();
}

// With 25 frames a second and the clock at 0.1, the frames due at 0.00, 0.04 and 0.08 are taken
// and the last of them is returned; the one due at 0.12 stays queued. When nothing new is due, the
// same frame is returned again.
TheoraVideoFrame* TheoraVideoClip::GetNextFrame()
{
    const float now = mTimer != nullptr ? mTimer->GetTime() : 0.0f;
    CriticalSectionLock lock("Video frames", mLock);
    bool taken = false;
    while (!mFrames.empty() && mFrames.front()->mTime <= now)
    {
        // Once the pool is full, the assignment below frees the old frame instead.
        if (mShown != nullptr && int(mSpare.size()) < mCapacity)
        {
            mSpare.push_back(std::move(mShown));
        }
        mShown = std::move(mFrames.front());
        mFrames.pop_front();
        taken = true;
    }
    if (taken)
    {
        mWake.SetSignaled();
    }
    return mShown.get();
}

void TheoraVideoClip::Update(float seconds)
{
    if (mTimer == nullptr)
    {
        return;
    }
    mTimer->Update(seconds);
    if (mTimer->IsPaused() || mAudio == nullptr)
    {
        return;
    }
    std::deque<AudioBlock> blocks;
    {
        CriticalSectionLock lock("Video audio", mLock);
        // The swap keeps the lock short, so the decoder can add blocks while InsertData runs.
        // Blocks carry no time, so all that are queued go over in decoding order.
        blocks.swap(mAudioBlocks);
    }
    for (const AudioBlock& block : blocks)
    {
        mAudio->InsertData(block.samples.data(), int(block.samples.size()));
    }
}

} // namespace GAME
