// The PCM decoder: every reader against an independent decoder (sox, oggdec,
// mpg123) on the same files, Tonvia's wave image byte for byte, the chunk
// walk, float conversion, seeking and the minimal wave image.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/VkMemory.h"
#include "Library/Main/VkSoundConvert.h"
#include "Platform/Testing.h"
#include "ToneSynthesis.h"

namespace {

using namespace Velkor;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Reads the whole file as raw bytes. A path that cannot be opened yields an empty vector, because
// the stream iterator range is then empty.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs the command through the shell with stderr discarded and returns everything it wrote to
// stdout. The exit status is not looked at, so callers treat an empty result as failure. The
// result is also empty when popen itself fails.
Bytes CommandOutput(const std::string& command) {
    Bytes bytes;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return bytes;
    uint8_t buffer[65536];
    // Reads in 64 KiB blocks until fread returns 0, which happens at end of output or on a read
    // error.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    pclose(pipe);
    return bytes;
}

// True only when the shell reports exit status 0. All output is discarded.
bool RunCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Writes the value little-endian, low byte first. For example, 0x12345678 becomes 78 56 34 12.
void Append32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}
// Writes a RIFF chunk: the four-byte id, the body size as a 32-bit little-endian value, then the
// body. An odd body gets one zero pad byte that the size does not count, unless pad is false. A
// 3-byte body thus takes 4 + 4 + 3 + 1 = 12 bytes with size field 3.
void AppendChunk(Bytes& bytes, const char* id, const Bytes& body, bool pad = true) {
    bytes.insert(bytes.end(), id, id + 4);
    Append32(bytes, uint32_t(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (pad && body.size() % 2) bytes.push_back(0);
}
// Builds a "fmt " chunk body. The average byte rate is rate × channels × bits / 8 and the block
// align is channels × bits / 8, both in 32-bit arithmetic. For 8000 Hz mono 8-bit that gives 8000
// and 1. Only the first 16 bytes are kept, or 18 when the zero extra-size field is wanted.
Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool withExtraSize) {
    WAVEFORMATEX format{tag, channels, rate, rate * channels * bits / 8, uint16_t(channels * bits / 8), bits, 0};
    const auto* p = reinterpret_cast<const uint8_t*>(&format);
    return Bytes(p, p + (withExtraSize ? 18 : 16));
}

// A wave file of the chunks given, in order.
Bytes Riff(const std::vector<std::pair<const char*, Bytes>>& chunks) {
    // The RIFF size bytes start at 0 and are filled in once all chunks are appended. Every chunk
    // goes through AppendChunk, so odd bodies are padded.
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& [id, body] : chunks) AppendChunk(file, id, body);
    // The RIFF size counts everything after its own 8-byte id and size: the "WAVE" tag plus all
    // chunks.
    uint32_t size = uint32_t(file.size() - 8);
    memcpy(&file[4], &size, 4);
    return file;
}

// Makes bytes that do not repeat every 256. Each 256-byte stretch is shifted by one from the one
// before: i = 1 gives 7, and i = 256 gives (1792 + 1) mod 256 = 1. A reader that starts at a wrong
// offset therefore produces different bytes.
Bytes Ramp(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 256);
    return bytes;
}

// The result of one DecodeWhole call. The -1 defaults stay for anything not reached. method,
// querySize, format and pcm are only filled after a successful open.
struct Decoded {
    int opened = -1;
    int method = -1;
    WAVEFORMATEX format{};
    int64_t querySize = -1;
    Bytes pcm;
};

// Opens, decodes whole and closes; no block of the decoder may be left.
Decoded DecodeWhole(const Bytes& file) {
    // The allocator's block count is taken before anything is opened, so the check at the end sees
    // only what this decode left behind.
    ALLOCATION_TOTALS before = QueryAllocationTotals();
    Decoded result;
    // The memory stream reads the caller's buffer in place through file.data(). The buffer is the
    // function's parameter, so it outlives the source.
    STREAM_SOURCE source = OpenMemoryStreamSource(file.data(), uint32_t(file.size()));
    PCM_DECODER decoder;
    result.opened = OpenPcmDecoder(&decoder, source);
    if (result.opened == 0) {
        result.method = decoder.method;
        // The size is asked before decoding starts, so the tests can compare the predicted size
        // with what decoding actually yields.
        result.querySize = QueryDecodedSize(&decoder);
        void* pcm = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(DecodeWholeToPcm(&decoder, &result.format, &pcm, &size), 0);
        // The PCM is copied out first. The library's buffer is then freed with FreeMemory, since
        // any block left over would fail the leak check below.
        result.pcm.assign(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size);
        FreeMemory(pcm);
        EXPECT_EQ(ClosePcmDecoder(&decoder), 0);
    }
    // The source is released whether or not the open succeeded, so a refused file does not leave
    // its stream behind.
    source.ops.ReleaseStream(source.handle);
    // These checks run after every decode: no allocator blocks may remain, and no codec stream may
    // stay open.
    EXPECT_EQ(QueryAllocationTotals().blockCount, before.blockCount) << "the decoder left blocks behind";
    EXPECT_EQ(Platform::Testing::OpenCodecStreamCount(), 0);
    return result;
}

class SoundDecoding : public testing::Test {
protected:
    // Runs once for the whole suite. It starts the decoding layer and makes a fresh temp
    // directory. It then has sox synthesise two sources that the tests convert into other formats:
    // 1.3 s of 22050 Hz stereo and 0.7 s of 11025 Hz mono, both 16-bit. The -R option makes sox's
    // output repeatable.
    static void SetUpTestSuite() {
        ASSERT_EQ(StartPcmDecoding(), 0);
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's
        // name.
        char pattern[] = "/tmp/velkor-sound-convert-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_TRUE(RunCommand("sox -R -n -r 22050 -c 2 -b 16 " + Path("stereo.wav") +
                        " synth 1.3 sine 300-3000 square 100-900 vol 0.8"));
        ASSERT_TRUE(RunCommand("sox -R -n -r 11025 -c 1 -b 16 " + Path("mono.wav") + " synth 0.7 sawtooth 50-2000 vol 0.7"));
    }
    // Mirrors SetUpTestSuite: removes the directory with every generated file, then pairs the
    // earlier StartPcmDecoding with EndPcmDecoding.
    static void TearDownTestSuite() {
        fs::remove_all(directory);
        EndPcmDecoding();
    }
    static std::string Path(const std::string& name) { return directory + "/" + name; }
    // sox's own decoding to 16-bit samples, without dither.
    static Bytes SoxPcm16(const std::string& name) {
        // -D turns dither off. The output is raw signed 16-bit little-endian samples on stdout,
        // the same layout the decoder produces.
        return CommandOutput("sox " + Path(name) + " -D -t raw -e signed -b 16 -L -");
    }
    // Shared by every test in the suite and set once in SetUpTestSuite, so Path only works after
    // that has run.
    static inline std::string directory;
};

// ---- The readers against independent decoders ------------------------------------------------

TEST_F(SoundDecoding, EveryReaderMatchesAnIndependentDecoder) {
    struct Case {
        const char* name;
        std::string make;       // writes the file
        std::string reference;  // prints the PCM it should decode to
        int method;
        uint16_t bits;
    } cases[] = {
        {"pcm16.wav", "cp " + Path("stereo.wav") + " " + Path("pcm16.wav"), "sox", kPcmMethodWave, 16},
        {"pcm8.wav", "sox -R " + Path("mono.wav") + " -b 8 " + Path("pcm8.wav"), "raw8", kPcmMethodWave, 8},
        {"pcm24.wav", "sox -R " + Path("stereo.wav") + " -b 24 " + Path("pcm24.wav"), "sox", kPcmMethodAcm, 16},
        {"ima.wav", "sox -R " + Path("stereo.wav") + " -e ima-adpcm " + Path("ima.wav"), "sox", kPcmMethodAcm, 16},
        {"ulaw.wav", "sox -R " + Path("mono.wav") + " -e u-law " + Path("ulaw.wav"), "sox", kPcmMethodAcm, 16},
        {"vorbis.ogg", "oggenc -Q -q 3 -o " + Path("vorbis.ogg") + " " + Path("stereo.wav"), "oggdec", kPcmMethodOgg,
         16},
        {"layer3.mp3", "cp " + std::string(VELKOR_SOURCE_DIR) + "/tests/fixtures/codec-stereo.mp3 " + Path("layer3.mp3"),
         "mpg123", kPcmMethodAcm, 16},
        {"mono.flac", "sox -R " + Path("mono.wav") + " " + Path("mono.flac"), "sox", kPcmMethodMemory, 16},
    };
    // Each case first writes its file, then gets the expected PCM from the reference tool, then
    // decodes with the library. The method, an output tag of 1 (PCM), the bit depth, the predicted
    // size and every byte must all match.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RunCommand(c.make));
        std::string reference = c.reference;
        // "raw8" has sox write the file's samples raw in their own 8-bit encoding, since no output
        // encoding is given. mpg123 -s writes raw samples to stdout. Only the 8-bit wave is
        // expected to keep 8 bits; the 24-bit wave goes through the conversion method and comes
        // out 16-bit.
        Bytes expected = reference == "sox"      ? SoxPcm16(c.name)
                         : reference == "raw8"   ? CommandOutput("sox " + Path(c.name) + " -t raw -")
                         : reference == "oggdec" ? CommandOutput("oggdec -Q -R -o - " + Path(c.name))
                                                 : CommandOutput("mpg123 -q --no-gapless --no-infoframe -s " + Path(c.name));
        // Empty output means the reference tool is missing or failed. The case stops there rather
        // than comparing against nothing.
        ASSERT_FALSE(expected.empty());
        Decoded decoded = DecodeWhole(ReadFile(Path(c.name)));
        ASSERT_EQ(decoded.opened, 0);
        EXPECT_EQ(decoded.method, c.method);
        EXPECT_EQ(decoded.format.formatTag, 1);
        EXPECT_EQ(decoded.format.bitsPerSample, c.bits);
        EXPECT_EQ(decoded.querySize, int64_t(expected.size()));
        EXPECT_EQ(decoded.pcm.size(), expected.size());
        EXPECT_TRUE(decoded.pcm == expected);
    }
}

TEST_F(SoundDecoding, TonviasWaveImageComesOutByteForByte) {
    // A 2 × 2 image of four RGB pixels, 12 bytes, passed to the wave image builder together with
    // its width and height.
    std::vector<uint8_t> rgb = {255, 0, 0, 120, 120, 0, 0, 0, 255, 40, 200, 90};
    Tonvia::WaveImage image;
    ASSERT_EQ(Tonvia::BuildWaveImage(Tonvia::MakeWaveHeaderTemplate(), {2, 2, rgb.data()}, &image),
              Tonvia::WaveResult::Built);
    Bytes file(image.data(), image.data() + image.size());
    Decoded decoded = DecodeWhole(file);
    ASSERT_EQ(decoded.opened, 0);
    EXPECT_EQ(decoded.method, kPcmMethodWave);
    // The image must read as 8-bit mono PCM at 44100 Hz with 44100 bytes per second and a block
    // align of 1.
    WAVEFORMATEX expected{1, 1, 44100, 44100, 1, 8, 0};
    EXPECT_EQ(memcmp(&decoded.format, &expected, sizeof expected), 0);
    // Everything after the 44-byte header (12 for RIFF, 8 + 16 for "fmt ", 8 for the data header)
    // must come back unchanged. That is 44100 bytes, one second at this format.
    EXPECT_TRUE(decoded.pcm == Bytes(file.begin() + 44, file.end()));
    EXPECT_EQ(decoded.pcm.size(), 44100u);
}

// ---- Layer III framing --------------------------------------------------------------------------

TEST_F(SoundDecoding, Id3TagsAroundLayerThreeAreSkipped) {
    Bytes mp3 = ReadFile(std::string(VELKOR_SOURCE_DIR) + "/tests/fixtures/codec-mono.mp3");
    Bytes reference = CommandOutput("mpg123 -q --no-gapless --no-infoframe -s " + std::string(VELKOR_SOURCE_DIR) +
                                    "/tests/fixtures/codec-mono.mp3");
    ASSERT_FALSE(reference.empty());
    // Tag bodies full of frame-sync bytes: only the tag sizes keep them out.
    auto id3v2 = [](uint8_t version, uint8_t flags, uint32_t size) {
        Bytes tag = {'I', 'D', '3', version, 0, flags, uint8_t(size >> 21 & 0x7F), uint8_t(size >> 14 & 0x7F),
                     uint8_t(size >> 7 & 0x7F), uint8_t(size & 0x7F)};
        // With version 4 and flag 0x10, 10 footer bytes follow that the size field leaves out, so
        // the reader must add them itself. Every body byte is 0xFF.
        tag.resize(tag.size() + size + ((version == 4 && (flags & 0x10)) ? 10 : 0), 0xFF);
        return tag;
    };
    // An ID3v1 tag is 128 bytes starting "TAG" and goes after the audio. Its 0xFF filler must not
    // be read as a trailing frame.
    Bytes id3v1 = {'T', 'A', 'G'};
    id3v1.resize(128, 0xFF);
    struct Case {
        const char* name;
        Bytes front, back;
    } cases[] = {
        {"bare", {}, {}},
        {"ID3v2.3", id3v2(3, 0, 300), {}},
        {"ID3v2.4 with footer", id3v2(4, 0x10, 200), {}},
        {"ID3v1", {}, id3v1},
        {"both", id3v2(3, 0, 1000), id3v1},
    };
    // The same frames are wrapped in each tag layout. The output must equal mpg123's decoding of
    // the bare file, so no tag byte may become a frame or shift the frames.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.front;
        file.insert(file.end(), mp3.begin(), mp3.end());
        file.insert(file.end(), c.back.begin(), c.back.end());
        Decoded decoded = DecodeWhole(file);
        ASSERT_EQ(decoded.opened, 0);
        EXPECT_EQ(decoded.method, kPcmMethodAcm);
        EXPECT_EQ(decoded.format.channels, 1);
        EXPECT_EQ(decoded.format.samplesPerSecond, 22050u);
        EXPECT_EQ(decoded.querySize, int64_t(reference.size()));
        EXPECT_TRUE(decoded.pcm == reference);
    }
}

TEST_F(SoundDecoding, LayerOneAndTwoAreLeftToOtherReaders) {
    ASSERT_TRUE(RunCommand("sox -R " + Path("mono.wav") + " -r 22050 " + Path("mono22.wav")));
    // With quartz.dll hidden, only the library's own readers remain, so a file they refuse must
    // fail to open.
    Platform::Testing::HideModule("quartz.dll");
    for (const char* layer : {"1", "2"}) {
        SCOPED_TRACE(layer);
        // A layer II/I frame header by hand: MPEG-1, no CRC, 128 kbit/s, 44100 Hz.
        Bytes file(4000, 0);
        // Writes a four-byte header every 418 bytes, as long as all four bytes fit. That puts
        // headers at 0, 418, …, 3762: ten frames in all, with zeros between them.
        for (size_t at = 0; at + 4 <= file.size(); at += 418) {
            file[at] = 0xFF;
            // In the second byte, 0xFF sets the layer bits to 11 (layer I) and 0xFD sets them to
            // 10 (layer II). The MPEG-1 version bits and the no-CRC bit are the same in both.
            file[at + 1] = layer[0] == '1' ? 0xFF : 0xFD;
            file[at + 2] = 0x90;
            file[at + 3] = 0x00;
        }
        EXPECT_EQ(DecodeWhole(file).opened, -1);
    }
    Platform::Testing::RestoreAllModulesAndClasses();
}

// ---- Chunks -------------------------------------------------------------------------------------------

TEST_F(SoundDecoding, ChunkWalkSkipsWhatItShouldAndNoMore) {
    // 301 bytes is odd, so the data chunk carries a pad byte that must not be decoded.
    Bytes data = Ramp(301);
    Bytes fmt16 = FormatBody(1, 1, 8000, 8, false);
    Bytes list = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a', 'b', 'c'};  // odd: padded
    Bytes bext(603, 'x');
    // Three bytes that begin like a Layer III frame header. They make an odd chunk whose pad byte
    // must be skipped too.
    Bytes odd = {0xFF, 0xFB, 0x90};  // looks like a frame sync, and odd
    struct Case {
        const char* name;
        Bytes file;
        bool wave;
    } cases[] = {
        {"LIST between fmt and data", Riff({{"fmt ", fmt16}, {"LIST", list}, {"data", data}}), true},
        {"odd chunks between", Riff({{"fmt ", fmt16}, {"junk", odd}, {"JUNK", Bytes(5, 1)}, {"data", data}}), true},
        {"bext before fmt", Riff({{"bext", Bytes(604, 'x')}, {"fmt ", fmt16}, {"data", data}}), true},
        {"LIST before fmt", Riff({{"LIST", list}, {"fmt ", fmt16}, {"data", data}}), false},
        {"no data", Riff({{"fmt ", fmt16}, {"LIST", list}}), false},
        {"not WAVE", [&] {
             Bytes f = Riff({{"fmt ", fmt16}, {"data", data}});
             memcpy(&f[8], "AVI ", 4);
             return f;
         }(),
         false},
    };
    // An odd-sized bext is skipped by its size alone, without a pad byte.
    Bytes oddBext = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'b', 'e', 'x', 't'};
    Append32(oddBext, uint32_t(bext.size()));
    oddBext.insert(oddBext.end(), bext.begin(), bext.end());
    AppendChunk(oddBext, "fmt ", fmt16);
    AppendChunk(oddBext, "data", data);

    Platform::Testing::HideModule("quartz.dll");
    // Each accepted case must decode through the wave method to exactly the 301 data bytes. Each
    // refused case must fail to open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded decoded = DecodeWhole(c.file);
        EXPECT_EQ(decoded.opened, c.wave ? 0 : -1);
        if (!c.wave) continue;
        EXPECT_EQ(decoded.method, kPcmMethodWave);
        EXPECT_TRUE(decoded.pcm == data);
    }
    Decoded decoded = DecodeWhole(oddBext);
    ASSERT_EQ(decoded.opened, 0);
    EXPECT_TRUE(decoded.pcm == data);
    Platform::Testing::RestoreAllModulesAndClasses();
}

TEST_F(SoundDecoding, StatedSizesNeverReachPastTheFile) {
    Bytes fmt = FormatBody(1, 2, 8000, 16, true);
    Bytes data = Ramp(400);
    Bytes good = Riff({{"fmt ", fmt}, {"data", data}});
    Bytes longData = good;  // the data chunk claims 4 GB
    // data is the last chunk and 400 bytes is even, so its size field sits 4 bytes before the
    // body. Setting it to 0xFFFFFFFF claims about 4 GB.
    memset(&longData[good.size() - data.size() - 4], 0xFF, 4);
    Bytes longFormat = good;  // the "fmt " chunk claims 4 GB
    // Offset 16 is the "fmt " size field: 12 bytes of RIFF header, then the 4-byte chunk id.
    memset(&longFormat[16], 0xFF, 4);
    Bytes zeroRate = Riff({{"fmt ", FormatBody(1, 2, 0, 16, true)}, {"data", data}});
    // The first 30 bytes stop inside the format body: 12 + 8 header bytes and only 10 of its 18.
    Bytes cut(good.begin(), good.begin() + 30);

    // An oversized data size is cut to what the file holds, so exactly the 400 present bytes come
    // out.
    Decoded decoded = DecodeWhole(longData);
    ASSERT_EQ(decoded.opened, 0);
    EXPECT_TRUE(decoded.pcm == data) << "decoding ends with the file";
    // An empty data chunk still opens and yields zero bytes, which is different from a refusal.
    Decoded empty = DecodeWhole(Riff({{"fmt ", fmt}, {"data", {}}}));
    ASSERT_EQ(empty.opened, 0);
    EXPECT_EQ(empty.pcm.size(), 0u);
    Platform::Testing::HideModule("quartz.dll");
    // The oversized format size, a zero sample rate, the cut file, an empty file and 200 bytes of
    // 0xFF must all fail to open.
    for (const Bytes& file : {longFormat, zeroRate, cut, Bytes(), Bytes(200, 0xFF)})
        EXPECT_EQ(DecodeWhole(file).opened, -1);
    Platform::Testing::RestoreAllModulesAndClasses();
}

// The Ogg page checksum (polynomial 0x04C11DB7, no reflection), so that a
// patched header page still reads as sound.
void RestampOggPage(Bytes& file, size_t pageStart, size_t pageSize) {
    memset(&file[pageStart + 22], 0, 4);
    uint32_t crc = 0;
    for (size_t i = pageStart; i < pageStart + pageSize; ++i) {
        crc ^= uint32_t(file[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i) file[pageStart + 22 + i] = uint8_t(crc >> (8 * i));
}

// A rate whose byte rate (rate x 4 for 16-bit stereo output) is 2^32: in 32
// bits it wraps to 0, which every later division by the byte rate meets.
TEST_F(SoundDecoding, FormatsWhoseByteRateDoesNotFitAreRefused) {
    // 2^30 × 4 bytes per frame of 16-bit stereo output is exactly 2^32.
    constexpr uint32_t kWrappingRate = 1u << 30;
    // In the wave files, FormatBody's 32-bit arithmetic also leaves the stated average byte rate
    // at 0. For example, 2^30 × 2 × 32 is 2^36, which wraps to 0.
    Bytes floatWave = Riff({{"fmt ", FormatBody(3, 2, kWrappingRate, 32, true)}, {"data", Ramp(800)}});
    ASSERT_TRUE(RunCommand("oggenc -Q -q 3 -o " + Path("wrap.ogg") + " " + Path("stereo.wav")));
    Bytes ogg = ReadFile(Path("wrap.ogg"));
    // The first page holds the identification header alone: 27 bytes of page
    // header, one lacing value, then "\x01vorbis", version, channels, rate.
    ASSERT_EQ(ogg[26], 1);
    ASSERT_EQ(memcmp(&ogg[29], "vorbis", 6), 0);
    // The rate field begins at page offset 40: 28 header and lacing bytes, then 1 packet type
    // byte, 6 bytes of "vorbis", 4 version bytes and 1 channel byte.
    memcpy(&ogg[28 + 12], &kWrappingRate, 4);
    // The page length is 27 header bytes, one lacing byte, and the packet length held in that
    // lacing byte.
    RestampOggPage(ogg, 0, 28 + ogg[27]);
    Bytes pcm = Riff({{"fmt ", FormatBody(1, 2, kWrappingRate, 16, true)}, {"data", Ramp(800)}});
    // All three files must be refused at open. The message prints whatever byte rate the output
    // format was given.
    for (const Bytes* file : {&floatWave, &ogg, &pcm}) {
        Decoded decoded = DecodeWhole(*file);
        EXPECT_EQ(decoded.opened, -1) << "byte rate " << decoded.format.averageBytesPerSecond;
    }
}

// ---- Multichannel sources ----------------------------------------------------------------------

// Root mean square of one side of 16-bit stereo PCM.
double SideLevel(const Bytes& pcm, int side) {
    double sum = 0;
    size_t count = pcm.size() / 4;
    for (size_t frame = 0; frame < count; ++frame) {
        int16_t sample;
        memcpy(&sample, &pcm[frame * 4 + size_t(side) * 2], 2);
        sum += double(sample) * sample;
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

// A 5.1 source with a tone in one channel only comes out as stereo: that
// channel at its down-mix gains (front 1, centre and surround 0.7071, LFE
// left out), all scaled by 1 / (1 + 0.7071 + 0.7071). The channel is given
// in the wave layout (L R C LFE Ls Rs, FLAC's too); the Vorbis encoder moves
// it to Vorbis's order (L C R Ls Rs LFE), which the decoder must undo.
TEST_F(SoundDecoding, MultichannelSourcesComeOutDownMixedToStereo) {
    // 0.5 s at 16000 Hz is 8000 mono frames. That is the frame count later expected in the stereo
    // output.
    ASSERT_TRUE(RunCommand("sox -R -n -r 16000 -c 1 -b 16 " + Path("tone.wav") + " synth 0.5 sine 440 vol 0.5"));
    double tone = SideLevel(SoxPcm16("tone.wav"), 0);  // mono read as stereo pairs: about the tone's level
    // scale = 1 / 2.4142 ≈ 0.4142 is the level of a front channel. centre ≈ 0.2929 is the level of
    // the centre or a surround channel on each side it feeds.
    const double scale = 1 / (1 + 2 * 0.70710678), centre = 0.70710678 * scale;
    struct Case {
        const char* name;
        std::string encode;  // from surround.wav to the file
        int method;
        int channel;  // 0-based, wave layout
        double left, right;
        double tolerance;  // of the levels, relative
    } cases[] = {
        {"wave front left", "cp", kPcmMethodAcm, 0, scale, 0, 0.01},
        {"wave centre", "cp", kPcmMethodAcm, 2, centre, centre, 0.01},
        {"wave LFE", "cp", kPcmMethodAcm, 3, 0, 0, 0.01},
        {"wave surround right", "cp", kPcmMethodAcm, 5, 0, centre, 0.01},
        {"FLAC surround left", "flac", kPcmMethodMemory, 4, centre, 0, 0.01},
        {"Vorbis centre", "ogg", kPcmMethodOgg, 2, centre, centre, 0.1},
        {"Vorbis front right", "ogg", kPcmMethodOgg, 1, 0, scale, 0.1},
        {"Vorbis LFE", "ogg", kPcmMethodOgg, 3, 0, 0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string remix = " remix";
        // sox writes six output channels, with the tone in the chosen one only. Channel 2, for
        // example, gives " remix 0 0 1 0 0 0".
        for (int channel = 0; channel < 6; ++channel) remix += channel == c.channel ? " 1" : " 0";
        ASSERT_TRUE(RunCommand("sox -R " + Path("tone.wav") + " " + Path("surround.wav") + remix));
        std::string file = std::string("surround.") + (std::string(c.encode) == "cp" ? "wav" : c.encode);
        // The "cp" cases read surround.wav itself, so their encode step is "true", which does
        // nothing.
        std::string encode = c.encode == "flac" ? "sox -R " + Path("surround.wav") + " " + Path(file)
                             : c.encode == "ogg"  ? "oggenc -Q -q 8 -o " + Path(file) + " " + Path("surround.wav")
                                                  : "true";
        ASSERT_TRUE(RunCommand(encode));
        Decoded decoded = DecodeWhole(ReadFile(Path(file)));
        ASSERT_EQ(decoded.opened, 0);
        EXPECT_EQ(decoded.method, c.method);
        // Whatever the source, the output is 16-bit stereo at 16000 Hz: 64000 bytes per second
        // with a block align of 4.
        WAVEFORMATEX stereo{1, 2, 16000, 64000, 4, 16, 0};
        EXPECT_EQ(memcmp(&decoded.format, &stereo, sizeof stereo), 0);
        EXPECT_EQ(decoded.querySize, int64_t(decoded.pcm.size()));
        // Wave and FLAC must give exactly 8000 frames (32000 bytes). Vorbis may be off by up to
        // 1024 frames.
        EXPECT_NEAR(decoded.pcm.size(), 8000u * 4, c.encode == "ogg" ? 4 * 1024 : 0);
        // The +1 is an absolute margin, so channels expected to be silent still allow rounding
        // noise. The LFE case, for example, accepts up to 0.01 × tone + 1.
        EXPECT_NEAR(SideLevel(decoded.pcm, 0), c.left * tone, c.tolerance * tone + 1);
        EXPECT_NEAR(SideLevel(decoded.pcm, 1), c.right * tone, c.tolerance * tone + 1);
    }
}

// ---- Float samples ---------------------------------------------------------------------------------------

TEST_F(SoundDecoding, FloatSamplesBecomeTruncatedSixteenBitPcm) {
    // Each value is scaled by 32768, truncated toward zero and clamped. So 0.5 gives 16384,
    // -0.00002 gives -0.65, which truncates to 0, and both 1.0 and 1.5 clamp to 32767.
    const float values[] = {1.0f, -1.0f, 0.5f, -0.00002f, 0.25f, 1.5f, -2.0f, -0.5f};
    const int16_t expected[] = {32767, -32768, 16384, 0, 8192, 32767, -32768, -16384};
    Bytes data(reinterpret_cast<const uint8_t*>(values), reinterpret_cast<const uint8_t*>(values) + sizeof values);
    // The same eight floats read as eight mono frames or as four stereo frames. The output bytes
    // must be the same in both.
    for (uint16_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Decoded decoded = DecodeWhole(Riff({{"fmt ", FormatBody(3, channels, 48000, 32, true)}, {"data", data}}));
        ASSERT_EQ(decoded.opened, 0);
        EXPECT_EQ(decoded.method, kPcmMethodWave);
        WAVEFORMATEX format{1, channels, 48000, 48000u * 2 * channels, uint16_t(2 * channels), 16, 0};
        EXPECT_EQ(memcmp(&decoded.format, &format, sizeof format), 0);
        EXPECT_EQ(decoded.querySize, int64_t(sizeof expected));
        ASSERT_EQ(decoded.pcm.size(), sizeof expected);
        EXPECT_EQ(memcmp(decoded.pcm.data(), expected, sizeof expected), 0);
    }
    ASSERT_TRUE(RunCommand("sox -R " + Path("stereo.wav") + " -e floating-point -b 32 " + Path("float.wav")));
    Bytes sox = SoxPcm16("float.wav");
    Decoded decoded = DecodeWhole(ReadFile(Path("float.wav")));
    ASSERT_EQ(decoded.pcm.size(), sox.size());
    for (size_t i = 0; i + 1 < sox.size(); i += 2) {
        int16_t ours, theirs;
        memcpy(&ours, &decoded.pcm[i], 2);
        memcpy(&theirs, &sox[i], 2);
        // A difference of at most 1 per sample is allowed against sox's rounded conversion.
        ASSERT_LE(std::abs(ours - theirs), 1) << "sample " << i / 2;  // sox rounds, we truncate
    }
}

// ---- Step-by-step decoding and seeking ---------------------------------------------------------------------

// The decoded bytes from `sample` on, after the decoder has handed out
// `before` bytes, through a seek.
class OpenDecoder {
public:
    // Keeps its own copy of the bytes, so the memory source points at storage that lives as long
    // as the decoder.
    explicit OpenDecoder(const Bytes& file) : file_(file) {
        source_ = OpenMemoryStreamSource(file_.data(), uint32_t(file_.size()));
        opened_ = OpenPcmDecoder(&decoder_, source_) == 0;
    }
    // Closes the decoder only if it opened, but always releases the source.
    ~OpenDecoder() {
        if (opened_) ClosePcmDecoder(&decoder_);
        source_.ops.ReleaseStream(source_.handle);
    }
    bool opened() const { return opened_; }
    PCM_DECODER* get() { return &decoder_; }
    // Asks for up to count bytes and trims the buffer to what DecodePcm reports. A negative result
    // counts as nothing decoded.
    Bytes Take(uint32_t count) {
        Bytes bytes(count);
        int64_t got = DecodePcm(&decoder_, bytes.data(), count);
        bytes.resize(size_t(std::max<int64_t>(got, 0)));
        return bytes;
    }

private:
    Bytes file_;
    STREAM_SOURCE source_{};
    PCM_DECODER decoder_{};
    bool opened_ = false;
};

TEST_F(SoundDecoding, SeeksWithinFifteenBytesAreSkipped) {
    Bytes data = Ramp(4000);
    // 8-bit mono makes one sample one byte, so sample positions and byte offsets are the same.
    Bytes file = Riff({{"fmt ", FormatBody(1, 1, 8000, 8, false)}, {"data", data}});
    struct Case {
        int from, to;
        int expectedStart;  // where the next bytes come from
    } cases[] = {{100, 115, 100}, {100, 116, 116}, {100, 85, 100}, {100, 84, 84}, {0, 15, 0}, {3000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        OpenDecoder decoder(file);
        ASSERT_TRUE(decoder.opened());
        decoder.Take(uint32_t(c.from));
        EXPECT_EQ(SeekPcmDecoder(decoder.get(), uint32_t(c.to)), 0);
        EXPECT_TRUE(decoder.Take(50) == Bytes(data.begin() + c.expectedStart, data.begin() + c.expectedStart + 50));
    }
}

// Every method decodes the same bytes after a seek, forward or back (the
// conversion method swapping in its spare stream), as from the start.
TEST_F(SoundDecoding, SeeksLandOnTheSameBytesInEveryMethod) {
    ASSERT_TRUE(RunCommand("sox -R " + Path("stereo.wav") + " -e ima-adpcm " + Path("seek-ima.wav")));
    ASSERT_TRUE(RunCommand("oggenc -Q -q 3 -o " + Path("seek.ogg") + " " + Path("stereo.wav")));
    ASSERT_TRUE(RunCommand("sox -R " + Path("stereo.wav") + " " + Path("seek.flac")));
    ASSERT_TRUE(RunCommand("sox -R " + Path("stereo.wav") + " -e floating-point -b 32 " + Path("seek-float.wav")));
    // Down-mixed sources seek in their own frames.
    ASSERT_TRUE(RunCommand("sox -R " + Path("stereo.wav") + " " + Path("seek-5.1.wav") + " remix 1 2 1,2 0 1 2"));
    ASSERT_TRUE(RunCommand("oggenc -Q -q 3 -o " + Path("seek-5.1.ogg") + " " + Path("seek-5.1.wav")));
    ASSERT_TRUE(RunCommand("sox -R " + Path("seek-5.1.wav") + " " + Path("seek-5.1.flac")));
    for (const char* name : {"stereo.wav", "seek-float.wav", "seek-ima.wav", "seek.ogg", "seek.flac", "seek-5.1.wav",
                             "seek-5.1.ogg", "seek-5.1.flac"}) {
        SCOPED_TRACE(name);
        Bytes file = ReadFile(Path(name));
        Bytes whole = DecodeWhole(file).pcm;
        ASSERT_GT(whole.size(), 100000u);
        OpenDecoder decoder(file);
        ASSERT_TRUE(decoder.opened());
        Bytes first = decoder.Take(70000);
        EXPECT_TRUE(first == Bytes(whole.begin(), whole.begin() + 70000));
        // Seek positions are in frames, each 4 bytes of output, so frame 20000 is byte 80000. The
        // seeks run forward past the 70000 bytes already taken, back, forward again and back to
        // the start.
        for (uint32_t sample : {20000u, 1000u, 25000u, 0u}) {
            SCOPED_TRACE(sample);
            ASSERT_EQ(SeekPcmDecoder(decoder.get(), sample), 0);
            size_t at = size_t(sample) * 4;
            EXPECT_TRUE(decoder.Take(9000) == Bytes(whole.begin() + at, whole.begin() + at + 9000));
        }
        // Past the end: nothing more, until a seek back.
        Bytes rest = decoder.Take(uint32_t(whole.size()));
        EXPECT_EQ(rest.size(), whole.size() - 9000);
        EXPECT_EQ(decoder.Take(10).size(), 0u);
        EXPECT_EQ(decoder.get()->atEnd, 1);
        // A seek back clears atEnd. Frame 5 is byte 20 of the stereo output.
        ASSERT_EQ(SeekPcmDecoder(decoder.get(), 5), 0);
        EXPECT_EQ(decoder.get()->atEnd, 0);
        EXPECT_TRUE(decoder.Take(100) == Bytes(whole.begin() + 20, whole.begin() + 120));
    }
}

// ---- The minimal wave image ------------------------------------------------------------------------

TEST_F(SoundDecoding, BuiltWaveImagesReadBack) {
    WAVEFORMATEX format{1, 2, 22050, 88200, 4, 16, 0};
    Bytes pcm = Ramp(1000);
    void* image = nullptr;
    uint32_t size = 0;
    // The image is allocated by the library and must be released with FreeMemory.
    ASSERT_EQ(BuildWaveImage(&format, sizeof format, pcm.data(), uint32_t(pcm.size()), &image, &size), 0);
    Bytes file(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
    FreeMemory(image);
    // 46 header bytes: 12 for RIFF, 8 + 18 for "fmt " with its extra-size field, and 8 for the
    // data chunk header. So "data" sits at 38 and its size at 42.
    ASSERT_EQ(size, 46u + 1000u);
    uint32_t riffSize, formatSize, dataSize;
    memcpy(&riffSize, &file[4], 4);
    memcpy(&formatSize, &file[16], 4);
    memcpy(&dataSize, &file[42], 4);
    EXPECT_EQ(riffSize, size - 8);
    EXPECT_EQ(formatSize, 18u);
    EXPECT_EQ(dataSize, 1000u);
    EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "data");
    Decoded decoded = DecodeWhole(file);
    ASSERT_EQ(decoded.opened, 0);
    EXPECT_EQ(memcmp(&decoded.format, &format, sizeof format), 0);
    EXPECT_TRUE(decoded.pcm == pcm);
}

// This test expects no start to be in effect when it begins, since EndPcmDecoding must return -1
// here. Hiding msacm32.dll, or only its acmStreamSize entry point, must make StartPcmDecoding
// fail.
TEST(SoundDecodingStart, ConversionReadersNeedTheCompressionManager) {
    Platform::Testing::HideModule("msacm32.dll");
    EXPECT_EQ(StartPcmDecoding(), -1);
    EXPECT_EQ(EndPcmDecoding(), -1);
    Platform::Testing::RestoreAllModulesAndClasses();
    Platform::Testing::HideEntryPoint("msacm32.dll", "acmStreamSize");
    EXPECT_EQ(StartPcmDecoding(), -1);
    Platform::Testing::RestoreAllModulesAndClasses();

    // Without it the IMA file has no reader but the media decoder.
    std::string path = testing::TempDir() + "velkor-start-ima.wav";
    ASSERT_TRUE(RunCommand("sox -R -n -r 8000 -c 1 -e ima-adpcm " + path + " synth 0.2 sine 440"));
    Bytes ima = ReadFile(path);
    fs::remove(path);
    ASSERT_FALSE(ima.empty());
    // Without a successful start, the IMA file still decodes, but not through the conversion
    // method.
    EXPECT_NE(DecodeWhole(ima).method, kPcmMethodAcm);
    ASSERT_EQ(StartPcmDecoding(), 0);
    // A second start while one is in effect returns -1. The first start stays in place, so the
    // conversion method is then used.
    EXPECT_EQ(StartPcmDecoding(), -1);
    EXPECT_EQ(DecodeWhole(ima).method, kPcmMethodAcm);
    EXPECT_EQ(EndPcmDecoding(), 0);
}

}  // namespace
