#pragma once
// A source that makes its samples itself and hands them over in real time, as
// a sound card would: about every 40 ms, as many as the clock says are due.
#include "input_source.h"

#include <QElapsedTimer>
#include <QTimer>

#include <vector>

namespace kivo {

class PacedSource : public InputSource {
public:
    PacedSource();
    bool start(std::string& why) override;
    void stop() override;

protected:
    // Fills n samples, continuing where the last call ended.
    virtual void generate(std::uint8_t* dst, std::size_t n) = 0;

private:
    void tick();

    QTimer timer_;
    QElapsedTimer clock_;
    std::int64_t delivered_ = 0;
    std::vector<std::uint8_t> chunk_;
};

} // namespace kivo
