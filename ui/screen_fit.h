// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows open at their standard places if they fit on the screen there;
// where they do not (a small screen, a large scale factor), they are moved in
// and, only if still too big, made smaller down to their minimum size.
class QWidget;

namespace kivo {

void FitIntoScreen(QWidget* window);

} // namespace kivo
