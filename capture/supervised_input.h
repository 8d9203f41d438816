// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A live sound input driven by an InputSupervisor: the clock and the ticker it
// runs on, the loss and return reports, and the reports of a connection,
// which count only for the current connection of a started input. The sound
// libraries' inputs (libpulse's, Qt Multimedia's) make and drop connections;
// their calls land on `receiver_`, which dies with the input.
#include "capture/input_source.h"
#include "capture/input_supervisor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <string>

namespace kivo {

class SupervisedInput : public InputSource, protected InputSupervisor::Actions {
protected:
    explicit SupervisedInput(InputTiming timing);

    // The input starts, its first connection made (and maybe streaming already).
    void began(bool streaming);
    // The input stops: no more attempts, the current connection torn down.
    void ended();
    // A new connection's number; reports of older ones are ignored.
    int nextConnection() { return ++generation_; }

    void connectionStreaming(int generation);
    void connectionFailed(int generation, const std::string& reason);
    void connectionData(int generation, const QByteArray& bytes);

    QObject receiver_;

private:
    void lost(const std::string& reason) override;
    void restored() override;
    std::int64_t now() const { return clock_.elapsed(); }
    bool current(int generation) const { return generation == generation_ && started_; }

    QTimer ticker_;
    QElapsedTimer clock_;
    InputSupervisor supervisor_;
    int generation_ = 0;
    bool started_ = false;
};

} // namespace kivo
