// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the dial picture resource: make_dial_picture ui/main/dial.png
#include "ui/main/dial_picture.h"

#include <QGuiApplication>

#include <cstdio>

// Draws the dial without a display and saves it as a PNG; exit code 1 means the save failed, 2 a
// wrong argument count.
int main(int argc, char** argv)
{
    // Must come before QGuiApplication is built, since its constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_dial_picture OUT.png\n");
        return 2;
    }
    return kivo::dial::DrawDialPicture().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
