// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound files read as the capture format: 44100 Hz, first channel, 8-bit unsigned.
#include "capture/input_source.h"
#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class WavFile {
public:
    // Refused with a sentence for the user: a path that does not exist, a
    // folder, something that is not a sound file, a file not sampled at
    // 44100 Hz, or one that holds no sound. `channel` is the one read of a
    // file with several (0: the first, the left); refused when the file has no
    // such channel. BothChannels reads the first two, a frame of two samples
    // (left, right) after another: two sensors, refused for a mono file.
    static Result<std::unique_ptr<WavFile>> Open(const std::string& path, int channel = 0);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Fills up to `max` samples (whole frames); returns how many (0 at the end).
    std::size_t read(std::uint8_t* dst, std::size_t max);
    void rewind();
    std::int64_t frames() const { return frames_; }
    // Samples a frame holds as read: 2 for BothChannels, else 1.
    int samplesPerFrame() const { return out_; }
    // Places a compressed file was damaged in, where its decoder skipped
    // what it could not read (so far).
    std::size_t damagedPlaces() const { return damagedPlaces_; }

private:
    WavFile();
    Result<> open(const std::string& path, int channel);
    std::size_t readSamples(std::uint8_t* dst, std::size_t max);

    struct Handle;
    std::unique_ptr<Handle> handle_;
    int channels_ = 1;
    int channel_ = 0; // the one read (the first of both)
    int out_ = 1;     // samples read per frame
    bool rawBytes_ = false;
    bool floating_ = false;
    bool mpeg_ = false;
    std::size_t damagedPlaces_ = 0;
    std::FILE* notes_ = nullptr; // where the decoder's own notes go
    std::int64_t frames_ = 0;
    std::vector<short> shortFrames_;
    std::vector<float> floatFrames_;
};

// A 16-bit sample as an 8-bit unsigned one: the top byte, offset by 128, as a
// sound driver reduces it. 8-bit files come back byte for byte this way.
inline std::uint8_t toUnsigned8(short s)
{
    return static_cast<std::uint8_t>((s >> 8) + 128);
}

// A floating-point sample (full scale -1 to 1) reduced the same way: a float
// file gives the very bytes of the 16-bit file it was made from.
std::uint8_t floatToUnsigned8(float x);

} // namespace kivo
