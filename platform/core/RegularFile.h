#pragma once

#include <QIODevice>
#include <QString>

class QFile;

namespace korval {

// How a path turned out when opened as a regular file.
enum class TFileOpen {
    Opened,     // a regular file (through links too), open in the QFile
    Missing,    // nothing there, and the mode does not create
    NotRegular, // a folder, FIFO, device or socket, or a link to nothing
    Failed,     // the system refused the open
};

// Opens file's path in mode (ReadOnly, WriteOnly or ReadWrite, with Append,
// Truncate and Unbuffered as QFile takes them; a mode that writes creates a
// missing file, as QFile does) only if it is a regular file. Whatever is
// there, neither the look nor the open blocks: a FIFO without a writer, a
// device or a socket is looked at, never waited on or read, and a path
// swapped for one between the look and the open is refused just the same.
// A link is followed to a regular file; a link to nothing is refused rather
// than written through. Past Opened, *why says, for the user, what was found
// (NotRegular: "it is a named pipe (FIFO)") or why the open failed; nothing
// for Missing.
TFileOpen OpenRegularFile(QFile &file, QIODevice::OpenMode mode, QString *why = nullptr);

} // namespace korval
