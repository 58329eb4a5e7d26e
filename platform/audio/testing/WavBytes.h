/*
 * Builds RIFF/WAVE files in memory as byte vectors and writes them to disk. A WavSpec describes
 * the "fmt " chunk, extra chunks and any deliberately wrong data size, and wav() turns it and the
 * sample bytes into a whole file. header() reuses wav() with no samples and then corrects the
 * outer size, for writers that append the samples themselves. For a ready-made tone, the path runs
 * from tone() through pcm16() and wav() to writeFile(). Nothing here checks that a spec makes
 * sense, so tests can describe files that contradict themselves.
 */
#pragma once
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

// Builds WAV files byte by byte, so tests control every field and chunk.
namespace wavtest {

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
inline void put16(std::vector<unsigned char>& b, std::uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
inline void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
// Copies exactly four bytes and no terminator, so shorter identifiers need padding, as in "fmt "
// and "odd ".
inline void putText(std::vector<unsigned char>& b, const char* s) {
    b.insert(b.end(), s, s + 4);
}

struct WavSpec {
    // Not written when extensibleSubFormat is set: the format field then holds 0xFFFE and the real
    // code follows later in the chunk.
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    std::optional<std::uint16_t> extensibleSubFormat;          // writes the 40-byte extensible "fmt "
    std::vector<std::vector<unsigned char>> chunksBeforeData;  // complete chunks, header included
    std::optional<std::uint32_t> dataSizeField;                // default: the true size
    std::vector<unsigned char> trailing;                       // bytes after the data chunk
};

inline std::vector<unsigned char> chunk(const char* id, std::vector<unsigned char> body) {
    std::vector<unsigned char> c;
    putText(c, id);
    put32(c, static_cast<std::uint32_t>(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    // The pad byte keeps the next chunk on an even offset and is not counted in the size field: a
    // 3-byte body declares 3 and takes 12 bytes in all.
    if (body.size() % 2) c.push_back(0);
    return c;
}

inline std::vector<unsigned char> wav(const WavSpec& s, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> fmt;
    // Bytes per frame across all channels: 2 channels of 16 bits give 4, one channel of 24 bits
    // gives 3.
    const std::uint16_t align = static_cast<std::uint16_t>(s.channels * s.bits / 8);
    put16(fmt, s.extensibleSubFormat ? 0xFFFE : s.tag);
    put16(fmt, s.channels);
    put32(fmt, s.rate);
    put32(fmt, s.rate * align);
    put16(fmt, align);
    put16(fmt, s.bits);
    if (s.extensibleSubFormat) {
        // The bytes that follow this field: 2 for the valid bits, 4 for the channel mask and 16
        // for the sub-format GUID, whose first two bytes are the format code.
        put16(fmt, 22);
        put16(fmt, s.bits);
        put32(fmt, 0);
        put16(fmt, *s.extensibleSubFormat);
        const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), guidTail, guidTail + 14);
    }
    std::vector<unsigned char> body;
    putText(body, "WAVE");
    const auto f = chunk("fmt ", fmt);
    body.insert(body.end(), f.begin(), f.end());
    for (const auto& c : s.chunksBeforeData) body.insert(body.end(), c.begin(), c.end());
    // Written by hand instead of through chunk(), because the size field may have to differ from
    // the number of bytes that follow.
    putText(body, "data");
    put32(body, s.dataSizeField.value_or(static_cast<std::uint32_t>(data.size())));
    body.insert(body.end(), data.begin(), data.end());
    body.insert(body.end(), s.trailing.begin(), s.trailing.end());
    std::vector<unsigned char> file;
    putText(file, "RIFF");
    // Counts all that follows this field, "WAVE" included. It stays true to the bytes present even
    // when dataSizeField does not.
    put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The bytes before the samples of a file whose data chunk holds `dataBytes`, for writers that stream
// the samples after it.
inline std::vector<unsigned char> header(WavSpec s, std::uint32_t dataBytes) {
    s.dataSizeField = dataBytes;
    s.trailing.clear();
    auto h = wav(s, {});
    // wav() ran without samples, so its outer size is too small by dataBytes. A plain spec gives a
    // 44-byte header, and 32000 bytes of samples make the field 44 - 8 + 32000 = 32036.
    const auto riff = static_cast<std::uint32_t>(h.size() - 8 + dataBytes);
    for (int i = 0; i < 4; ++i) h[4 + i] = (riff >> (8 * i)) & 0xFF;
    return h;
}

// A sine of `hz` on every channel, interleaved, as 16-bit samples.
inline std::vector<std::int16_t> tone(double hz, double seconds, std::uint32_t rate, std::uint16_t channels = 1,
                                      double amplitude = 0.5) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> out;
    out.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        // An amplitude of 1 peaks at 32767, the largest 16-bit value, so callers must stay within
        // 1.
        const auto v = static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
        for (std::uint16_t c = 0; c < channels; ++c) out.push_back(v);
    }
    return out;
}

inline std::vector<unsigned char> pcm16(const std::vector<std::int16_t>& samples) {
    // Hours of meeting audio go through here in the sanitizer build: no byte-wise growth.
    std::vector<unsigned char> b(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The unsigned copy keeps the two's complement bits for the split into bytes: -2 becomes
        // 0xFFFE, stored as FE FF.
        const auto v = static_cast<std::uint16_t>(samples[i]);
        b[2 * i] = v & 0xFF;
        b[2 * i + 1] = v >> 8;
    }
    return b;
}

inline void writeFile(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the file can be opened
    // for reading as soon as the function returns. An existing file is replaced.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 16-bit PCM file of a sine tone.
inline void writeTone(const std::filesystem::path& p, double hz, double seconds, std::uint32_t rate,
                      std::uint16_t channels = 1, double amplitude = 0.5) {
    writeFile(p, wav({.channels = channels, .rate = rate}, pcm16(tone(hz, seconds, rate, channels, amplitude))));
}

}  // namespace wavtest
