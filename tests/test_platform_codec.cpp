// The codec piece: every conversion driver against an independent decoder
// (sox, mpg123) on the same data, conversion in pieces against conversion in
// one go, the media decoder on files sox wrote, and damaged input.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Codec/Codec.h"
#include "Platform/Registry.h"
#include "Platform/System/System.h"
#include "Platform/Testing.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector, because
// the stream iterator starts at end.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Appends a stderr redirect so external tools stay quiet, and counts only an exit status of 0 as
// success.
bool RunCommand(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// Reinterprets bytes as 16-bit samples in host byte order, dropping an odd trailing byte: 5 bytes
// give 2 samples.
Samples ToSamples(const Bytes& bytes) {
    Samples samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Copies the object representation of a plain struct byte for byte, so the result has exactly
// sizeof block bytes, padding included.
template <typename Block>
Bytes BytesOf(const Block& block) {
    const auto* p = reinterpret_cast<const uint8_t*>(&block);
    return Bytes(p, p + sizeof block);
}

// The "fmt " and "data" bodies of a wave file.
struct Wave {
    Bytes format, data;
};

// Walks the chunks after the 12-byte RIFF/WAVE preamble, keeping the bodies of the first "fmt "
// and "data" chunks it meets, or the last if either appears twice. A body that runs past the file
// is cut at the file's end, and the next chunk starts after the declared size plus one pad byte
// when the size is odd. For example, a 7-byte chunk at offset 12 puts the next chunk at 12 + 8 + 7
// + 1 = 28.
Wave ParseWave(const Bytes& file) {
    Wave wave;
    for (size_t at = 12; at + 8 <= file.size();) {
        std::string id(file.begin() + at, file.begin() + at + 4);
        uint32_t size;
        memcpy(&size, &file[at + 4], 4);
        size_t body = at + 8, end = std::min(body + size, file.size());
        if (id == "fmt ") wave.format.assign(file.begin() + body, file.begin() + end);
        if (id == "data") wave.data.assign(file.begin() + body, file.begin() + end);
        at = body + size + (size & 1);
    }
    return wave;
}

// The same format in the extensible layout.
Bytes MakeExtensible(const Bytes& plain) {
    // Value-initialised, so every field not set below, including the channel mask, stays zero.
    Platform::ExtensibleFormat format{};
    // The first 16 bytes are the base fields before extraSize; extraSize is set separately below.
    memcpy(&format.format, plain.data(), 16);
    format.validBitsPerSample = format.format.bitsPerSample;
    // The sub-format is derived from the original tag, so this must run before the tag is
    // overwritten on the next line.
    Platform::MakeExtensibleSubFormat(format.format.formatTag, format.subFormat);
    format.format.formatTag = Platform::kWaveFormatExtensible;
    // 22 counts the extensible tail: 2 bytes of valid bits, 4 of channel mask and a 16-byte
    // sub-format identifier.
    format.format.extraSize = 22;
    return BytesOf(format);
}

// Asks for a PCM format to decode into, fixing only the tag (kSuggestFormatTag); the other fields
// are left for the suggestion to fill. The status goes to *result, and the struct is returned even
// when the call fails.
Platform::WaveFormat SuggestPcm(const Bytes& format, uint32_t* result) {
    Platform::WaveFormat pcm{};
    pcm.formatTag = Platform::kWaveFormatPcm;
    *result = Platform::SuggestCodecFormat(nullptr, reinterpret_cast<const Platform::WaveFormat*>(format.data()),
                                           uint32_t(format.size()), &pcm, sizeof pcm, Platform::kSuggestFormatTag);
    return pcm;
}

struct Conversion {
    // Concatenated destination bytes from every convert call, in order.
    Bytes output;
    // Status of the most recent convert call, so callers can see why conversion stopped, for
    // example kCodecDamaged.
    uint32_t lastResult = Platform::kCodecOk;
};

// Converts as a caller that receives the source a chunk at a time does: each
// call offers what has arrived and is not used yet, and the caller stops when
// all has arrived and either every byte is used or a call gives nothing.
Conversion Convert(const Bytes& format, const Bytes& data, size_t chunk, size_t destinationSize) {
    // With chunk = 97 the data arrives 97 bytes per iteration, and offset advances only by what
    // each call used. Bytes left unused because of kConvertBlockAlign are offered again together
    // with the next arrival. Passing SIZE_MAX as chunk makes everything arrive on the first
    // iteration.
    Conversion conversion;
    uint32_t result;
    Platform::WaveFormat pcm = SuggestPcm(format, &result);
    Platform::CodecStream* stream = nullptr;
    // The stream is opened only if a PCM format could be suggested; otherwise the failing status
    // is reported below.
    if (result == Platform::kCodecOk)
        result = Platform::OpenCodecStream(&stream, nullptr,
                                           reinterpret_cast<const Platform::WaveFormat*>(format.data()),
                                           uint32_t(format.size()), &pcm, nullptr, 0, 0, Platform::kOpenNonRealtime);
    if (result != Platform::kCodecOk) {
        ADD_FAILURE() << "no stream for the format: " << result;
        return conversion;
    }
    Bytes destination(destinationSize);
    size_t offset = 0, arrived = 0;
    for (;;) {
        // Advances by at most the bytes still to come, so arrived never exceeds data.size() even
        // when chunk is SIZE_MAX.
        arrived += std::min(chunk, data.size() - arrived);
        // Finished: every byte has arrived and every byte has been used.
        if (arrived == data.size() && offset == data.size()) break;
        Platform::CodecStreamHeader header{};
        header.structSize = sizeof header;
        header.source = const_cast<uint8_t*>(data.data()) + offset;
        header.sourceLength = uint32_t(arrived - offset);
        header.destination = destination.data();
        header.destinationLength = uint32_t(destination.size());
        // Each call prepares and unprepares its own header, because source and length change
        // between calls.
        EXPECT_EQ(Platform::PrepareCodecHeader(stream, &header, 0), Platform::kCodecOk);
        conversion.lastResult = Platform::ConvertCodecStream(stream, &header, Platform::kConvertBlockAlign);
        EXPECT_EQ(Platform::UnprepareCodecHeader(stream, &header, 0), Platform::kCodecOk);
        EXPECT_LE(header.sourceLengthUsed, header.sourceLength);
        EXPECT_LE(header.destinationLengthUsed, header.destinationLength);
        offset += header.sourceLengthUsed;
        // The same destination buffer is reused for every call, so its used part is appended
        // before the next call overwrites it.
        conversion.output.insert(conversion.output.end(), destination.begin(),
                                 destination.begin() + header.destinationLengthUsed);
        // Once all data has arrived, a call that gives no output means the rest cannot be
        // converted, such as a trailing partial block or damaged data. Without this check the loop
        // would never end.
        if (header.destinationLengthUsed == 0 && arrived == data.size()) break;
    }
    EXPECT_EQ(Platform::CloseCodecStream(stream, 0), Platform::kCodecOk);
    return conversion;
}

// Converts in one call with a 4 MiB destination, large enough for the short test signals.
Bytes ConvertWhole(const Bytes& format, const Bytes& data) { return Convert(format, data, data.size(), 1 << 22).output; }

class Codec : public ::testing::Test {
protected:
    // Two sources of 16-bit PCM with sweeps, so every code of the coders is met.
    static void SetUpTestSuite() {
        // mkdtemp replaces the X's in this buffer, and the result is copied into the static
        // string.
        char pattern[] = "/tmp/velkor-codec-XXXXXX";
        directory = mkdtemp(pattern);
        // The output type comes from the file extension. -R puts sox in repeatable mode, so every
        // run writes the same samples.
        ASSERT_TRUE(RunCommand("sox -R -n -r 22050 -c 2 -b 16 " + Path("stereo.wav") +
                        " synth 0.4 sine 300-3000 square 100-900 vol 0.9"));
        ASSERT_TRUE(RunCommand("sox -R -n -r 11025 -c 1 -b 16 " + Path("mono.wav") + " synth 0.4 sawtooth 50-2000 vol 0.8"));
    }
    // Removes every file the tests wrote, the .raw references included.
    static void TearDownTestSuite() { fs::remove_all(directory); }

    static std::string Path(const std::string& name) { return directory + "/" + name; }

    // sox writes the source in another form.
    static Bytes Encode(const std::string& source, const std::string& arguments, const std::string& name) {
        // sox picks the target encoding from the arguments and the name's extension; a failed run
        // is reported but still returns whatever file exists.
        EXPECT_TRUE(RunCommand("sox -R " + Path(source) + " " + arguments + " " + Path(name))) << arguments;
        return ReadFile(Path(name));
    }

    // sox's own decoding of a file, at 32 bits, reduced to the top 16 bits.
    static Samples Reference(const std::string& name) {
        // The raw file sits beside the encoded one, so each case has its own reference.
        std::string raw = Path(name + ".raw");
        EXPECT_TRUE(RunCommand("sox " + Path(name) + " -t raw -e signed -b 32 " + raw));
        Bytes bytes = ReadFile(raw);
        Samples samples(bytes.size() / 4);
        for (size_t i = 0; i < samples.size(); ++i) {
            int32_t value;
            memcpy(&value, &bytes[4 * i], 4);
            // The arithmetic shift keeps the top 16 bits: 0x12345678 becomes 0x1234. Drivers are
            // therefore expected to truncate wider samples, not round them.
            samples[i] = int16_t(value >> 16);
        }
        return samples;
    }

    // Shared by every test of the fixture, set once per suite.
    static inline std::string directory;
};

struct EncodedCase {
    const char* name;
    const char* source;
    const char* arguments;
    // Used only for 8-bit PCM, to check that drivers accept the extensible layout too.
    bool extensible;  // the format block rewritten in the extensible layout
};

// Each entry covers a different driver or PCM width, from mono and stereo 22050/11025 Hz sources.
const EncodedCase kEncodedCases[] = {
    {"ima-stereo.wav", "stereo.wav", "-e ima-adpcm", false},
    {"ima-mono.wav", "mono.wav", "-e ima-adpcm", false},
    {"ms-stereo.wav", "stereo.wav", "-e ms-adpcm", false},
    {"ms-mono.wav", "mono.wav", "-e ms-adpcm", false},
    {"alaw.wav", "stereo.wav", "-e a-law", false},
    {"ulaw.wav", "mono.wav", "-e u-law", false},
    {"pcm24.wav", "stereo.wav", "-b 24", false},
    {"pcm32.wav", "mono.wav", "-b 32", false},
    {"pcm8.wav", "stereo.wav", "-b 8", true},
    {"pcm16-4ch.wav", "stereo.wav", "-c 4", false},
};

// Each case checks the suggested PCM format and then the decoded samples against sox's decoding of
// the same file.
TEST_F(Codec, DriversDecodeLikeTheReferenceDecoder) {
    for (const EncodedCase& c : kEncodedCases) {
        SCOPED_TRACE(c.name);
        Wave wave = ParseWave(Encode(c.source, c.arguments, c.name));
        // The data chunk is left as it is; only the format block changes layout.
        if (c.extensible) wave.format = MakeExtensible(wave.format);
        uint32_t result;
        Platform::WaveFormat pcm = SuggestPcm(wave.format, &result);
        ASSERT_EQ(result, Platform::kCodecOk);
        Platform::WaveFormat source;
        // The leading base fields hold channels and rate even in the extensible layout.
        memcpy(&source, wave.format.data(), sizeof source);
        EXPECT_EQ(pcm.channels, source.channels);
        EXPECT_EQ(pcm.samplesPerSecond, source.samplesPerSecond);
        EXPECT_EQ(pcm.bitsPerSample, 16);
        EXPECT_EQ(pcm.blockAlign, 2 * source.channels);
        // For stereo at 22050 Hz: blockAlign 4 and 88200 bytes a second.
        EXPECT_EQ(pcm.averageBytesPerSecond, pcm.blockAlign * pcm.samplesPerSecond);
        Samples reference = Reference(c.name);
        ASSERT_FALSE(reference.empty());
        // Compared sample for sample, so any off-by-one in block decoding or channel order fails
        // here.
        EXPECT_EQ(ToSamples(ConvertWhole(wave.format, wave.data)), reference);
    }
}

TEST_F(Codec, FloatSamplesAreScaledTruncatedAndClamped) {
    const double values[] = {1.0, -1.0, 0.5, -0.00002, 0.99999, 1.5, -3.0, std::nan("")};
    const Samples expected = {32767, -32768, 16384, 0, 32767, 32767, -32768, 0};
    for (uint16_t bits : {32, 64}) {
        for (bool extensible : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (extensible ? " extensible" : " plain"));
            // Mono, so one sample is a whole block: 4 bytes for float, 8 for double.
            uint16_t blockAlign = bits / 8;
            Platform::WaveFormat plain{Platform::kWaveFormatIeeeFloat, 1, 8000, 8000u * blockAlign, blockAlign, bits,
                                       0};
            Bytes format = extensible ? MakeExtensible(BytesOf(plain)) : BytesOf(plain);
            Bytes data;
            for (double value : values) {
                // The narrowed float is used for 32-bit; the double's own bytes are used for
                // 64-bit.
                float single = float(value);
                const auto* p = bits == 32 ? reinterpret_cast<const uint8_t*>(&single)
                                           : reinterpret_cast<const uint8_t*>(&value);
                data.insert(data.end(), p, p + blockAlign);
            }
            EXPECT_EQ(ToSamples(ConvertWhole(format, data)), expected);
        }
    }
}

// Builds a layer III format with blockAlign 1 and 12 extra bytes after the head, followed by the
// layer-specific fields, frameBytes among them.
Bytes MpegFormat(uint16_t channels, uint32_t rate, uint32_t bytesPerSecond, uint16_t frameBytes) {
    Platform::MpegLayer3Format format{
        {Platform::kWaveFormatMpegLayer3, channels, rate, bytesPerSecond, 1, 0, 12}, 1, 0, frameBytes, 1, 700};
    return BytesOf(format);
}

struct MpegCase {
    const char* file;
    Bytes format;
};

// Small files lame wrote: MPEG-1 stereo at 128 kbit/s, MPEG-2 mono at 32.
std::vector<MpegCase> MpegCases() {
    // Frame sizes follow the layer III formula: 144 × 128000 / 44100 = 417.96 gives 417, and 72 ×
    // 32000 / 22050 = 104.49 gives 104. Byte rates are the bit rates divided by 8.
    return {{"codec-stereo.mp3", MpegFormat(2, 44100, 16000, 417)},
            {"codec-mono.mp3", MpegFormat(1, 22050, 4000, 104)}};
}

// Reads a checked-in fixture from the source tree, not the temporary directory.
Bytes Fixture(const std::string& name) { return ReadFile(std::string(VELKOR_SOURCE_DIR) + "/tests/fixtures/" + name); }

// mpg123 decoding every frame, the info frame included, without trimming.
Bytes Mpg123Decode(const std::string& name) {
    std::string path = std::string(VELKOR_SOURCE_DIR) + "/tests/fixtures/" + name;
    // -s writes raw 16-bit samples to stdout. --no-gapless keeps the encoder delay and padding, so
    // the comparison covers every decoded sample.
    FILE* pipe = popen(("mpg123 -q --no-gapless --no-infoframe -s " + path).c_str(), "r");
    Bytes bytes;
    if (!pipe) return bytes;
    uint8_t buffer[65536];
    // Reads the pipe to its end; the fixed buffer only bounds each read.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    pclose(pipe);
    return bytes;
}

TEST_F(Codec, MpegDecodesLikeMpg123) {
    for (const MpegCase& c : MpegCases()) {
        SCOPED_TRACE(c.file);
        Bytes reference = Mpg123Decode(c.file);
        ASSERT_FALSE(reference.empty());
        Bytes output = ConvertWhole(c.format, Fixture(c.file));
        // The size is compared separately so a mismatch shows the lengths and not a huge byte
        // dump.
        EXPECT_EQ(output.size(), reference.size());
        EXPECT_TRUE(output == reference);
    }
}

TEST_F(Codec, ConversionInPiecesEqualsConversionInOneGo) {
    struct Piece {
        size_t chunk, destination;
    };
    // Odd destinations leave part of a block's output for the next call.
    const Piece kPieces[] = {{1, 4096}, {97, 333}, {SIZE_MAX, 333}, {5000, 65536}};
    std::vector<std::pair<std::string, Wave>> sources;
    for (const char* name : {"ima-stereo.wav", "ms-mono.wav", "alaw.wav", "pcm24.wav"}) {
        for (const EncodedCase& c : kEncodedCases)
            if (c.name == std::string(name)) sources.emplace_back(name, ParseWave(Encode(c.source, c.arguments, c.name)));
    }
    // The MP3 fixtures are added as already-parsed waves, their format built by MpegFormat.
    for (const MpegCase& c : MpegCases()) sources.emplace_back(c.file, Wave{c.format, Fixture(c.file)});

    for (const auto& [name, wave] : sources) {
        Bytes whole = ConvertWhole(wave.format, wave.data);
        ASSERT_FALSE(whole.empty()) << name;
        for (const Piece& piece : kPieces) {
            SCOPED_TRACE(name + " chunk " + std::to_string(piece.chunk) + " destination " +
                         std::to_string(piece.destination));
            // Output must equal the one-go result byte for byte, whatever the chunk or destination
            // size.
            EXPECT_TRUE(Convert(wave.format, wave.data, piece.chunk, piece.destination).output == whole);
        }
    }
}

TEST_F(Codec, SizesMatchWhatConversionGives) {
    for (const char* name : {"ima-stereo.wav", "ms-mono.wav", "ulaw.wav"}) {
        SCOPED_TRACE(name);
        for (const EncodedCase& c : kEncodedCases) {
            if (c.name != std::string(name)) continue;
            Wave wave = ParseWave(Encode(c.source, c.arguments, c.name));
            // With blockAlign 1024, 10239 bytes hold 9 whole blocks, so the size query and
            // conversion both stop at 9216 source bytes.
            wave.data.resize(wave.data.size() - 1);  // a partial block stays unconverted
            uint32_t result;
            Platform::WaveFormat pcm = SuggestPcm(wave.format, &result);
            Platform::CodecStream* stream = nullptr;
            // A separate stream only for size queries; ConvertWhole opens and closes its own.
            ASSERT_EQ(Platform::OpenCodecStream(&stream, nullptr,
                                                reinterpret_cast<const Platform::WaveFormat*>(wave.format.data()),
                                                uint32_t(wave.format.size()), &pcm, nullptr, 0, 0, 0),
                      Platform::kCodecOk);
            Bytes output = ConvertWhole(wave.format, wave.data);
            uint32_t destination = 0, source = 0;
            // The destination size for a source size must equal what conversion actually produced.
            EXPECT_EQ(Platform::CodecStreamSize(stream, uint32_t(wave.data.size()), &destination,
                                                Platform::kSizeOfSource),
                      Platform::kCodecOk);
            EXPECT_EQ(destination, output.size());
            EXPECT_EQ(Platform::CodecStreamSize(stream, destination, &source, Platform::kSizeOfDestination),
                      Platform::kCodecOk);
            Platform::WaveFormat head;
            memcpy(&head, wave.format.data(), sizeof head);
            // The reverse query rounds down to whole source blocks.
            EXPECT_EQ(source, wave.data.size() / head.blockAlign * head.blockAlign);
            EXPECT_EQ(Platform::CloseCodecStream(stream, 0), Platform::kCodecOk);
        }
    }
    // Layer III sizes come from the byte rate: for a constant rate, within a frame.
    const MpegCase stereo = MpegCases()[0];
    // 44100 × 4 = 176400 bytes a second for 16-bit stereo.
    Platform::WaveFormat pcm{Platform::kWaveFormatPcm, 2, 44100, 176400, 4, 16, 0};
    Platform::CodecStream* stream = nullptr;
    ASSERT_EQ(Platform::OpenCodecStream(&stream, nullptr, reinterpret_cast<const Platform::WaveFormat*>(stereo.format.data()),
                                        uint32_t(stereo.format.size()), &pcm, nullptr, 0, 0, 0),
              Platform::kCodecOk);
    uint32_t estimate = 0;
    Bytes data = Fixture(stereo.file);
    EXPECT_EQ(Platform::CodecStreamSize(stream, uint32_t(data.size()), &estimate, Platform::kSizeOfSource),
              Platform::kCodecOk);
    // The tolerance is one MPEG-1 frame of 1152 samples at 4 bytes each.
    EXPECT_NEAR(double(estimate), double(Mpg123Decode(stereo.file).size()), 1152 * 4);
    EXPECT_EQ(Platform::CloseCodecStream(stream, 0), Platform::kCodecOk);
}

TEST(CodecFormats, SuggestionsHonourTheFieldsAsked) {
    // 4055 ≈ 8000 × 256 / 505, the byte rate for 256-byte blocks of 505 samples.
    const Platform::WaveFormat ima{Platform::kWaveFormatImaAdpcm, 1, 8000, 4055, 256, 4, 2};
    Bytes imaFormat = BytesOf(ima);
    // Little-endian 0x01F9 = 505: a mono block's 4-byte header gives one sample and its 252 data
    // bytes give 504 more.
    imaFormat.push_back(0xF9);  // 505 samples a block
    imaFormat.push_back(0x01);
    const Bytes pcm8 = BytesOf(Platform::WaveFormat{Platform::kWaveFormatPcm, 2, 11025, 22050, 2, 8, 0});
    const Bytes pcm24 = BytesOf(Platform::WaveFormat{Platform::kWaveFormatPcm, 1, 48000, 144000, 3, 24, 0});
    // A tag that, per the case name, no driver handles.
    const Bytes gsm = BytesOf(Platform::WaveFormat{0x31, 1, 8000, 1625, 65, 0, 0});
    struct Case {
        const char* name;
        const Bytes& format;
        Platform::WaveFormat wanted;
        uint32_t flags, result;
        uint16_t bits;
    } cases[] = {
        {"ima", imaFormat, {}, 0, Platform::kCodecOk, 16},
        {"8-bit pcm stays", pcm8, {}, 0, Platform::kCodecOk, 8},
        {"24-bit pcm", pcm24, {}, 0, Platform::kCodecOk, 16},
        {"24-bit pcm to 8", pcm24, {0, 0, 0, 0, 0, 8, 0}, Platform::kSuggestBitsPerSample, Platform::kCodecOk, 8},
        {"ima to 8", imaFormat, {0, 0, 0, 0, 0, 8, 0}, Platform::kSuggestBitsPerSample, Platform::kCodecNotPossible, 0},
        {"other channels", imaFormat, {0, 2, 0, 0, 0, 0, 0}, Platform::kSuggestChannels, Platform::kCodecNotPossible, 0},
        {"other rate", imaFormat, {0, 0, 44100, 0, 0, 0, 0}, Platform::kSuggestSamplesPerSecond,
         Platform::kCodecNotPossible, 0},
        {"other tag", imaFormat, {2, 0, 0, 0, 0, 0, 0}, Platform::kSuggestFormatTag, Platform::kCodecNotPossible, 0},
        {"no driver", gsm, {}, 0, Platform::kCodecNotPossible, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fields of wanted outside the flags are zero, so only those the flags name are binding.
        Platform::WaveFormat suggested = c.wanted;
        ASSERT_EQ(Platform::SuggestCodecFormat(nullptr, reinterpret_cast<const Platform::WaveFormat*>(c.format.data()),
                                               uint32_t(c.format.size()), &suggested, sizeof suggested, c.flags),
                  c.result);
        // On refusal the contents of suggested are not checked.
        if (c.result != Platform::kCodecOk) continue;
        EXPECT_EQ(suggested.formatTag, Platform::kWaveFormatPcm);
        EXPECT_EQ(suggested.bitsPerSample, c.bits);
        // The suggested format is plain PCM with no extra bytes.
        EXPECT_EQ(suggested.extraSize, 0);
    }
}

TEST(CodecFormats, MalformedFormatsAreRefused) {
    using Platform::WaveFormat;
    // Appends extra bytes after the head, whose extraSize field gives their claimed count.
    auto withExtra = [](WaveFormat head, Bytes extra) {
        Bytes bytes = BytesOf(head);
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        return bytes;
    };
    Bytes extensible = MakeExtensible(BytesOf(WaveFormat{1, 2, 44100, 176400, 4, 16, 0}));
    Bytes unknownSubFormat = extensible;
    // The sub-format's leading bytes carry the underlying tag; 0x11 is the IMA tag the other cases
    // here use, a tag the extensible layout is not accepted for.
    unknownSubFormat[24] = 0x11;  // IMA ADPCM as a sub-format
    struct Case {
        const char* name;
        Bytes format;
    } cases[] = {
        {"no channels", BytesOf(WaveFormat{1, 0, 44100, 0, 2, 16, 0})},
        {"no rate", BytesOf(WaveFormat{1, 1, 0, 0, 2, 16, 0})},
        {"no block", BytesOf(WaveFormat{1, 1, 44100, 0, 0, 16, 0})},
        {"block of 5 bytes a sample", BytesOf(WaveFormat{1, 1, 44100, 0, 5, 40, 0})},
        {"16-bit float", BytesOf(WaveFormat{3, 1, 44100, 0, 2, 16, 0})},
        {"ima block not in groups", withExtra(WaveFormat{0x11, 2, 8000, 0, 65535, 4, 2}, {0xF9, 0x01})},
        {"ima too many samples", withExtra(WaveFormat{0x11, 1, 8000, 0, 256, 4, 2}, {0xFA, 0x01})},
        {"ima without its extra bytes", BytesOf(WaveFormat{0x11, 1, 8000, 0, 256, 4, 2})},
        {"ms adpcm claiming coefficients it lacks", withExtra(WaveFormat{2, 1, 8000, 0, 256, 4, 32}, {0xF4, 0x01, 7, 0})},
        {"ms adpcm with a block smaller than its header", withExtra(WaveFormat{2, 8, 8000, 0, 40, 4, 4}, {2, 0, 1, 0})},
        {"extensible cut short", Bytes(extensible.begin(), extensible.begin() + 30)},
        {"extensible of an unknown sub-format", unknownSubFormat},
        {"layer III at an unknown rate", MpegFormat(2, 44101, 16000, 417)},
        {"layer III with 3 channels", MpegFormat(3, 44100, 16000, 417)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result;
        // Every malformed block must be refused both by the suggestion and by an open in query
        // mode.
        SuggestPcm(c.format, &result);
        EXPECT_EQ(result, Platform::kCodecNotPossible);
        WaveFormat pcm{1, 1, 44100, 88200, 2, 16, 0};
        EXPECT_EQ(Platform::OpenCodecStream(nullptr, nullptr, reinterpret_cast<const WaveFormat*>(c.format.data()),
                                            uint32_t(c.format.size()), &pcm, nullptr, 0, 0, Platform::kOpenQuery),
                  Platform::kCodecNotPossible);
    }
    uint32_t result;
    // 15 bytes is shorter than the base fields, which is an invalid parameter rather than an
    // impossible format.
    SuggestPcm(Bytes(15, 0), &result);
    EXPECT_EQ(result, Platform::kCodecInvalidParameter);
}

TEST_F(Codec, ConversionStopsBeforeDamagedBlocks) {
    struct Case {
        const char* name;
        size_t damagedBlock;
        // IMA step indices run 0 to 88, so 89 is out of range. Byte 6 is in channel 1's 4-byte
        // header (sample, index, reserved) after channel 0's.
        size_t byteInBlock;  // IMA: step index of channel 1; MS: predictor of channel 0
        uint8_t value;
    } cases[] = {{"ima-stereo.wav", 2, 6, 89}, {"ms-mono.wav", 1, 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const EncodedCase& e : kEncodedCases)
            if (e.name == std::string(c.name)) Encode(e.source, e.arguments, e.name);
        Wave wave = ParseWave(ReadFile(Path(c.name)));
        Bytes whole = ConvertWhole(wave.format, wave.data);
        Platform::WaveFormat head;
        memcpy(&head, wave.format.data(), sizeof head);
        // Counts whole blocks only; trailing partial bytes are ignored here and in conversion.
        size_t blocks = wave.data.size() / head.blockAlign;
        ASSERT_GT(blocks, c.damagedBlock);
        wave.data[c.damagedBlock * head.blockAlign + c.byteInBlock] = c.value;
        Conversion damaged = Convert(wave.format, wave.data, wave.data.size(), 1 << 22);
        EXPECT_EQ(damaged.lastResult, Platform::kCodecDamaged);
        // Each whole block yields the same output size, so with damaged block 2 the expected
        // output is exactly that of blocks 0 and 1.
        Bytes before(whole.begin(), whole.begin() + whole.size() / blocks * c.damagedBlock);
        EXPECT_TRUE(damaged.output == before);
    }
    // A layer III stream cut short gives the frames before the cut.
    const MpegCase stereo = MpegCases()[0];
    Bytes data = Fixture(stereo.file);
    Bytes whole = ConvertWhole(stereo.format, data);
    // Keeping 3/5 of the file cuts a frame part way; the frames before the cut must still come
    // out, as a prefix of the full output.
    data.resize(data.size() * 3 / 5);
    Bytes cut = ConvertWhole(stereo.format, data);
    ASSERT_GT(cut.size(), whole.size() / 2);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    // Zero bytes hold no frame sync, so nothing is produced.
    EXPECT_TRUE(ConvertWhole(stereo.format, Bytes(4000, 0)).empty());
}

TEST(CodecStreams, HeadersAndHandlesAreChecked) {
    // Uses a baseline so streams left open by other tests do not affect the counts.
    const int streamsBefore = Platform::Testing::OpenCodecStreamCount();
    const Bytes alaw = BytesOf(Platform::WaveFormat{Platform::kWaveFormatALaw, 1, 8000, 8000, 1, 8, 0});
    const auto* source = reinterpret_cast<const Platform::WaveFormat*>(alaw.data());
    Platform::WaveFormat pcm{Platform::kWaveFormatPcm, 1, 8000, 16000, 2, 16, 0};
    // A query with no handle to fill checks the formats only and must not open a stream.
    EXPECT_EQ(Platform::OpenCodecStream(nullptr, nullptr, source, uint32_t(alaw.size()), &pcm, nullptr, 0, 0,
                                        Platform::kOpenQuery),
              Platform::kCodecOk);
    EXPECT_EQ(Platform::Testing::OpenCodecStreamCount(), streamsBefore);
    Platform::CodecStream* stream = nullptr;
    ASSERT_EQ(Platform::OpenCodecStream(&stream, nullptr, source, uint32_t(alaw.size()), &pcm, nullptr, 0, 0, 0),
              Platform::kCodecOk);
    EXPECT_EQ(Platform::Testing::OpenCodecStreamCount(), streamsBefore + 1);

    // 8 A-law bytes expand to 8 16-bit samples, filling out exactly.
    uint8_t in[8] = {0xD5, 0xD5, 0x55, 0x55, 0x2A, 0xAA, 0, 0x80}, out[16];
    Platform::CodecStreamHeader header{};
    header.structSize = sizeof header;
    header.source = in;
    header.sourceLength = sizeof in;
    header.destination = out;
    header.destinationLength = sizeof out;
    // Converting before prepare is refused.
    EXPECT_EQ(Platform::ConvertCodecStream(stream, &header, 0), Platform::kCodecUnprepared);
    ASSERT_EQ(Platform::PrepareCodecHeader(stream, &header, 0), Platform::kCodecOk);
    // A prepared header cannot be prepared again, and its stream cannot be closed while it is
    // prepared.
    EXPECT_EQ(Platform::PrepareCodecHeader(stream, &header, 0), Platform::kCodecBusy);
    EXPECT_EQ(Platform::CloseCodecStream(stream, 0), Platform::kCodecBusy);
    header.sourceLength = sizeof in + 1;
    // Lengths are checked against those seen at prepare time, so a larger source length makes the
    // header count as unprepared.
    EXPECT_EQ(Platform::ConvertCodecStream(stream, &header, 0), Platform::kCodecUnprepared);
    header.sourceLength = sizeof in;
    EXPECT_EQ(Platform::ConvertCodecStream(stream, &header, 0x100), Platform::kCodecInvalidFlag);
    ASSERT_EQ(Platform::ConvertCodecStream(stream, &header, 0), Platform::kCodecOk);
    EXPECT_TRUE(header.status & Platform::kHeaderDone);
    EXPECT_EQ(header.sourceLengthUsed, sizeof in);
    // Every source byte was used and every destination byte filled: 1 byte in, 2 bytes out.
    EXPECT_EQ(header.destinationLengthUsed, sizeof out);
    const Samples expected = {8, 8, -8, -8, -32256, 32256, -5504, 5504};  // as sox expands them
    EXPECT_EQ(ToSamples(Bytes(out, out + sizeof out)), expected);
    EXPECT_EQ(Platform::UnprepareCodecHeader(stream, &header, 0), Platform::kCodecOk);
    // A second unprepare is refused, as the header is no longer prepared.
    EXPECT_EQ(Platform::UnprepareCodecHeader(stream, &header, 0), Platform::kCodecUnprepared);
    EXPECT_EQ(Platform::CloseCodecStream(stream, 0), Platform::kCodecOk);
    EXPECT_EQ(Platform::Testing::OpenCodecStreamCount(), streamsBefore);
    // The handle is invalid after close and is rejected, not used.
    EXPECT_EQ(Platform::CloseCodecStream(stream, 0), Platform::kCodecInvalidHandle);
    EXPECT_EQ(Platform::PrepareCodecHeader(stream, &header, 0), Platform::kCodecInvalidHandle);

    uint32_t largest = 0;
    EXPECT_EQ(Platform::CodecMetrics(nullptr, Platform::kMetricMaxFormatSize, &largest), Platform::kCodecOk);
    // The largest format reported must fit both the layer III and the extensible blocks.
    EXPECT_GE(largest, sizeof(Platform::MpegLayer3Format));
    EXPECT_GE(largest, sizeof(Platform::ExtensibleFormat));
    // An unknown metric index is reported as not supported.
    EXPECT_EQ(Platform::CodecMetrics(nullptr, 99, &largest), Platform::kCodecNotSupported);
}

TEST(CodecModules, EntryPointsResolveAndHide) {
    struct Case {
        const char* module;
        // Each name is paired with the function its lookup must return.
        std::vector<std::pair<const char*, void*>> entries;
    } cases[] = {
        {"msacm32.dll",
         {{"acmFormatSuggest", Platform::AsEntry(&Platform::SuggestCodecFormat)},
          {"acmStreamOpen", Platform::AsEntry(&Platform::OpenCodecStream)},
          {"acmStreamClose", Platform::AsEntry(&Platform::CloseCodecStream)},
          {"acmMetrics", Platform::AsEntry(&Platform::CodecMetrics)},
          {"acmStreamPrepareHeader", Platform::AsEntry(&Platform::PrepareCodecHeader)},
          {"acmStreamConvert", Platform::AsEntry(&Platform::ConvertCodecStream)},
          {"acmStreamUnprepareHeader", Platform::AsEntry(&Platform::UnprepareCodecHeader)},
          {"acmStreamSize", Platform::AsEntry(&Platform::CodecStreamSize)}}},
        {"quartz.dll", {{"DecodeMediaToPcm", Platform::AsEntry(&Platform::DecodeMediaToPcm)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        Platform::Module* module = Platform::LoadModule(c.module);
        ASSERT_NE(module, nullptr);
        for (const auto& [name, function] : c.entries) EXPECT_EQ(Platform::FindEntryPoint(module, name), function) << name;
        // Hides only the last entry, so the earlier lookups above are unaffected.
        Platform::Testing::HideEntryPoint(c.module, c.entries.back().first);
        EXPECT_EQ(Platform::FindEntryPoint(module, c.entries.back().first), nullptr);
        Platform::Testing::HideModule(c.module);
        EXPECT_EQ(Platform::LoadModule(c.module), nullptr);
        // Module and entry state is shared by every test, so it must be restored before the next
        // case or test.
        Platform::Testing::RestoreAllModulesAndClasses();
        EXPECT_NE(Platform::LoadModule(c.module), nullptr);
    }
}

// ---- Media decoder ------------------------------------------------------------------

struct MemorySource {
    // Not owned; the bytes must outlive every callback.
    const Bytes* data;
    int64_t position = 0;
};

Platform::MediaSource SourceOver(MemorySource* memory) {
    return {memory,
            [](void* context, void* buffer, int64_t size) -> int64_t {
                auto* m = static_cast<MemorySource*>(context);
                // Reads at most size bytes and none past the end, so a position beyond the data
                // gives 0.
                int64_t count = std::clamp<int64_t>(int64_t(m->data->size()) - m->position, 0, size);
                if (count) memcpy(buffer, m->data->data() + m->position, size_t(count));
                m->position += count;
                return count;
            },
            [](void* context, int64_t offset, int origin) {
                auto* m = static_cast<MemorySource*>(context);
                // Origins 0, 1 and 2 count from the start, the current position and the end.
                int64_t base = origin == 0 ? 0 : origin == 1 ? m->position : int64_t(m->data->size());
                // A negative target is refused with -1 and leaves the position as it was; a target
                // past the end is accepted.
                if (base + offset < 0) return -1;
                m->position = base + offset;
                return 0;
            },
            [](void* context) { return static_cast<MemorySource*>(context)->position; },
            [](void* context) { return int64_t(static_cast<MemorySource*>(context)->data->size()); }};
}

// The decoder's allocation callback: it sizes the caller's vector and returns its storage, so the
// decoded PCM ends up in that vector.
void* AllocateInto(void* context, size_t size) {
    auto* block = static_cast<Bytes*>(context);
    block->resize(size);
    return block->data();
}

// Wraps file in a memory source positioned at 0 and decodes it into block.
bool DecodeMedia(const Bytes& file, Platform::DecodedMedia* decoded, Bytes* block) {
    MemorySource memory{&file};
    Platform::MediaSource source = SourceOver(&memory);
    return Platform::DecodeMediaToPcm(&source, AllocateInto, block, decoded);
}

TEST_F(Codec, MediaDecoderReadsSoundFilesExactly) {
    struct Case {
        const char* name;
        const char* source;
        const char* arguments;
        uint16_t channels;
        uint32_t rate;
    } cases[] = {
        {"stereo.flac", "stereo.wav", "", 2, 22050},
        {"mono.aiff", "mono.wav", "", 1, 11025},
        {"stereo24.flac", "stereo.wav", "-b 24", 2, 22050},
        {"mono.au", "mono.wav", "-e u-law", 1, 11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a container written by sox from a source wave.
        Bytes file = Encode(c.source, c.arguments, c.name);
        Platform::DecodedMedia decoded{};
        Bytes block;
        ASSERT_TRUE(DecodeMedia(file, &decoded, &block));
        EXPECT_EQ(decoded.format.formatTag, Platform::kWaveFormatPcm);
        EXPECT_EQ(decoded.format.channels, c.channels);
        EXPECT_EQ(decoded.format.samplesPerSecond, c.rate);
        EXPECT_EQ(decoded.format.bitsPerSample, 16);
        EXPECT_EQ(decoded.format.blockAlign, 2 * c.channels);
        // The decoder returns the buffer from AllocateInto with its requested size, not a copy
        // elsewhere.
        EXPECT_EQ(decoded.pcm, block.data());
        EXPECT_EQ(decoded.size, block.size());
        // Compared with sox's own decoding of the same container, truncated to 16 bits.
        EXPECT_EQ(ToSamples(block), Reference(c.name));
    }
}

TEST_F(Codec, MediaDecoderRefusesWhatItCannotRead) {
    // A good file whose full decoding is the baseline for the cut-file check below.
    Bytes flac = Encode("stereo.wav", "", "refuse.flac");
    Platform::DecodedMedia decoded{};
    Bytes full;
    ASSERT_TRUE(DecodeMedia(flac, &decoded, &full));

    Bytes garbage(5000);
    // A deterministic byte pattern, so every run sees the same garbage.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
    // Only the file's first 4 bytes.
    Bytes headerOnly(flac.begin(), flac.begin() + 4);
    for (const Bytes& file : {garbage, Bytes(), headerOnly}) {
        Bytes block;
        EXPECT_FALSE(DecodeMedia(file, &decoded, &block));
        // Refused input must not reach the allocator, so block stays empty.
        EXPECT_TRUE(block.empty());
    }
    // A file cut short decodes up to the cut.
    Bytes cut(flac.begin(), flac.begin() + flac.size() / 2);
    Bytes block;
    ASSERT_TRUE(DecodeMedia(cut, &decoded, &block));
    // Half the file should give more than a quarter and less than all of the output, as a prefix
    // of the full decoding.
    EXPECT_GT(block.size(), full.size() / 4);
    EXPECT_LT(block.size(), full.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), full.begin()));
    // No block to be had: nothing decoded.
    MemorySource memory{&flac};
    Platform::MediaSource source = SourceOver(&memory);
    // An allocator that returns null makes decoding fail.
    EXPECT_FALSE(Platform::DecodeMediaToPcm(&source, [](void*, size_t) -> void* { return nullptr; }, nullptr, &decoded));
}

}  // namespace
