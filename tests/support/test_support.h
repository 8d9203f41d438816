// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTest>

#include <string>

inline QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A file's bytes, or "<missing>" when it cannot be read.
inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces a file's bytes; a file that cannot be written fails the test.
inline void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(data);
}

// Runs `expr` and checks that it throws a kivo::Exception whose text is `text`.
#define KIVO_EXPECT_ERROR(expr, text)                                                                                  \
    do {                                                                                                               \
        QString kivoCaught_;                                                                                           \
        try {                                                                                                          \
            expr;                                                                                                      \
        } catch (const kivo::Exception& e) {                                                                           \
            kivoCaught_ = QString::fromStdString(e.what());                                                            \
        }                                                                                                              \
        QCOMPARE(kivoCaught_, QString(text));                                                                          \
    } while (false)

// A window's control by its design name, the way Qt finds children; a missing
// one ends the test run with its name.
template <typename T = QWidget> T* child(const QObject* window, const char* name)
{
    T* c = window->findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control named %s", name);
    return c;
}
