// Ogg Vorbis data for tests, encoded from 16-bit frames with libvorbisenc.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TestSupport {

// Encodes interleaved 16-bit frames into one Ogg Vorbis file held in memory. The constructor
// writes the three header packets out as pages of their own, then Encode feeds the audio in blocks
// of 1024 frames and appends every page produced. Encode also ends the stream, so each writer
// serves a single Encode call, as in OggFile.
class OggWriter {
public:
    OggWriter(int channels, int rate) : m_channels(channels)
    {
        vorbis_info_init(&m_info);
        // Quality 0.3 on libvorbisenc's VBR scale.
        vorbis_encode_init_vbr(&m_info, channels, rate, 0.3f);
        vorbis_comment_init(&m_comment);
        vorbis_analysis_init(&m_dsp, &m_info);
        vorbis_block_init(&m_dsp, &m_block);
        // Serial number 1 for the single logical stream in the file.
        ogg_stream_init(&m_stream, 1);
        ogg_packet header, comment, codebooks;
        vorbis_analysis_headerout(&m_dsp, &m_comment, &header, &comment, &codebooks);
        ogg_stream_packetin(&m_stream, &header);
        ogg_stream_packetin(&m_stream, &comment);
        ogg_stream_packetin(&m_stream, &codebooks);
        ogg_page page;
        // Flushing puts the headers on pages of their own before any audio, as the Vorbis layout
        // requires.
        while (ogg_stream_flush(&m_stream, &page))
            Append(page);
    }
    ~OggWriter()
    {
        ogg_stream_clear(&m_stream);
        vorbis_block_clear(&m_block);
        vorbis_dsp_clear(&m_dsp);
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
    }
    // Copying is deleted because the libvorbis and libogg states are owned here and cleared once,
    // in the destructor.
    OggWriter(const OggWriter&) = delete;
    OggWriter& operator=(const OggWriter&) = delete;

    std::string Encode(const std::vector<int16_t>& samples)
    {
        // A trailing partial frame, if any, is dropped by the integer division.
        int frames = static_cast<int>(samples.size()) / m_channels;
        for (int start = 0; start < frames; start += 1024) {
            // For example, 4410 frames go in as four blocks of 1024 and a last block of 314.
            int count = std::min(1024, frames - start);
            float** buffer = vorbis_analysis_buffer(&m_dsp, count);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < m_channels; ++c)
                    buffer[c][i] = samples[static_cast<size_t>(start + i) * m_channels + c] / 32768.0f;
            vorbis_analysis_wrote(&m_dsp, count);
            Drain();
        }
        // Writing 0 frames ends the input, so the encoder emits its remaining blocks and marks the
        // last packet.
        vorbis_analysis_wrote(&m_dsp, 0);
        Drain();
        return m_data;
    }

private:
    void Append(const ogg_page& page)
    {
        m_data.append(reinterpret_cast<const char*>(page.header), page.header_len);
        m_data.append(reinterpret_cast<const char*>(page.body), page.body_len);
    }
    // Runs each finished block through analysis and bitrate management and writes out each
    // packet's full pages; the closing flush then adds any partial page, so m_data holds all that
    // has been encoded.
    void Drain()
    {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1) {
            vorbis_analysis(&m_block, nullptr);
            vorbis_bitrate_addblock(&m_block);
            while (vorbis_bitrate_flushpacket(&m_dsp, &packet)) {
                ogg_stream_packetin(&m_stream, &packet);
                while (ogg_stream_pageout(&m_stream, &page))
                    Append(page);
            }
        }
        while (ogg_stream_flush(&m_stream, &page))
            Append(page);
    }

    int m_channels;
    // The file built so far; Encode returns a copy of it.
    std::string m_data;
    vorbis_info m_info;
    vorbis_comment m_comment;
    vorbis_dsp_state m_dsp;
    vorbis_block m_block;
    ogg_stream_state m_stream;
};

// The writer lives only for this call, so its encoder state is cleared before the caller uses the
// data.
inline std::string OggFile(const std::vector<int16_t>& samples, int channels, int rate)
{
    return OggWriter(channels, rate).Encode(samples);
}

// The same stream with the last page's sample position raised by `extraFrames`: the stream then claims
// more samples than it holds. The page checksum is made right again.
inline std::string OggClaimingMore(std::string data, int64_t extraFrames)
{
    // Finds the final page by its capture pattern.
    size_t last = data.rfind("OggS");
    int64_t granule = 0;
    // Ogg keeps a page's granule position in the 8 bytes at header offset 6.
    std::memcpy(&granule, &data[last + 6], 8);
    granule += extraFrames;
    std::memcpy(&data[last + 6], &granule, 8);
    ogg_page page;
    auto* bytes = reinterpret_cast<unsigned char*>(&data[last]);
    page.header = bytes;
    // The header has 27 fixed bytes plus one lacing value per segment, and the segment count is at
    // byte 26.
    page.header_len = 27 + bytes[26];
    page.body = bytes + page.header_len;
    page.body_len = static_cast<long>(data.size() - last) - page.header_len;
    // The CRC covers both header and body, so it is recomputed after the granule change; readers
    // reject a page whose checksum does not match.
    ogg_page_checksum_set(&page);
    return data;
}

}  // namespace TestSupport
