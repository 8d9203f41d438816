#include "wav_file_source.h"

#include <cstring>

namespace kivo {

bool WavFileSource::available(std::string& why)
{
    try {
        file_ = std::make_unique<WavFile>(path_);
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    if (file_->frames() == 0) {
        why = "'" + path_ + "' holds no sound";
        return false;
    }
    return true;
}

void WavFileSource::generate(std::uint8_t* dst, std::size_t n)
{
    while (n > 0) {
        std::size_t got = file_->read(dst, n);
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
