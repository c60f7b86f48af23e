// The FFmpeg add-in: AAC/M4A, WMA, APE, WavPack, TTA, Musepack, AC-3, DTS, Matroska/WebM audio
// and ALAC, the common formats the engine's own decoders lack. FFmpeg reads through the engine's
// I/O record, so files and network streams come through the engine's rules.
//
// Threading: each decoder is used by one thread at a time; decoders share no state.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <orvanta/AddInAbi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Containers this add-in takes; anything else is left to the engine (or refused), so that, for
// instance, FFmpeg's own module or MP3 support never shadows the engine's decoders.
const char* const kAcceptedDemuxers[] = {"mov,mp4,m4a,3gp,3g2,mj2",
                                         "aac",
                                         "asf",
                                         "ape",
                                         "wv",
                                         "tta",
                                         "mpc",
                                         "mpc8",
                                         "ac3",
                                         "eac3",
                                         "dts",
                                         "matroska,webm",
                                         "caf",
                                         "tak"};

const OrvantaAddInFormat kFormats[] = {
    {"MPEG-4 Audio (AAC, ALAC)", "*.m4a;*.m4b;*.mp4;*.aac;*.3gp"},
    {"Windows Media Audio", "*.wma;*.asf"},
    {"Monkey's Audio", "*.ape"},
    {"WavPack", "*.wv"},
    {"True Audio", "*.tta"},
    {"Musepack", "*.mpc"},
    {"Dolby Digital / DTS", "*.ac3;*.eac3;*.dts"},
    {"Matroska / WebM audio", "*.mka;*.webm"},
    {"Core Audio Format", "*.caf"},
    {"Tom's lossless Audio Kompressor", "*.tak"},
};

int ioRead(void* opaque, std::uint8_t* buffer, int size) {
    const auto* io = static_cast<const OrvantaAddInIo*>(opaque);
    const std::int64_t got = io->read(io->user, buffer, size);
    if (got < 0)
        return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t ioSeek(void* opaque, std::int64_t offset, int whence) {
    const auto* io = static_cast<const OrvantaAddInIo*>(opaque);
    if (whence & AVSEEK_SIZE)
        return io->size(io->user);
    return io->seek(io->user, offset, whence & ~AVSEEK_FORCE);
}

bool accepted(const char* demuxer) {
    return std::any_of(std::begin(kAcceptedDemuxers), std::end(kAcceptedDemuxers),
                       [&](const char* name) { return std::strcmp(name, demuxer) == 0; });
}

} // namespace

struct OrvantaAddInDecoder {
    AVIOContext* avio = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> pending; // converted frames not handed out yet
    std::size_t pendingOffset = 0;
    std::uint64_t skipFrames = 0; // after a seek: decoded frames before the target
    bool drained = false;
    std::int64_t pendingPts = AV_NOPTS_VALUE; // time stamp of the first frame in `pending`

    ~OrvantaAddInDecoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (avio) {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
    }

    // Converts one decoded frame into `pending`; false on a conversion error.
    bool convert(const AVFrame* f) {
        const int out = swr_get_out_samples(resampler, f->nb_samples);
        if (out < 0)
            return false;
        pending.resize(static_cast<std::size_t>(out) * channels);
        std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(pending.data());
        const int got =
            swr_convert(resampler, &dst, out, const_cast<const std::uint8_t**>(f->extended_data),
                        f->nb_samples);
        if (got < 0)
            return false;
        pending.resize(static_cast<std::size_t>(got) * channels);
        pendingOffset = 0;
        return true;
    }

    // Refills `pending`: 1 when there is data, 0 at the end, -1 on an error.
    int refill() {
        for (;;) {
            const int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                pendingPts = frame->best_effort_timestamp;
                const bool ok = convert(frame);
                av_frame_unref(frame);
                if (!ok)
                    return -1;
                if (!pending.empty())
                    return 1;
                continue;
            }
            if (rc == AVERROR_EOF)
                return 0;
            if (rc != AVERROR(EAGAIN))
                return -1;
            if (drained)
                return 0;
            const int readRc = av_read_frame(format, packet);
            if (readRc < 0) {
                drained = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                const int sendRc = avcodec_send_packet(codec, packet);
                // a damaged packet is skipped, as players do; other errors end the stream
                if (sendRc < 0 && sendRc != AVERROR_INVALIDDATA && sendRc != AVERROR(EAGAIN)) {
                    av_packet_unref(packet);
                    return -1;
                }
            }
            av_packet_unref(packet);
        }
    }
};

namespace {

std::int64_t readDecoder(OrvantaAddInDecoder* d, std::int16_t* out, std::uint64_t frames);
void closeDecoder(OrvantaAddInDecoder* d);

OrvantaAddInDecoder* openDecoder(const OrvantaAddInIo* io, const char* name, std::uint32_t flags,
                                 OrvantaAddInStreamInfo* info);

// Frames a decoder of the input delivers from start to end, or 0 when that cannot be known. A
// container's stated duration can be far from what decodes (a WMA's header, a cut file), and
// with prescan the caller wants the length it will be given.
std::uint64_t countFrames(const OrvantaAddInIo* io, const char* name) {
    OrvantaAddInStreamInfo info{};
    OrvantaAddInDecoder* counter = openDecoder(io, name, 0, &info);
    if (!counter)
        return 0;
    std::vector<std::int16_t> block(4096 * info.channels);
    std::uint64_t frames = 0;
    std::int64_t got = 0;
    while ((got = readDecoder(counter, block.data(), 4096)) > 0)
        frames += static_cast<std::uint64_t>(got);
    closeDecoder(counter);
    return got == 0 ? frames : 0;
}

OrvantaAddInDecoder* openDecoder(const OrvantaAddInIo* io, const char* name, std::uint32_t flags,
                                 OrvantaAddInStreamInfo* info) {
    if (!io || !io->read || !io->seek || !io->size || !info)
        return nullptr;
    std::uint64_t counted = 0;
    if ((flags & ORVANTA_ADDIN_OPEN_PRESCAN) != 0 && io->size(io->user) > 0) {
        const std::int64_t start = io->seek(io->user, 0, SEEK_CUR);
        counted = countFrames(io, name);
        if (start < 0 || io->seek(io->user, start, SEEK_SET) != start)
            return nullptr;
    }
    auto d = std::unique_ptr<OrvantaAddInDecoder>(new (std::nothrow) OrvantaAddInDecoder);
    if (!d)
        return nullptr;
    constexpr int kIoBuffer = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    if (!buffer)
        return nullptr;
    d->avio = avio_alloc_context(buffer, kIoBuffer, 0, const_cast<OrvantaAddInIo*>(io), ioRead,
                                 nullptr, ioSeek);
    if (!d->avio) {
        av_free(buffer);
        return nullptr;
    }
    d->format = avformat_alloc_context();
    if (!d->format)
        return nullptr;
    d->format->pb = d->avio;
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&d->format, nullptr, nullptr, nullptr) < 0)
        return nullptr; // avformat_open_input frees the context on failure
    if (!accepted(d->format->iformat->name) || avformat_find_stream_info(d->format, nullptr) < 0)
        return nullptr;
    const AVCodec* decoder = nullptr;
    d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (d->stream < 0 || !decoder)
        return nullptr;
    AVStream* st = d->format->streams[d->stream];
    d->codec = avcodec_alloc_context3(decoder);
    if (!d->codec || avcodec_parameters_to_context(d->codec, st->codecpar) < 0 ||
        avcodec_open2(d->codec, decoder, nullptr) < 0)
        return nullptr;
    const int channels = d->codec->ch_layout.nb_channels;
    if (channels < 1 || channels > 32 || d->codec->sample_rate <= 0)
        return nullptr;
    d->channels = static_cast<std::uint32_t>(channels);
    d->rate = static_cast<std::uint32_t>(d->codec->sample_rate);
    if (swr_alloc_set_opts2(&d->resampler, &d->codec->ch_layout, AV_SAMPLE_FMT_S16,
                            d->codec->sample_rate, &d->codec->ch_layout, d->codec->sample_fmt,
                            d->codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(d->resampler) < 0)
        return nullptr;
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->packet || !d->frame)
        return nullptr;
    // The first block must decode, so a file that merely looks right is refused here.
    if (d->refill() <= 0)
        return nullptr;

    info->rate = d->rate;
    info->channels = d->channels;
    info->bits = 0;
    if (d->codec->bits_per_raw_sample == 8)
        info->bits = 8;
    info->frames = ORVANTA_ADDIN_UNKNOWN_FRAMES;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        info->frames = static_cast<std::uint64_t>(
            av_rescale_q(st->duration, st->time_base, AVRational{1, d->codec->sample_rate}));
    } else if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0) {
        info->frames = static_cast<std::uint64_t>(
            av_rescale(d->format->duration, d->codec->sample_rate, AV_TIME_BASE));
    }
    if (counted > 0)
        info->frames = counted;
    return d.release();
}

std::int64_t readDecoder(OrvantaAddInDecoder* d, std::int16_t* out, std::uint64_t frames) {
    std::uint64_t done = 0;
    while (done < frames) {
        if (d->pendingOffset >= d->pending.size()) {
            const int rc = d->refill();
            if (rc < 0)
                return done > 0 ? static_cast<std::int64_t>(done) : -1;
            if (rc == 0)
                break;
        }
        std::size_t available = (d->pending.size() - d->pendingOffset) / d->channels;
        if (d->skipFrames > 0) {
            const auto skip =
                static_cast<std::size_t>(std::min<std::uint64_t>(d->skipFrames, available));
            d->pendingOffset += skip * d->channels;
            d->skipFrames -= skip;
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(available, frames - done));
        std::memcpy(out + done * d->channels, d->pending.data() + d->pendingOffset,
                    n * d->channels * sizeof(std::int16_t));
        d->pendingOffset += n * d->channels;
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

int seekDecoder(OrvantaAddInDecoder* d, std::uint64_t frame) {
    AVStream* st = d->format->streams[d->stream];
    const std::int64_t target = av_rescale_q(
        static_cast<std::int64_t>(frame), AVRational{1, static_cast<int>(d->rate)}, st->time_base);
    const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (av_seek_frame(d->format, d->stream, start + target, AVSEEK_FLAG_BACKWARD) < 0)
        return -1;
    avcodec_flush_buffers(d->codec);
    d->pending.clear();
    d->pendingOffset = 0;
    d->drained = false;
    // decode from the packet the demuxer landed on and drop what lies before the target
    const int rc = d->refill();
    if (rc < 0)
        return -1;
    std::uint64_t landed = 0;
    if (rc > 0 && d->pendingPts != AV_NOPTS_VALUE) {
        landed = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, av_rescale_q(d->pendingPts - start, st->time_base,
                                                   AVRational{1, static_cast<int>(d->rate)})));
    }
    d->skipFrames = frame > landed ? frame - landed : 0;
    return 0;
}

void closeDecoder(OrvantaAddInDecoder* d) {
    delete d; // created by openDecoder with new; the ABI's ownership rule is ours to keep
}

const OrvantaAddInApi kApi = {
    ORVANTA_ADDIN_ABI_VERSION,
    sizeof(OrvantaAddInApi),
    "FFmpeg formats",
    sizeof kFormats / sizeof kFormats[0],
    kFormats,
    openDecoder,
    readDecoder,
    seekDecoder,
    closeDecoder,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const OrvantaAddInApi*
orvanta_addin_entry(std::uint32_t hostAbiVersion) {
    if (hostAbiVersion != ORVANTA_ADDIN_ABI_VERSION)
        return nullptr;
    av_log_set_level(AV_LOG_QUIET); // a damaged file is reported by the result, not on stderr
    return &kApi;
}
