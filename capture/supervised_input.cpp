// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/supervised_input.h"

namespace kivo {

// Stamps a connection's reports with one running clock and hands them to the supervisor, while
// lost() and restored() pass its news to the callbacks that are set. The ticker runs only between
// began() and ended(). A report with an old connection number, or one outside that span, is
// dropped.
SupervisedInput::SupervisedInput(InputTiming timing) : supervisor_(*this, timing)
{
    clock_.start();
    ticker_.setInterval(250);
    QObject::connect(&ticker_, &QTimer::timeout, &receiver_, [this] { supervisor_.tick(now()); });
}

void SupervisedInput::began(bool streaming)
{
    started_ = true;
    supervisor_.started(now(), streaming);
    ticker_.start();
}

void SupervisedInput::ended()
{
    ticker_.stop();
    started_ = false;
    supervisor_.stopped();
}

void SupervisedInput::connectionStreaming(int generation)
{
    if (current(generation))
        supervisor_.streaming(now());
}

void SupervisedInput::connectionFailed(int generation, const std::string& reason)
{
    if (current(generation))
        supervisor_.failed(now(), reason);
}

void SupervisedInput::connectionData(int generation, const QByteArray& bytes)
{
    if (!current(generation))
        return;
    supervisor_.data(now());
    // The handler comes last, once the supervisor has noted the arrival, so nothing here depends
    // on what it does.
    if (onData)
        onData(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

void SupervisedInput::lost(const std::string& reason)
{
    if (onLost)
        onLost(reason);
}

void SupervisedInput::restored()
{
    if (onRestored)
        onRestored();
}

} // namespace kivo
