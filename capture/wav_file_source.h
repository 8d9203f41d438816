// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sound file played as if it were the live input: in real time, looped.
#include "capture/paced_source.h"
#include "capture/wav_file.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo {

class WavFileSource : public PacedSource {
public:
    // `channel`: the one read of a stereo file (0: the left), or BothChannels.
    explicit WavFileSource(std::string path, int blocksPerDelivery = 1, int channel = 0)
        : PacedSource(blocksPerDelivery, channel == BothChannels ? 2 : 1), path_(std::move(path)), channel_(channel)
    {}
    Result<> available() override;

    // Files up to this many frames (about six minutes) are looped from memory:
    // a short file read again and again would cost a call per loop.
    static constexpr std::int64_t InMemoryFrames = std::int64_t{1} << 24;

protected:
    void generate(std::uint8_t* dst, std::size_t n) override;

private:
    std::string path_;
    int channel_ = 0;
    std::unique_ptr<WavFile> file_;
    std::vector<std::uint8_t> loop_; // the whole file, when it is short
    std::size_t loopPos_ = 0;
};

} // namespace kivo
