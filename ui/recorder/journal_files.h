// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the recorder's journals live: one per running Kivo in the user's data
// folder, each named by its start time and a random part, and locked by its
// run for as long as the run lives. A journal whose lock is free was left by a
// run that did not end as it should.
#include "measure/timed_log.h"
#include "platform/file_lock.h"

#include "platform/result.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kivo {

class RecorderWindow;

class JournalFolder {
public:
    explicit JournalFolder(QString folder);
    // A normal end: this run's journal goes with it.
    ~JournalFolder();
    JournalFolder(const JournalFolder&) = delete;
    JournalFolder& operator=(const JournalFolder&) = delete;

    // This run's journal, made and locked; refused when the folder cannot be
    // made or written.
    Result<QString> claim();
    // The journals of runs that are gone, oldest first.
    QStringList leftBehind() const;
    static void discard(const QString& journal);
    // Keeps a journal with lines that could not be read under a name that
    // says so, beside the others; returns that name.
    static QString setAside(const QString& journal);

private:
    QString folder_;
    QString own_;
    FileLock lock_;
};

// Offers what the journals left behind hold to the recorder: `ask` gets the
// question and says yes or no. Yes puts the lines into the recorder's log
// (with `progress` told how far, for a long one); either way the old journals
// go, except those with lines that could not be read: they are set aside and
// `tell` gets a sentence saying where. When this run's journal cannot take the
// restored lines, every old journal stays and `tell` says so. Returns true
// when lines were restored.
bool OfferLeftJournals(const JournalFolder& folder, RecorderWindow& recorder,
                       const std::function<bool(const QString&)>& ask,
                       const std::function<void(const QString&)>& tell = {},
                       const std::function<void(std::size_t done, std::size_t all)>& progress = {});

} // namespace kivo
