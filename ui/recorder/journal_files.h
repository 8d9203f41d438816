#pragma once
// Where the recorder's journals live: one per running Kivo in the user's data
// folder, each beside a lock its run holds. A journal whose lock is free was
// left by a run that did not end as it should.
#include "measure/timed_log.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QLockFile;

namespace kivo {

class TForm2;

class JournalFolder {
public:
    explicit JournalFolder(QString folder);
    ~JournalFolder();

    // This run's journal, its lock taken; empty when the folder cannot be made.
    QString claim();
    // The journals of runs that are gone, oldest first.
    QStringList leftBehind() const;
    // Removes a journal that was left behind, with its lock.
    static void discard(const QString& journal);

private:
    QString folder_;
    QString own_;
    std::unique_ptr<QLockFile> lock_;
};

// Offers what the journals left behind hold to the recorder: `ask` gets the
// question and says yes or no. Yes puts the lines into the recorder's log;
// either way the old journals go. Returns true when lines were restored.
bool OfferLeftJournals(const JournalFolder& folder, TForm2& recorder, const std::function<bool(const QString&)>& ask);

} // namespace kivo
