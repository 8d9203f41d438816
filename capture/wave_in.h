// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wave-input layer: a device API with prepared buffers and three
// notifications (open, data, close) posted as Qt events to a target object, in
// order, on the GUI thread. Result codes keep the numbers of that API family.
#include "capture/input_source.h"

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace kivo {

using MMRESULT = std::uint32_t;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};

constexpr std::uint32_t WHDR_DONE = 0x01;
constexpr std::uint32_t WHDR_PREPARED = 0x02;
constexpr std::uint32_t WHDR_INQUEUE = 0x10;

struct WAVEHDR {
    std::uint8_t* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uint32_t dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwLoops = 0;
};

// A header and its data block. Whoever holds the pointer owns both: the caller
// until waveInAddBuffer accepts it, the device while queued, the handler after
// the data event.
struct WaveBuffer {
    explicit WaveBuffer(std::uint32_t bytes);
    WAVEHDR header;
    std::unique_ptr<std::uint8_t[]> data;
};

using HWAVEIN = std::uint32_t; // 0 is never a valid handle

enum CaptureEventType {
    MM_WIM_OPEN = QEvent::User + 0x3BE,
    MM_WIM_CLOSE = QEvent::User + 0x3BF,
    MM_WIM_DATA = QEvent::User + 0x3C0,
    // Ours: the input broke down during a capture; a live input lost its
    // sound and tries again by itself; it has its sound back.
    KIVO_WIM_FAILED = QEvent::User + 0x3C1,
    KIVO_WIM_LOST = QEvent::User + 0x3C2,
    KIVO_WIM_RESTORED = QEvent::User + 0x3C3,
};

class WimEvent : public QEvent {
public:
    WimEvent(CaptureEventType type, HWAVEIN from) : QEvent(static_cast<QEvent::Type>(type)), device(from) {}
    const HWAVEIN device;
};

class WimDataEvent : public WimEvent {
public:
    WimDataEvent(HWAVEIN from, std::unique_ptr<WaveBuffer> filled)
        : WimEvent(MM_WIM_DATA, from), buffer(std::move(filled))
    {}
    // Taken by the handler; an event dropped unhandled frees its buffer.
    std::unique_ptr<WaveBuffer> buffer;
};

class WimFailedEvent : public WimEvent {
public:
    // A failure's sentence, or a lost input's reason.
    WimFailedEvent(HWAVEIN from, std::string words, CaptureEventType type = KIVO_WIM_FAILED)
        : WimEvent(type, from), text(std::move(words))
    {}
    const std::string text;
};

// The wave-input layer: its devices and their handles. Each capture owns one,
// so nothing is shared between captures, or between the tests of a process.
// The functions keep the platform's names and shape.
class WaveIn {
public:
    WaveIn();
    ~WaveIn(); // the devices still open stop with it
    WaveIn(const WaveIn&) = delete;
    WaveIn& operator=(const WaveIn&) = delete;

    // Device 0 records from an input that `source` makes; without one there is no device.
    MMRESULT waveInOpen(HWAVEIN* handle, std::uint32_t deviceId, const WAVEFORMATEX* format, QObject* target,
                        const SourceFactory& source);
    MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t size);
    // Takes the buffer only when it returns 0; otherwise the caller keeps it.
    MMRESULT waveInAddBuffer(HWAVEIN handle, std::unique_ptr<WaveBuffer>& buffer, std::uint32_t size);
    MMRESULT waveInStart(HWAVEIN handle);
    // Stops recording and hands back the partly filled buffer; empty ones stay queued.
    MMRESULT waveInStop(HWAVEIN handle);
    // Stops and hands back every queued buffer, the partly filled one first.
    MMRESULT waveInReset(HWAVEIN handle);
    // Posts the close event after the data events; refuses while buffers are queued.
    MMRESULT waveInClose(HWAVEIN handle);
    MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t size);

    bool waveInIsOpen(HWAVEIN handle) const;
    // Samples that arrived while no buffer was queued, over its devices (lost signal).
    std::uint64_t waveInSamplesLost() const;
    // Why the last waveInOpen or waveInStart failed, in a few words; empty
    // when its code says all there is.
    const std::string& lastReason() const;

private:
    class Device;
    struct Layer;
    std::unique_ptr<Layer> layer_;
};

} // namespace kivo
