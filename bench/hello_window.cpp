// SPDX-License-Identifier: GPL-3.0-or-later
// The peer of the window's start-up figure: the smallest Qt Widgets window.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Hello"));
    label.show();
    return app.exec();
}
