// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the windows share: texts between the program's local 8-bit strings and
// Qt's, and controls placed at fixed positions and heights.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <string>

namespace kivo {

inline QString fromText(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string toText(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}

inline QLabel* label(QWidget* parent, int x, int y, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

inline QLineEdit* lineEdit(QWidget* parent, int x, int y, int w, const QString& text)
{
    auto* e = new QLineEdit(text, parent);
    e->setGeometry(x, y, w, 21);
    return e;
}

inline QPushButton* button(QWidget* parent, int x, int y, int w, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, 25);
    return b;
}

} // namespace kivo
