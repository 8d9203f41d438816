// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/recorder/journal_files.h"

#include "ui/recorder/recorder_window.h"
#include "ui/widget_kit.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace kivo {

namespace {
const QString Prefix = QStringLiteral("recorder-");
const QString Suffix = QStringLiteral(".journal");

QString when(const TimedSample& s)
{
    // "2026-12-16 07:45:01": the log's time without its milliseconds and offset.
    return QString::fromStdString(IsoLocalTime(UtcMsToCivil(s.utcMs, s.utcOffsetMinutes)).substr(0, 19))
        .replace(u'T', u' ');
}
} // namespace

JournalFolder::JournalFolder(QString folder) : folder_(std::move(folder))
{}

JournalFolder::~JournalFolder()
{
    if (!own_.isEmpty()) {
        lock_.release();
        QFile::remove(own_);
    }
}

Result<QString> JournalFolder::claim()
{
    if (!own_.isEmpty())
        return own_;
    if (folder_.isEmpty() || !QDir().mkpath(folder_))
        return Failure{Fault::Io, QStringLiteral("the folder %1 cannot be made")
                                      .arg(QDir::toNativeSeparators(folder_))
                                      .toLocal8Bit()
                                      .toStdString()};
    // Lock files of runs before this naming: gone once their run is.
    const QDir dir(folder_);
    for (const QString& stale : dir.entryList({Prefix + QStringLiteral("*.lock")}, QDir::Files)) {
        FileLock probe;
        if (probe.tryLock(toText(dir.filePath(stale)), false)) {
            probe.release();
            QFile::remove(dir.filePath(stale));
        }
    }
    // A name no other run has had: the time and a random part, whatever the
    // process id (a container, a reboot) may repeat.
    const QString journal =
        dir.filePath(Prefix + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-")) +
                     QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 16) + Suffix);
    if (!lock_.tryLock(toText(journal), true))
        return Failure{
            Fault::Io,
            QStringLiteral("%1 cannot be written").arg(QDir::toNativeSeparators(journal)).toLocal8Bit().toStdString()};
    own_ = journal;
    return own_;
}

QStringList JournalFolder::leftBehind() const
{
    QStringList out;
    const QDir dir(folder_);
    if (folder_.isEmpty() || !dir.exists())
        return out;
    const QFileInfoList files =
        dir.entryInfoList({Prefix + QStringLiteral("*") + Suffix}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& f : files) {
        const QString journal = f.absoluteFilePath();
        if (journal == QFileInfo(own_).absoluteFilePath())
            continue;
        FileLock probe; // free: its run is gone
        if (probe.tryLock(toText(journal), false))
            out << journal;
    }
    return out;
}

void JournalFolder::discard(const QString& journal)
{
    QFile::remove(journal);
}

QString JournalFolder::setAside(const QString& journal)
{
    const QString aside = journal.left(journal.size() - Suffix.size()) + QStringLiteral(".not-read.txt");
    return QFile::rename(journal, aside) ? aside : journal;
}

bool OfferLeftJournals(const JournalFolder& folder, RecorderWindow& recorder,
                       const std::function<bool(const QString&)>& ask, const std::function<void(const QString&)>& tell,
                       const std::function<void(std::size_t, std::size_t)>& progress)
{
    const QStringList journals = folder.leftBehind();
    // A first pass counts, so the question can tell what it is about and the
    // restore knows its size; neither holds the lines.
    std::size_t entries = 0;
    TimedSample first, last;
    QStringList damaged, readable;
    for (const QString& journal : journals) {
        const auto read = RecorderJournal::Read(toText(journal), {});
        if (!read) {
            damaged << journal;
            continue;
        }
        const RecorderJournal::Survey& survey = *read;
        if (survey.unreadable > 0)
            damaged << journal;
        if (survey.entries == 0)
            continue;
        readable << journal;
        if (entries == 0)
            first = survey.first;
        last = survey.last;
        entries += survey.entries;
    }
    bool restored = false;
    bool keepAll = false;
    if (entries > 0) {
        const QString question =
            QStringLiteral("Kivo did not end normally last time. The recorder had logged %1, from %2 to %3, "
                           "that may not have been saved.\n\nPut them back into the recorder's log?")
                .arg(entries == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(entries))
                .arg(when(first), when(last));
        if (ask(question)) {
            if (auto put = recorder.restoreJournals(readable, entries, progress); !put) {
                keepAll = true;
                if (tell)
                    tell(QStringLiteral("The recorder's journal cannot be written (%1); the lines put back are in "
                                        "its log only until it is saved, and the old journals are kept.")
                             .arg(fromText(put.why())));
            }
            restored = true;
        }
    }
    // Restored lines are in this run's journal now; refused ones are not
    // wanted. What could not be read is never thrown away, and nothing is
    // while this run's journal could not take the restored lines.
    for (const QString& journal : journals) {
        if (keepAll)
            continue;
        if (!damaged.contains(journal)) {
            JournalFolder::discard(journal);
        } else if (tell) {
            tell(QStringLiteral("A journal of the recorder held lines that could not be read; it is kept as %1.")
                     .arg(QDir::toNativeSeparators(JournalFolder::setAside(journal))));
        } else {
            JournalFolder::setAside(journal);
        }
    }
    return restored;
}

} // namespace kivo
