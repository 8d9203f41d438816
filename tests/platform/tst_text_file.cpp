// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/exceptions.h"
#include "platform/text_file.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivo;

namespace {} // namespace

// Checks the splitting, loading and saving of text lines against real files, down to the bytes and
// the exact error texts. A slot ending in _data fills the rows with which Qt Test runs the slot it
// is named after. WriteFile and ReadFile go past the tested functions, so the expected bytes do
// not depend on them. Each slot that touches the disk makes its own temporary folder.
class TestTextFile : public QObject {
    Q_OBJECT
private slots:
    void split_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("no end on last") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::newRow("empty line kept") << QByteArray("a\r\n\r\nb") << QStringList{"a", "", "b"};
        // Only CR LF in that order is one end: here LF ends "a", CR ends an empty line and "b"
        // remains.
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        // The length 7 is given because a QByteArray made from a plain C string would stop at the
        // NUL, and "c" and "d" would never reach SplitLines.
        QTest::newRow("NUL ends text") << QByteArray("a\nb\0c\nd", 7) << QStringList{"a", "b"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("one empty line") << QByteArray("\r\n") << QStringList{""};
        QTest::newRow("blanks kept") << QByteArray(" 1 \n") << QStringList{" 1 "};
        // clang-format on
    }

    void split()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, lines);
        QStringList got;
        for (const auto& l : SplitLines(text.toStdString()))
            got << q(l);
        QCOMPARE(got, lines);
    }

    void saveWritesCrLfAndReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        // Longer than the 16 bytes saved next, so old content left behind would show in the
        // comparison.
        WriteFile(path, QByteArray(1000, 'x'));
        SaveLines(path.toStdString(), {"0;21.5", "1;-3.2"});
        QCOMPARE(ReadFile(path), QByteArray("0;21.5\r\n1;-3.2\r\n"));
        // No lines give an empty file, not a removed one: ReadFile would return "<missing>" for
        // that.
        SaveLines(path.toStdString(), {});
        QCOMPARE(ReadFile(path), QByteArray());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"log.txt"});
    }

    void failedSaveLeavesOldFile_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only file") << "Kivo.txt" << true;
        QTest::newRow("missing folder") << "nofolder/Kivo.txt" << false;
        QTest::newRow("a folder") << "sub" << false;
        // clang-format on
    }

    void failedSaveLeavesOldFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, readOnly);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QString path = dir.filePath(name);
        if (readOnly) {
            WriteFile(path, "old\r\n");
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
        }
        KIVO_EXPECT_ERROR(SaveLines(path.toStdString(), {"new"}), "Cannot create file " + path);
        if (readOnly)
            QCOMPARE(ReadFile(path), QByteArray("old\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".tmp"), QStringList{});
    }

    void loadErrors()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath("none.txt");
        KIVO_EXPECT_ERROR(LoadLines(missing.toStdString()), "Cannot open file " + missing);
        KIVO_EXPECT_ERROR(LoadLines(dir.path().toStdString()), "Cannot open file " + dir.path());

        // A pipe would block the read for ever, a device never end, a huge file eat memory.
        const QString fifo = dir.filePath("fifo.txt");
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        KIVO_EXPECT_ERROR(LoadLines(fifo.toStdString()), "Cannot read " + fifo + ": it is not a plain file");
        const QString zero = dir.filePath("zero.txt");
        // The check has to follow the link to the device, while the message names the link.
        QVERIFY(QFile::link("/dev/zero", zero));
        KIVO_EXPECT_ERROR(LoadLines(zero.toStdString()), "Cannot read " + zero + ": it is not a plain file");
        const QString large = dir.filePath("large.txt");
        // One byte over the limit is refused, and exactly the limit is accepted below, where bytes
        // without a line end make a single line.
        WriteFile(large, QByteArray(MaxTextFileBytes + 1, 'x'));
        KIVO_EXPECT_ERROR(LoadLines(large.toStdString()), "Cannot read " + large + ": it is larger than 1 MB");
        WriteFile(large, QByteArray(MaxTextFileBytes, 'x'));
        QCOMPARE(LoadLines(large.toStdString()).size(), size_t(1));
    }

    void saveThroughLink()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath("real.txt");
        const QString link = dir.filePath("link.txt");
        WriteFile(real, "old\r\n");
        QVERIFY(QFile::link(real, link));
        SaveLines(link.toStdString(), {"new"});
        QCOMPARE(ReadFile(real), QByteArray("new\r\n"));
        // A save that renamed a new file over the link would leave a plain file here and the old
        // text in real.txt.
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // A file the user may write in a folder that refuses new files: the save
    // rewrites it in place. Root may write anywhere, so the save runs in a
    // child process as another user.
    void writableFileInAFolderThatIsNot()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("locked");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/Kivo.txt";
        WriteFile(path, "26\r\n");
        // QTemporaryDir makes its folder for the owner only, so another user needs 0755 to get
        // through. Mode 0555 refuses new files in the inner folder, and 0666 lets that user write
        // the file itself.
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0755) == 0 &&
                ::chmod(folder.toLocal8Bit().constData(), 0555) == 0 &&
                ::chmod(path.toLocal8Bit().constData(), 0666) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first: after setuid the process is no longer root and could not
            // change it.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            // Each way out is _exit, so the child neither deletes the parent's temporary folder
            // through the destructor nor carries on with the test run.
            try {
                SaveLines(path.toStdString(), {"30", "EOF"});
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        ::chmod(folder.toLocal8Bit().constData(), 0755);
        // Checked after the folder's mode is restored: a failed check returns at once, and
        // QTemporaryDir must still be able to delete the file inside.
        QVERIFY(WIFEXITED(status));
        // 1 means the save threw, 3 that the child could not change its user.
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(ReadFile(path), QByteArray("30\r\nEOF\r\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Kivo.txt"});
    }
};

QTEST_APPLESS_MAIN(TestTextFile)
#include "tst_text_file.moc"
