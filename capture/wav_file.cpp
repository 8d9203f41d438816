// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/wav_file.h"

#include "measure/block_analysis.h"
#include "platform/exceptions.h"
#include "platform/standard_error.h"

#include <sndfile.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kivo {

// Owns the library's handle, so a file refused after sf_open is closed as well; file stays null
// when sf_open fails.
struct WavFile::Handle {
    SNDFILE* file = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (file)
            sf_close(file);
    }
};

namespace {
// The MPEG decoder under libsndfile writes its notes on a damaged stream
// ("Note: Trying to resync...") to standard error: they go to a file of the
// WavFile's own instead, and are counted.
int NotesFd(std::FILE* notes)
{
    return notes ? ::fileno(notes) : -1;
}

// The places the notes written since the last look were about (a resync
// each), and the file emptied for the next look.
std::size_t DamagedPlaces(std::FILE* notes)
{
    if (!notes)
        return 0;
    std::rewind(notes);
    std::size_t places = 0;
    bool any = false;
    char line[512];
    while (std::fgets(line, sizeof line, notes)) {
        any = true;
        if (std::strstr(line, "resync") != nullptr)
            ++places;
    }
    std::rewind(notes);
#ifndef _WIN32
    if (any && ::ftruncate(::fileno(notes), 0) != 0)
        return places;
#endif
    return any && places == 0 ? 1 : places;
}

bool IsMpeg(int subformat)
{
    return subformat == SF_FORMAT_MPEG_LAYER_I || subformat == SF_FORMAT_MPEG_LAYER_II ||
           subformat == SF_FORMAT_MPEG_LAYER_III;
}
} // namespace

// Floor, not truncation, matches the arithmetic shift of toUnsigned8: -0.001 gives -0.128, then
// -1, then 127, where truncation would give 128. Likewise 0.5 gives 64, then 192.
std::uint8_t floatToUnsigned8(float x)
{
    const float y = std::floor(x * 128.0f);
    // NaN would pass both range tests below and reach the cast to int, which is undefined for it;
    // it becomes the midpoint, silence.
    if (std::isnan(y))
        return 128;
    // Clamping comes before the cast because a float beyond int's range cannot be converted; full
    // scale 1.0 gives 128 here and so 255.
    if (y >= 127.0f)
        return 255;
    if (y <= -128.0f)
        return 0;
    return static_cast<std::uint8_t>(static_cast<int>(y) + 128);
}

WavFile::WavFile() : handle_(std::make_unique<Handle>())
{}

namespace {
// 16-bit samples to 8-bit as toUnsigned8 makes them, sixteen at a time where
// the processor can: a 16-bit file's reading was twice an 8-bit one's.
void NarrowSamples(const short* src, std::size_t n, std::uint8_t* dst)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i offset = _mm_set1_epi16(128);
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
        // The top byte, -128 to 127, plus 128: 0 to 255, packed without saturating.
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(dst + i),
            _mm_packus_epi16(_mm_add_epi16(_mm_srai_epi16(a, 8), offset), _mm_add_epi16(_mm_srai_epi16(b, 8), offset)));
    }
#elif defined(__ARM_NEON)
    for (; i + 16 <= n; i += 16) {
        const int8x16_t top = vcombine_s8(vshrn_n_s16(vld1q_s16(src + i), 8), vshrn_n_s16(vld1q_s16(src + i + 8), 8));
        vst1q_u8(dst + i, veorq_u8(vreinterpretq_u8_s8(top), vdupq_n_u8(0x80)));
    }
#endif
    for (; i < n; ++i)
        dst[i] = toUnsigned8(src[i]);
}
} // namespace

Result<std::unique_ptr<WavFile>> WavFile::Open(const std::string& path, int channel)
{
    std::unique_ptr<WavFile> wav(new WavFile);
    if (auto opened = wav->open(path, channel); !opened)
        return opened.failure();
    return wav;
}

Result<> WavFile::open(const std::string& path, int channel)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found)
        return Failure{Fault::NotFound, "'" + path + "' does not exist"};
    if (st.type() == fs::file_type::directory)
        return Failure{Fault::NotPlain, "'" + path + "' is a folder, not a sound file"};
    if (!ec && st.type() != fs::file_type::regular) // a device or a pipe would be read for ever
        return Failure{Fault::NotPlain, "'" + path + "' is not a sound file Kivo can read"};
    SF_INFO info{};
    notes_ = std::tmpfile(); // none: the notes stay where they were
    {
        const StandardErrorTo quiet(NotesFd(notes_));
        handle_->file = sf_open(path.c_str(), SFM_READ, &info);
    }
    DamagedPlaces(notes_); // what opening said is no damage of the sound
    if (!handle_->file) {
        const int err = sf_error(nullptr);
        if (err == SF_ERR_SYSTEM)
            return Failure{Fault::Io, EFOpenError(path).what()};
        return Failure{Fault::Unreadable, "'" + path + "' is not a sound file Kivo can read"};
    }
    if (info.samplerate != int(SampleRate))
        return Failure{Fault::Unreadable,
                       "'" + path + "' is sampled at " + std::to_string(info.samplerate) + " Hz; Kivo needs 44100 Hz"};
    if (info.channels < 1)
        return Failure{Fault::Unreadable, "'" + path + "' has no sound channel"};
    if (info.frames <= 0)
        return Failure{Fault::Unreadable, "'" + path + "' holds no sound"};
    if (channel == BothChannels && info.channels < 2)
        return Failure{Fault::Invalid,
                       "'" + path + "' has one channel; two sensors need a stereo file, a sensor on each channel"};
    if (channel >= info.channels)
        return Failure{Fault::Invalid, "'" + path + "' has " +
                                           (info.channels == 1 ? std::string("one channel")
                                                               : std::to_string(info.channels) + " channels") +
                                           "; --channel right needs a stereo file"};
    channels_ = info.channels;
    out_ = channel == BothChannels ? 2 : 1;
    channel_ = std::max(channel, 0);
    frames_ = info.frames;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    mpeg_ = IsMpeg(sub);
    rawBytes_ = channels_ == out_ && sub == SF_FORMAT_PCM_U8;
    // libsndfile hands float data to a short reader unscaled (0.5 becomes 0),
    // so float files are read as floats and reduced here.
    floating_ = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    return {};
}

WavFile::~WavFile()
{
    if (notes_)
        std::fclose(notes_);
}

std::size_t WavFile::read(std::uint8_t* dst, std::size_t max)
{
    if (mpeg_) {
        std::size_t got = 0;
        {
            const StandardErrorTo quiet(NotesFd(notes_));
            got = readSamples(dst, max);
        }
        damagedPlaces_ += DamagedPlaces(notes_);
        return got;
    }
    return readSamples(dst, max);
}

std::size_t WavFile::readSamples(std::uint8_t* dst, std::size_t max)
{
    // 8-bit unsigned data of the channels read is already the capture format, byte for byte.
    if (rawBytes_) {
        const sf_count_t got = sf_read_raw(handle_->file, dst, static_cast<sf_count_t>(max - max % out_));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    const auto out = static_cast<std::size_t>(out_);
    const auto frames = static_cast<sf_count_t>(max / out);
    const std::size_t stride = static_cast<std::size_t>(channels_);
    const auto first = static_cast<std::size_t>(channel_);
    sf_count_t got = 0;
    if (floating_) {
        floatFrames_.resize(max * stride);
        got = sf_readf_float(handle_->file, floatFrames_.data(), frames);
        for (std::size_t i = 0; i < static_cast<std::size_t>(std::max<sf_count_t>(got, 0)); ++i)
            for (std::size_t c = 0; c < out; ++c)
                dst[i * out + c] = floatToUnsigned8(floatFrames_[i * stride + first + c]);
    } else {
        shortFrames_.resize(max * stride);
        got = sf_readf_short(handle_->file, shortFrames_.data(), frames);
        const auto n = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
        if (stride == out) { // every channel read (mono, or both of two sensors): sample for sample
            NarrowSamples(shortFrames_.data(), n * out, dst);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t c = 0; c < out; ++c)
                    dst[i * out + c] = toUnsigned8(shortFrames_[i * stride + first + c]);
        }
    }
    return got > 0 ? static_cast<std::size_t>(got) * out : 0;
}

void WavFile::rewind()
{
    sf_seek(handle_->file, 0, SEEK_SET);
}

} // namespace kivo
