#pragma once
// Sound files read as the capture format: 44100 Hz, first channel, 8-bit unsigned.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class WavFile {
public:
    // Raises kivo::Exception with a sentence for the user: a missing file, one
    // that is not sound, or one not sampled at 44100 Hz.
    explicit WavFile(const std::string& path);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Fills up to `max` samples; returns how many (0 at the end).
    std::size_t read(std::uint8_t* dst, std::size_t max);
    void rewind();
    std::int64_t frames() const { return frames_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    int channels_ = 1;
    bool rawBytes_ = false;
    std::int64_t frames_ = 0;
    std::vector<short> frameBuffer_;
};

// A 16-bit sample as an 8-bit unsigned one: the top byte, offset by 128, as a
// sound driver reduces it. 8-bit files come back byte for byte this way.
inline std::uint8_t toUnsigned8(short s)
{
    return static_cast<std::uint8_t>((s >> 8) + 128);
}

} // namespace kivo
