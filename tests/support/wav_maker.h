// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Square-wave sound files made in the test itself with libsndfile, so no test
// depends on a sound tool being installed.
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kivo::test {

struct SquareWave {
    double seconds = 1;
    double frequency = 1000;
    double dutyPercent = 50;
    int rate = 44100;
    int channels = 1;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
};

// 16-bit mono samples, written in `format` (16-bit by default). False when the file cannot be written.
inline bool WriteSamples(const QString& path, const std::vector<short>& samples, int rate = 44100,
                         int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    const auto frames = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = sf_writef_short(f, samples.data(), frames);
    return sf_close(f) == 0 && written == frames;
}

// 8-bit samples exactly as the capture would hand them over, in an 8-bit file.
inline bool WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes, int rate = 44100)
{
    std::vector<short> wide(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        wide[i] = static_cast<short>((bytes[i] - 128) * 256);
    return WriteSamples(path, wide, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
}

// Full-scale high and low phases; the same in every channel. False when the
// file cannot be written.
inline bool WriteSquareWave(const QString& path, const SquareWave& w)
{
    const auto frames = static_cast<sf_count_t>(std::llround(w.seconds * w.rate));
    std::vector<short> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(w.channels));
    for (sf_count_t i = 0; i < frames; ++i) {
        const double phase = std::fmod(static_cast<double>(i) * w.frequency / w.rate, 1.0);
        const short v = phase < w.dutyPercent / 100 ? 32767 : -32768;
        for (int c = 0; c < w.channels; ++c)
            samples[static_cast<std::size_t>(i * w.channels + c)] = v;
    }
    SF_INFO info{};
    info.samplerate = w.rate;
    info.channels = w.channels;
    info.format = w.format;
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t written = sf_writef_short(f, samples.data(), frames);
    return sf_close(f) == 0 && written == frames;
}

} // namespace kivo::test
