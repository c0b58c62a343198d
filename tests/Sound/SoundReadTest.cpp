/*
 * Checks the source readers. CWaveSoundRead walks RIFF chunks to the format and the data,
 * COggSoundRead decodes Ogg Vorbis to 16-bit PCM, and the free Wave* steps do the same RIFF walk
 * on a CRiffFile the caller owns. A reader is opened by resource id, by resource name or by file
 * path, read in pieces until a read returns zero bytes, and rewound with Reset. Failures return
 * E_FAIL and leave a log line, which the tests match exactly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "Sound/OggEncoder.h"
#include "Sound/SoundFixture.h"
#include "Sound/SoundRead.h"
#include "Support/SoundSamples.h"
#include "Support/TempFolder.h"
#include "Utils/Log.h"

using namespace TestSupport;

namespace {

// Reads everything in pieces of `piece` bytes; the sizes of the pieces in order.
std::vector<unsigned> ReadPieces(CSoundRead& reader, unsigned piece, std::string* data = nullptr)
{
    std::vector<unsigned> sizes;
    std::vector<BYTE> buffer(piece);
    // The guard turns a reader that never returns 0 into a failure instead of a hang; the final
    // zero-byte read is recorded too.
    for (int guard = 0; guard < 10000; ++guard) {
        unsigned read = 0;
        EXPECT_EQ(reader.Read(piece, buffer.data(), &read), S_OK);
        sizes.push_back(read);
        if (data)
            data->append(reinterpret_cast<const char*>(buffer.data()), read);
        if (read == 0)
            break;
    }
    return sizes;
}

class SoundReadTest : public ::testing::Test {
protected:
    TempFolder m_folder{"sound-read"};
};

TEST_F(SoundReadTest, BrokenWaveFilesFailWithTheirMessage)
{
    const std::string fmt = RiffChunk("fmt ", PcmFormat(1, 22050, 16));
    const std::string data = RiffChunk("data", std::string(400, '\x01'));
    struct Case {
        const char* what;
        std::string content;
        const char* message;
    };
    // PcmFormat's fourth argument is the format tag. A tag of 2 makes the reader expect a cbSize
    // word after the 16-byte record, and then that many extra bytes.
    const Case cases[] = {
        {"empty file", "", "  ReadMMIO error: mmioDescend returned 109\n"},
        {"not a wave", RiffChunk("RIFF", "AVI " + fmt + data), "  ReadMMIO error: not RIFF/WAVE format\n"},
        {"no format", RiffWave(data), "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned 109\n"},
        {"14-byte format", RiffWave(RiffChunk("fmt ", PcmFormat(1, 22050, 16).substr(0, 14)) + data),
         "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n"},
        {"format without its extra-byte count", RiffWave(RiffChunk("fmt ", PcmFormat(1, 22050, 16, 2)) + data),
         "  ReadMMIO error: mmioRead returned != size of WORD\n"},
        {"extra bytes beyond the format chunk",
         RiffWave(RiffChunk("fmt ", PcmFormat(1, 22050, 16, 2) + LittleEndian(32, 2)) + data),
         "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n"},
        {"no data", RiffWave(fmt), "  WaveStartDataRead error: mmioDescend returned 109\n"},
        {"data longer than the file", RiffWave(fmt + RiffChunk("data", std::string(400, '\x01'), 400000)),
         "  WaveStartDataRead error: mmioDescend returned 109\n"},
    };
    for (const Case& c : cases) {
        std::string path = m_folder.Write("broken.wav", c.content);
        LogCapture log;
        CWaveSoundRead reader;
        EXPECT_EQ(reader.Open(0, path.c_str()), E_FAIL) << c.what;
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.what << ": " << log.Text();
    }

    LogCapture log;
    CWaveSoundRead reader;
    EXPECT_EQ(reader.Open(0, m_folder.File("missing.wav").c_str()), E_FAIL);
    // Log lines carry a prefix ending in " - "; only what follows is compared, and it must be the
    // last text in the log.
    EXPECT_EQ(log.Text().substr(log.Text().find(" - ") + 3), "  WaveOpenFile error: mmioOpen returned NULL\n");
}

TEST_F(SoundReadTest, AFormatWithExtraBytesKeepsThemAfterTheRecord)
{
    std::string extra(32, '\x5A');
    std::string format = PcmFormat(1, 22050, 4, 2) + LittleEndian(32, 2) + extra;
    std::string path =
        m_folder.Write("adpcm.wav", RiffWave(RiffChunk("fmt ", format) + RiffChunk("data", std::string(64, 'x'))));
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, path.c_str()), S_OK);
    // 16 bytes of record, 2 bytes of cbSize and 32 extra bytes make 50, so the extra bytes start
    // at offset 18.
    ASSERT_EQ(reader.GetFullFormat().size(), 50u);
    EXPECT_EQ(std::string(reader.GetFullFormat().begin() + 18, reader.GetFullFormat().end()), extra);
    WAVEFORMATEX first = reader.GetFormat();
    EXPECT_EQ(first.wFormatTag, 2);
    EXPECT_EQ(first.cbSize, 32);
    EXPECT_EQ(first.wBitsPerSample, 4);
}

TEST_F(SoundReadTest, WaveSizeCountsWhatIsLeftUntilReset)
{
    // 1,000 stereo 16-bit frames make 4,000 bytes.
    std::vector<int16_t> samples = SineFrames(1000, 2, 22050);
    std::string path = m_folder.Write("tone.wav", WaveFile(samples, 2, 22050));
    CWaveSoundRead reader;
    EXPECT_EQ(reader.GetFormat().nChannels, 0) << "zeros before a format was read";
    ASSERT_EQ(reader.Open(0, path.c_str()), S_OK);
    // The wave reader always reports 0 remaining samples; only the Ogg reader counts frames.
    EXPECT_EQ(reader.GetRemainingSamples(), 0u);
    EXPECT_EQ(reader.GetSize(), 4000u);
    std::string data;
    // 4,000 bytes in pieces of 1,500 give 1,500, 1,500, 1,000 and then an empty read.
    EXPECT_EQ(ReadPieces(reader, 1500, &data), (std::vector<unsigned>{1500, 1500, 1000, 0}));
    EXPECT_EQ(data, SampleBytes(samples));
    // GetSize counts the bytes left to read, not the whole data chunk.
    EXPECT_EQ(reader.GetSize(), 0u);
    ASSERT_EQ(reader.Reset(), S_OK);
    EXPECT_EQ(reader.GetSize(), 4000u);
    WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(format.nBlockAlign, 4);
    // Two channels of 2 bytes give a block of 4, and 22,050 × 4 = 88,200.
    EXPECT_EQ(format.nAvgBytesPerSec, 88200u);
}

TEST_F(SoundReadTest, TheWaveStepsWorkOnAHandleOfTheirOwn)
{
    std::vector<int16_t> samples = SineFrames(500, 1, 22050);
    std::string path = m_folder.Write("steps.wav", WaveFile(samples, 1, 22050));
    CRiffFile file;
    std::vector<uint8_t> format;
    CRiffFile::Chunk riff, data;
    ASSERT_EQ(WaveOpenFile(0, path.c_str(), file, format, riff), S_OK);
    // Plain PCM gives a format exactly as long as WAVEFORMATEX.
    EXPECT_EQ(format.size(), sizeof(WAVEFORMATEX));
    ASSERT_EQ(WaveStartDataRead(file, riff, data), S_OK);
    // 500 mono 16-bit frames make 1,000 bytes; data.size counts down as reads go on.
    EXPECT_EQ(data.size, 1000u);
    std::vector<BYTE> buffer(1000);
    unsigned read = 0;
    ASSERT_EQ(WaveReadFile(file, 600, buffer.data(), data, &read), S_OK);
    EXPECT_EQ(read, 600u);
    ASSERT_EQ(WaveReadFile(file, 600, buffer.data() + 600, data, &read), S_OK);
    EXPECT_EQ(read, 400u);
    EXPECT_EQ(data.size, 0u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), SampleBytes(samples));
    // Starting the data read again rewinds to the first sample.
    ASSERT_EQ(WaveStartDataRead(file, riff, data), S_OK);
    EXPECT_EQ(data.size, 1000u) << "back at the first sample";

    // A source whose format cannot be read is closed again, its format left alone.
    CRiffFile broken;
    std::vector<uint8_t> kept = {1, 2, 3};
    LogCapture log;
    EXPECT_EQ(WaveOpenFile(0, m_folder.Write("video.avi", RiffChunk("RIFF", "AVI ")).c_str(), broken, kept, riff),
              E_FAIL);
    EXPECT_FALSE(broken.IsOpen());
    EXPECT_EQ(kept, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_NE(log.Text().find("  ReadMMIO error: not RIFF/WAVE format\n"), std::string::npos) << log.Text();
}

TEST_F(SoundReadTest, ResourcesComeBeforeFiles)
{
    // A file in the working folder with a resource's name is not read while the resource exists.
    std::string here = std::filesystem::current_path().string();
    // Relative names must find tone.wav in this folder; the previous directory is restored below.
    ASSERT_EQ(chdir(m_folder.Path().c_str()), 0);
    m_folder.Write("tone.wav", WaveFile(SineFrames(10, 1, 8000), 1, 8000));
    struct Case {
        unsigned id;
        const char* name;
        unsigned size;
    };
    // Sizes tell the sources apart: the file holds 10 mono 16-bit frames, or 20 bytes, while the
    // resources hold 4,410 and 4,000 bytes.
    const Case cases[] = {
        {0, "tone.wav", 4410},  // the resource, by name
        {7, "", 4000},          // by id
        {7, "tone.wav", 4000},  // the id wins over the name
        {99, "tone.wav", 20},   // no such id: the name is a path
        {0, "TONE.WAV", 4410},  // resource names ignore case
        {0, "./tone.wav", 20},  // no such resource name
    };
    for (const Case& c : cases) {
        CWaveSoundRead reader;
        ASSERT_EQ(reader.Open(c.id, c.name), S_OK) << c.id << " " << c.name;
        EXPECT_EQ(reader.GetSize(), c.size) << c.id << " " << c.name;
    }
    ASSERT_EQ(chdir(here.c_str()), 0);
    CWaveSoundRead reader;
    // An unknown id with an empty name has nothing to fall back to.
    EXPECT_EQ(reader.Open(99, ""), E_FAIL);
}

TEST_F(SoundReadTest, OggReportsTheStreamFormatAndSize)
{
    const int frames = 100000;
    std::string path = m_folder.Write("long.ogg", OggFile(SineFrames(frames, 2, 44100), 2, 44100));
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, path.c_str()), S_OK);
    WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    // 100,000 stereo 16-bit frames make 400,000 bytes.
    EXPECT_EQ(reader.GetSize(), 4u * frames);
    EXPECT_EQ(reader.GetRemainingSamples(), static_cast<uint64_t>(frames));

    std::vector<unsigned> pieces = ReadPieces(reader, 40960);
    ASSERT_EQ(pieces.size(), 11u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(pieces[i], 40960u);
    // Nine pieces of 40,960 make 368,640 bytes, leaving 31,360 for the tenth; the eleventh read is
    // empty.
    EXPECT_EQ(pieces[9], 4u * frames - 9 * 40960);
    EXPECT_EQ(pieces[10], 0u);
    EXPECT_EQ(reader.GetRemainingSamples(), 0u);

    ASSERT_EQ(reader.Reset(), S_OK);
    EXPECT_EQ(reader.GetRemainingSamples(), static_cast<uint64_t>(frames));
}

TEST_F(SoundReadTest, OggFromAResourceDecodesLikeTheFile)
{
    std::string file = m_folder.File("tone.ogg");
    std::filesystem::copy_file(std::filesystem::path(TEST_DATA_DIR) / "tone.ogg", file);
    COggSoundRead fromFile;
    COggSoundRead byName;
    COggSoundRead byId;
    ASSERT_EQ(fromFile.Open(0, file.c_str()), S_OK);
    // The resource by name and by id 8 must decode to the same bytes as the copied file.
    ASSERT_EQ(byName.Open(0, "Tone.ogg"), S_OK);
    ASSERT_EQ(byId.Open(8, nullptr), S_OK);
    std::string expected;
    ReadPieces(fromFile, 4096, &expected);
    EXPECT_EQ(expected.size(), 11025u * 4);
    for (COggSoundRead* reader : {&byName, &byId}) {
        std::string decoded;
        // The piece size differs from the one used for the file, so the output must not depend on
        // it.
        ReadPieces(*reader, 3000, &decoded);
        EXPECT_EQ(decoded, expected);
        ASSERT_EQ(reader->Reset(), S_OK);
        decoded.clear();
        ReadPieces(*reader, 3000, &decoded);
        EXPECT_EQ(decoded, expected) << "again after Reset";
    }
}

TEST_F(SoundReadTest, BrokenOggSourcesFailOrEndCleanly)
{
    std::string good = OggFile(SineFrames(30000, 1, 22050), 1, 22050);
    struct Case {
        const char* what;
        std::string content;
        const char* message;
    };
    const Case cases[] = {
        {"empty file", "", "  CCOggSoundRead::Open error: ov_open returned -132\n"},
        {"not Ogg", std::string(5000, 'x'), "  CCOggSoundRead::Open error: ov_open returned -132\n"},
        {"headers cut", good.substr(0, 200), "  CCOggSoundRead::Open error: ov_open returned"},
    };
    for (const Case& c : cases) {
        std::string path = m_folder.Write("broken.ogg", c.content);
        LogCapture log;
        COggSoundRead reader;
        EXPECT_EQ(reader.Open(0, path.c_str()), E_FAIL) << c.what;
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.what << ": " << log.Text();
    }
    LogCapture log;
    COggSoundRead reader;
    // An empty path fails at fopen.
    EXPECT_EQ(reader.Open(0, ""), E_FAIL);
    EXPECT_NE(log.Text().find("  CCOggSoundRead::Open error: fopen call failed\n"), std::string::npos);

    // Cut in the middle of the audio: whatever opens reads to an end.
    std::string path = m_folder.Write("cut.ogg", good.substr(0, good.size() / 2));
    COggSoundRead cut;
    // The cut file may or may not open; if it does, reading must end within 1,000 reads, either
    // with an empty read or with a failure.
    if (SUCCEEDED(cut.Open(0, path.c_str()))) {
        std::vector<BYTE> buffer(4096);
        unsigned read = 1;
        int reads = 0;
        while (read > 0 && reads < 1000 && SUCCEEDED(cut.Read(4096, buffer.data(), &read)))
            ++reads;
        EXPECT_LT(reads, 1000);
    }
}

}  // namespace
