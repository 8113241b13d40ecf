#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace korval {

// Replaces the file at path (a link's target, for a symbolic link) by
// bytes, whole or not at all. The bytes go to a new file beside it, which
// is written in full, flushed to the disk and only then renamed over the
// old one; a failed write, flush or close (a full disk, a quota, an I/O
// error) leaves the old file exactly as it was and no new file behind.
// The new file takes the old one's mode, and its owner and group: a file
// of another user stays theirs, or (when this process may not give it to
// them) the save is refused. A new file gets the usual mode for the umask.
// Something there that is not a regular file, or a file this user may not
// write, is refused.
//
// Returns false with the reason (the system's words where it has them, as
// "No space left on device") in *reason.
bool SaveWhole(const QString &path, const QByteArray &bytes, QString *reason);

// How the bytes reach the new file: write(2) unless a test puts a device
// that fails in its place. Returns the previous one.
using TSaveWrite = ssize_t (*)(int fd, const void *data, size_t size);
TSaveWrite SetSaveWrite(TSaveWrite write);

} // namespace korval
