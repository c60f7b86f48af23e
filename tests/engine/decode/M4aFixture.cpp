/*
 * Encodes a generated stereo 1 kHz sine into a file through FFmpeg's encoder and muxer. writeM4a
 * only picks AAC and the "ipod" muxer; writeEncoded opens the encoder, copies its parameters to
 * the stream, writes the header, then feeds frames and drains the packets after each one. A last
 * flush and the trailer finish the file. The flag ok carries a failure through these stages, so
 * once the output context exists each outcome reaches the same release code.
 */
#include "M4aFixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdint>

namespace orvanta::test {

bool writeM4a(const std::string& path, int rate, int seconds) {
    return writeEncoded(path, rate, seconds, AV_CODEC_ID_AAC, "ipod");
}

bool writeEncoded(const std::string& path, int rate, int seconds, int codecId,
                  const char* container) {
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
    if (!codec)
        return false;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->sample_rate = rate;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->bit_rate = 128000;
    av_channel_layout_default(&enc->ch_layout, 2);
    enc->time_base = AVRational{1, rate};
    // Such containers keep the codec's setup data once in the file header. The flag has to be set
    // before avcodec_open2, because the encoder prepares that data while it opens.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
              avcodec_parameters_from_context(stream->codecpar, enc) >= 0 &&
              avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(out, nullptr) >= 0;
    stream->time_base = enc->time_base;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        // Ends both when the encoder wants more input and when it is empty after the flush.
        while (avcodec_receive_packet(enc, packet) == 0) {
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    std::int64_t pts = 0;
    while (ok && pts < static_cast<std::int64_t>(rate) * seconds) {
        // Whole encoder frames are sent, so the tone is rounded up: with 1024-sample AAC frames,
        // one second at 44100 Hz becomes 44 frames, or 45056 samples.
        frame->nb_samples = enc->frame_size;
        frame->format = enc->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int c = 0; ok && c < 2; ++c) {
            auto* samples = reinterpret_cast<float*>(frame->data[c]);
            // The phase comes from pts + i, not from i alone, so the sine runs on unbroken from
            // one frame to the next.
            for (int i = 0; i < frame->nb_samples; ++i)
                samples[i] = 0.5f * static_cast<float>(std::sin(
                                        2.0 * M_PI * 1000.0 * static_cast<double>(pts + i) / rate));
        }
        frame->pts = pts;
        pts += frame->nb_samples;
        ok = ok && avcodec_send_frame(enc, frame) >= 0;
        av_frame_unref(frame);
        drain();
    }
    // A null frame puts the encoder into draining mode; the packets it still holds must be written
    // before the trailer.
    avcodec_send_frame(enc, nullptr);
    drain();
    if (ok)
        av_write_trailer(out);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

} // namespace orvanta::test
