#include "wav_file.h"

#include "exceptions.h"

#include <sndfile.h>

#include <filesystem>
#include <system_error>

namespace kivo {

struct WavFile::Handle {
    SNDFILE* file = nullptr;
    ~Handle()
    {
        if (file)
            sf_close(file);
    }
};

WavFile::WavFile(const std::string& path) : handle_(std::make_unique<Handle>())
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw EFOpenError(path);
    SF_INFO info{};
    handle_->file = sf_open(path.c_str(), SFM_READ, &info);
    if (!handle_->file) {
        const int err = sf_error(nullptr);
        if (err == SF_ERR_SYSTEM)
            throw EFOpenError(path);
        throw Exception("'" + path + "' is not a sound file Kivo can read");
    }
    if (info.samplerate != 44100)
        throw Exception("'" + path + "' is sampled at " + std::to_string(info.samplerate) +
                        " Hz; Kivo needs 44100 Hz");
    if (info.channels < 1)
        throw Exception("'" + path + "' has no sound channel");
    // Float files scaled past full range would otherwise wrap around.
    sf_command(handle_->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    channels_ = info.channels;
    frames_ = info.frames;
    rawBytes_ = channels_ == 1 && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
}

WavFile::~WavFile() = default;

std::size_t WavFile::read(std::uint8_t* dst, std::size_t max)
{
    // Mono 8-bit unsigned data is already the capture format, byte for byte.
    if (rawBytes_) {
        const sf_count_t got = sf_read_raw(handle_->file, dst, static_cast<sf_count_t>(max));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    frameBuffer_.resize(max * static_cast<std::size_t>(channels_));
    const sf_count_t got = sf_readf_short(handle_->file, frameBuffer_.data(), static_cast<sf_count_t>(max));
    if (got <= 0)
        return 0;
    const short* in = frameBuffer_.data();
    if (channels_ == 1)
        for (sf_count_t i = 0; i < got; ++i)
            dst[i] = toUnsigned8(in[i]);
    else
        for (sf_count_t i = 0; i < got; ++i)
            dst[i] = toUnsigned8(in[i * channels_]);
    return static_cast<std::size_t>(got);
}

void WavFile::rewind()
{
    sf_seek(handle_->file, 0, SEEK_SET);
}

} // namespace kivo
