// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The number and time texts of the user's locale, read once at start-up.
#include "platform/format_settings.h"

#include <QLocale>

namespace kivo {

FormatSettings FormatSettingsFor(const QLocale& locale);

} // namespace kivo
