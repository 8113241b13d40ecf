#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace korval {

// How a call ended.
enum class TCallEnd {
    HungUpHere,    // this program sent the DISCONNECT that ended it
    EndedByServer, // the server reported the channel offline (or another call on it)
    ServerLost,    // the server went away while the call was up
};

// How a call ended, in the words of the log and the table: "hung up here",
// "ended by server", "server lost".
QString CallEndText(TCallEnd how);
// How a call ended, in words for the user.
QString CallEndWords(TCallEnd how);

// One call: a span during which a channel was online for one user.
struct TCall
{
    int Channel = 0;    // as the server numbers them, 0 or 1; shown as 1 and 2
    QByteArray User;    // the bytes the server sent
    QDateTime Start;    // UTC
    QDateTime End;      // UTC
    qint64 Sent = 0;    // bytes sent and received at the last status before it ended
    qint64 Received = 0;
    TCallEnd Ended = TCallEnd::EndedByServer;

    qint64 DurationSeconds() const { return Start.secsTo(End); }
    bool operator==(const TCall &) const = default;
};

// The call log as CSV text (RFC 4180: CRLF line ends, fields quoted when they
// hold a comma, a quote or a line break, quotes doubled), UTF-8, times in ISO
// 8601 with their UTC offset (written in local time, whole seconds:
// "2026-12-14T14:05:00+01:00"). Columns, in this order:
//   channel (1 or 2), user, start, end, duration (seconds), sent, received,
//   ended ("hung up here", "ended by server", "server lost"), user_bytes
// user_bytes is empty when the name stands in user as it is: valid UTF-8,
// no NUL, and not starting with = + - @ TAB or CR, which a spreadsheet would
// take for a formula. Otherwise it holds the name's bytes in hexadecimal, and
// user shows them for reading (not valid UTF-8: one character per byte; a
// formula start: behind a "'"). Either way a name reads back byte for byte:
// user_bytes, when there, is what counts.
//
// Reading back, a time is any ISO 8601 date and time with an offset ("Z" or
// +hh:mm); duration must be a whole number of seconds but is not checked
// against start and end (the times count, so a hand-edited time keeps its
// call); an end before the start, an unknown "ended" word, a wrong number of
// columns or a number that does not read make the line damaged.
// Header and lines come with their CRLF.
QByteArray CallCsvHeader();
QByteArray CallCsvLine(const TCall &call);
// Nothing for a line that is not one complete, valid call (a final CRLF or LF
// may be there or not).
std::optional<TCall> ParseCallCsvLine(const QByteArray &line);
// The header and one line per call, in the order given.
QByteArray CallsToCsv(const QList<TCall> &calls);
// The valid calls of a whole CSV text, front to back, as the log file's
// reader takes its lines: damaged ones skipped (counted in *skipped), header
// lines, blank lines and a UTF-8 byte order mark passed over uncounted.
QList<TCall> CallsFromCsv(const QByteArray &text, qsizetype *skipped = nullptr);

// KORVALCALLS.CSV: finished calls appended one line each, written whole or
// not at all, and read back at start-up.
class TCallLogFile
{
public:
    explicit TCallLogFile(QString path);
    const QString &Path() const { return FPath; }

    // Appends the call (and the header first when the file is new or empty;
    // a line end first when the file ends without one), making the folder
    // when missing. False, with the reason in *error, when the line could not
    // be written whole; the file is then cut back to what it was. A file
    // without write permission bits counts as read-only, as the settings
    // file does. Only a regular file (or a link to one) is written: anything
    // else in its place is refused, without waiting on it.
    bool Append(const TCall &call, QString *error = nullptr) const;
    // The last maxCalls valid calls of the file, oldest first, the same as a
    // read of the whole file front to back (CallsFromCsv) would keep last:
    // damaged lines are skipped, nothing else is lost. Header lines, blank
    // lines and a UTF-8 byte order mark are passed over. A missing file gives
    // none; so does an unreadable one, or anything but a regular file (a
    // FIFO, device, socket, folder, link to nothing: looked at, never waited
    // on or read), with the reason for the user in *error (else emptied).
    // Reads back from the end only as far as the calls kept need, in pieces:
    // time and memory follow maxCalls, not the file's size. *skipped counts the damaged lines in the part read
    // (all of them when the whole file was read).
    QList<TCall> Load(qsizetype maxCalls, qsizetype *skipped = nullptr, QString *error = nullptr) const;
    // The same, for the file as its first size bytes (what it held at an
    // earlier moment): lines appended since are not read.
    QList<TCall> LoadUpTo(qint64 size, qsizetype maxCalls, qsizetype *skipped = nullptr,
                          QString *error = nullptr) const;

private:
    QString FPath;
};

} // namespace korval
