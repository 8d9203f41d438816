// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/wav_file_source.h"

#include <algorithm>
#include <cstring>

namespace kivo {

// Loops a short file from memory and streams a long one; whether file_ is set records which.
// available() must succeed before generate() runs: it fills loop_ and drops file_, or keeps file_
// open. generate() then fills all of dst, going back to the start as often as needed.
Result<> WavFileSource::available()
{
    auto opened = WavFile::Open(path_, channel_);
    if (!opened)
        return opened.failure();
    file_ = std::move(*opened);
    if (file_->frames() <= InMemoryFrames) {
        loop_.resize(static_cast<std::size_t>(file_->frames() * file_->samplesPerFrame()));
        std::size_t got = 0, n = 0;
        while (got < loop_.size() &&
               (n = file_->read(loop_.data() + got, std::min<std::size_t>(loop_.size() - got, 65536))) > 0)
            got += n;
        // Reading may end before the promised frame count; without this cut the loop would end in
        // a run of zeros.
        loop_.resize(got);
        file_.reset();
        loopPos_ = 0;
        if (loop_.empty())
            return Failure{Fault::Unreadable, "'" + path_ + "' holds no sound"};
    }
    return {};
}

void WavFileSource::generate(std::uint8_t* dst, std::size_t n)
{
    if (!file_) {
        while (n > 0) {
            const std::size_t take = std::min(n, loop_.size() - loopPos_);
            std::memcpy(dst, loop_.data() + loopPos_, take);
            dst += take;
            n -= take;
            loopPos_ = (loopPos_ + take) % loop_.size();
        }
        return;
    }
    while (n > 0) {
        std::size_t got = file_->read(dst, n);
        // Nothing read usually means the end: start over and try once more.
        if (got == 0) {
            file_->rewind();
            got = file_->read(dst, n);
        }
        if (got == 0) { // unreadable after all: silence rather than a stall
            std::memset(dst, 128, n);
            return;
        }
        dst += got;
        n -= got;
    }
}

} // namespace kivo
