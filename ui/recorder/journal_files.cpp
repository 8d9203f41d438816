#include "ui/recorder/journal_files.h"

#include "ui/recorder/recorder_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace kivo {

namespace {
const QString Prefix = QStringLiteral("recorder-");
const QString Suffix = QStringLiteral(".journal");

QString lockFor(const QString& journal)
{
    return journal.left(journal.size() - Suffix.size()) + QStringLiteral(".lock");
}

QString when(const TimedSample& s)
{
    // "2026-12-16 07:45:01": the log's time without its milliseconds and offset.
    return QString::fromStdString(IsoLocalTime(UtcMsToCivil(s.utcMs, s.utcOffsetMinutes)).substr(0, 19))
        .replace(u'T', u' ');
}
} // namespace

JournalFolder::JournalFolder(QString folder) : folder_(std::move(folder))
{}

JournalFolder::~JournalFolder() = default;

QString JournalFolder::claim()
{
    if (!own_.isEmpty())
        return own_;
    if (folder_.isEmpty() || !QDir().mkpath(folder_))
        return {};
    const QString journal =
        QDir(folder_).filePath(Prefix + QString::number(QCoreApplication::applicationPid()) + Suffix);
    auto lock = std::make_unique<QLockFile>(lockFor(journal));
    lock->setStaleLockTime(0); // held for the whole run, however long
    if (!lock->tryLock(0))
        return {};
    lock_ = std::move(lock);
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
        // A lock whose run is gone counts as free; a live run's lock does not.
        QLockFile lock(lockFor(journal));
        lock.setStaleLockTime(0);
        if (lock.tryLock(0)) {
            lock.unlock();
            out << journal;
        }
    }
    return out;
}

void JournalFolder::discard(const QString& journal)
{
    QFile::remove(journal);
    QFile::remove(lockFor(journal));
}

bool OfferLeftJournals(const JournalFolder& folder, TForm2& recorder, const std::function<bool(const QString&)>& ask)
{
    const QStringList journals = folder.leftBehind();
    std::vector<JournalEntry> entries;
    for (const QString& journal : journals)
        if (const auto read = RecorderJournal::Read(journal.toLocal8Bit().toStdString()))
            entries.insert(entries.end(), read->begin(), read->end());
    bool restored = false;
    if (!entries.empty()) {
        const QString question =
            QStringLiteral("Kivo did not end normally last time. The recorder had logged %1, from %2 to %3, "
                           "that may not have been saved.\n\nPut them back into the recorder's log?")
                .arg(entries.size() == 1 ? QStringLiteral("1 sample")
                                         : QStringLiteral("%1 samples").arg(entries.size()))
                .arg(when(entries.front().sample), when(entries.back().sample));
        if (ask(question)) {
            recorder.restoreLog(entries);
            restored = true;
        }
    }
    // Restored lines are in this run's journal now; refused ones are not wanted.
    for (const QString& journal : journals)
        JournalFolder::discard(journal);
    return restored;
}

} // namespace kivo
