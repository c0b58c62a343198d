/*
 * Encodes interleaved float frames as an Ogg Vorbis file. An Encoder holds the libvorbis and
 * libogg state for one stream. WriteHeaders first puts the three header packets on pages of their
 * own. WriteOggVorbis then feeds the frames in pieces, and after each piece WriteReadyBlocks turns
 * finished blocks into packets and writes out full pages. A zero-length write signals the end, and
 * a last flush closes the stream. Each writer keeps going after a failed page and reports false
 * only at the end.
 */
#include "OggVorbisFile.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The encoder's state, torn down in the reverse order of its set-up.
struct Encoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;

    Encoder(int channels, int rate, float quality)
    {
        vorbis_info_init(&info);
        vorbis_encode_init_vbr(&info, channels, rate, quality);
        vorbis_comment_init(&comment);
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        // A fixed serial number keeps the files the same from build to build.
        ogg_stream_init(&stream, 0x51554C4C);
    }
    // Clears in the reverse order of the constructor, the stream first and the info last, because
    // the block and dsp state were set up from the info.
    ~Encoder()
    {
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

bool WritePage(FILE* file, const ogg_page& page)
{
    return std::fwrite(page.header, 1, size_t(page.header_len), file) == size_t(page.header_len) &&
           std::fwrite(page.body, 1, size_t(page.body_len), file) == size_t(page.body_len);
}

bool WriteHeaders(Encoder& encoder, FILE* file)
{
    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&encoder.dsp, &encoder.comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&encoder.stream, &identification);
    ogg_stream_packetin(&encoder.stream, &comments);
    ogg_stream_packetin(&encoder.stream, &codebooks);
    ogg_page page;
    bool written = true;
    // Flushing instead of taking pages out forces the short headers onto pages of their own, so
    // the audio packets start on a fresh page.
    while (ogg_stream_flush(&encoder.stream, &page) != 0)
        written = WritePage(file, page) && written;
    return written;
}

// Hands every block the encoder has ready to the stream and writes the pages that fill up.
bool WriteReadyBlocks(Encoder& encoder, FILE* file)
{
    bool written = true;
    while (vorbis_analysis_blockout(&encoder.dsp, &encoder.block) == 1) {
        // The packet argument is null because vorbis_bitrate_addblock and flushpacket hand out the
        // packets instead.
        vorbis_analysis(&encoder.block, nullptr);
        vorbis_bitrate_addblock(&encoder.block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&encoder.dsp, &packet) == 1) {
            ogg_stream_packetin(&encoder.stream, &packet);
            ogg_page page;
            // Only pages that are ready come out here; the rest waits for later calls or the final
            // flush.
            while (ogg_stream_pageout(&encoder.stream, &page) != 0)
                written = WritePage(file, page) && written;
        }
    }
    return written;
}

}  // namespace

bool WriteOggVorbis(const std::string& path, const std::vector<float>& samples, int channels, int rate, float quality)
{
    File file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    Encoder encoder(channels, rate, quality);
    bool written = WriteHeaders(encoder, file.get());
    constexpr size_t kPiece = 4096;
    // A trailing partial frame is dropped: 10 samples over 3 channels give 3 frames.
    const size_t frames = samples.size() / size_t(channels);
    // The frames go in pieces of at most 4096: 10000 frames go in as 4096, 4096 and 1808.
    for (size_t start = 0; start < frames; start += kPiece) {
        const size_t count = std::min(kPiece, frames - start);
        // The analysis buffer is planar, one array per channel, so the loop below splits the
        // interleaved frames apart.
        float** buffer = vorbis_analysis_buffer(&encoder.dsp, int(count));
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                buffer[c][i] = samples[(start + i) * size_t(channels) + size_t(c)];
        vorbis_analysis_wrote(&encoder.dsp, int(count));
        written = WriteReadyBlocks(encoder, file.get()) && written;
    }
    // A zero-length write marks the end of input, so the last blocks come out and end the stream.
    vorbis_analysis_wrote(&encoder.dsp, 0);
    written = WriteReadyBlocks(encoder, file.get()) && written;
    ogg_page page;
    while (ogg_stream_flush(&encoder.stream, &page) != 0)
        written = WritePage(file.get(), page) && written;
    return written;
}
