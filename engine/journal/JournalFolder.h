#pragma once
// Where runs keep their journals unless told otherwise: one file per run in
// $XDG_STATE_HOME/namoru/ (else ~/.local/state/namoru/), the folder 0700 and
// each file 0600, named by the run's start time, the newest 20 kept.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "JournalWriter.h"

namespace namoru {

inline constexpr std::size_t kJournalsKept = 20;

// The folder from the environment; nothing when neither XDG_STATE_HOME (an
// absolute path) nor HOME tells it.
std::optional<Text> JournalFolderPath();

// A journal's name for a run that started at startedNs: its UTC time as
// 20250131T120000.123456789Z.undo, so that names sort as the runs started.
Text JournalName(std::int64_t startedNs);
// Whether a name is one that JournalName gives (the only files the folder's
// upkeep touches).
bool IsJournalName(const Text& name);

// Makes the folder (and any missing one above it) with mode 0700, creates the
// run's journal in it and deletes all but the newest kJournalsKept journals.
// Nothing when the journal cannot be created; *error is the errno then and
// *path the path it tried.
std::unique_ptr<JournalWriter> CreateRunJournal(const Text& folder, const JournalHeader& header, Text* path,
                                                int* error);

// The message for a journal that could not be created at path.
Text JournalCreateErrorText(const Text& path, int error);

// A new journal for a run in the state folder (JournalFolderPath); nothing,
// and the message that says why, when it cannot be made.
std::unique_ptr<JournalWriter> CreateStateJournal(const JournalHeader& header, Text* path, Text* message);

// Finishes a journal of the state folder: durable, or removed again when it
// records no change. The message when it could not be completed.
std::optional<Text> FinishStateJournal(JournalWriter& journal);

// Deletes all but the newest `keep` journals of the folder.
void PruneJournals(const Text& folder, std::size_t keep);

// The journals of the folder, newest first (full paths).
std::vector<Text> ListJournals(const Text& folder);

}  // namespace namoru
