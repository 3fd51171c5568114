#pragma once

#include "chatlog/ChatLogThreadUnit.h"

#include <QString>
#include <QStringList>

#include <vector>

// Rows that the chat log could not store by the end of a run, kept as a text file so that what
// the user was told is kept is not lost: "chatlog-unsaved-<date>-<time>.txt", in UTF-8 (its rows
// may come in several languages), readable by its owner only, on the disk before it counts as
// written. The file starts with the title line and an empty line; each row follows as its
// header line ("From Nick(Computer) Time ...", as the log lists it, files and groups marked as
// in the exports), its content as handed to the log (RTF for messages), and an empty line.
// Lines end with CR LF.

struct TUnsavedFile {
    QString FileName; // where the rows went
    QString Error;    // why no folder took them; empty when they were written
};

// Writes the rows to the first of `folders` in which the file can be made and written.
TUnsavedFile SaveUnsavedRows(const std::vector<TChatLogRow>& rows, const QStringList& folders);
