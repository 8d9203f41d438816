// SPDX-License-Identifier: GPL-3.0-or-later
// Every action by keyboard: in each window, each page and button has a letter
// of its own for Alt (none taken twice), and the usual shortcuts reach the
// buttons they name.
#include "platform/clock.h"
#include "tests/support/fake_capture.h"
#include "ui/main/main_window.h"
#include "ui/recorder/recorder_window.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace kivo;

namespace {
// The letter after a single '&', lower-cased; none: a null QChar.
QChar mnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// Each caption's letter, and the captions that have none.
QString clashes(QWidget* window, QStringList& without)
{
    QMap<QChar, QString> taken;
    QString clash;
    auto add = [&](const QString& text, bool needed) {
        const QChar c = mnemonic(text);
        if (c.isNull()) {
            if (needed)
                without << text;
            return;
        }
        if (taken.contains(c))
            clash += QString("'%1' and '%2' share %3; ").arg(taken[c], text, c);
        taken[c] = text;
    };
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            add(tabs->tabText(i), true);
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty() && b->parentWidget() && !qobject_cast<QTabBar*>(b->parentWidget()))
            add(b->text(), qobject_cast<QPushButton*>(b) != nullptr);
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy())
            add(l->text(), true);
    return clash;
}
} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
    SystemClock clock;

private slots:
    void lettersAreOwnPerWindow()
    {
        MainWindow main(FormatSettings{}, kivo::test::fakeSources());
        RecorderWindow recorder(FormatSettings{}, clock);
        for (QWidget* w : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&recorder)}) {
            QStringList without;
            const QString clash = clashes(w, without);
            QVERIFY2(clash.isEmpty(), qPrintable(clash));
            QVERIFY2(without.isEmpty(), qPrintable("no letter: " + without.join(", ")));
        }
    }

    // F5 and F6 press Start and Stop from any page; Ctrl+S saves in the recorder.
    void shortcutsPressTheirButtons()
    {
        MainWindow main(FormatSettings{}, kivo::test::fakeSources());
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        auto* tabs = main.findChild<QTabWidget*>();
        tabs->setCurrentIndex(3); // another page than the buttons'
        QSignalSpy started(main.findChild<QPushButton*>("btnStart"), &QPushButton::clicked);
        QSignalSpy stopped(main.findChild<QPushButton*>("btnStop"), &QPushButton::clicked);
        QTest::keyClick(&main, Qt::Key_F5);
        QTRY_COMPARE(started.count(), 1);
        QTest::keyClick(&main, Qt::Key_F6);
        QTRY_COMPARE(stopped.count(), 1);

        RecorderWindow recorder(FormatSettings{}, clock);
        int asked = 0;
        recorder.setSaveChoice([&] {
            ++asked;
            return RecorderWindow::SaveChoice{};
        });
        recorder.show();
        QVERIFY(QTest::qWaitForWindowActive(&recorder));
        QTest::keyClick(&recorder, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(asked, 1);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
