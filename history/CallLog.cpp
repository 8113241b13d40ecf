#include "CallLog.h"

#include <QCoreApplication>

#include "NameText.h"
#include "RegularFile.h"
#include "TimeText.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace korval {

namespace {

constexpr int ColumnCount = 9;

// Longer than any call line can honestly be (a name of some hundred bytes,
// twice over as hex): past this a record is damage, and reading moves on at
// the next line end instead of buffering the rest of the file.
constexpr qsizetype MaxRecordBytes = 64 * 1024;
constexpr qint64 ReadChunk = 64 * 1024;

const std::array<QByteArray, ColumnCount> &Columns()
{
    static const std::array<QByteArray, ColumnCount> columns = {
        "channel", "user", "start", "end", "duration", "sent", "received", "ended", "user_bytes",
    };
    return columns;
}

QByteArray EndWord(TCallEnd how)
{
    return CallEndText(how).toLatin1();
}

std::optional<TCallEnd> ParseEndWord(const QByteArray &word)
{
    for (TCallEnd how : {TCallEnd::HungUpHere, TCallEnd::EndedByServer, TCallEnd::ServerLost})
        if (word == EndWord(how))
            return how;
    return std::nullopt;
}

// A spreadsheet opening the file would run a cell starting so as a formula.
bool StartsFormula(const QByteArray &name)
{
    return !name.isEmpty() && QByteArrayView("=+-@\t\r").contains(name.front());
}

QByteArray Quoted(const QByteArray &field)
{
    if (!field.contains(',') && !field.contains('"') && !field.contains('\r') && !field.contains('\n'))
        return field;
    QByteArray quoted = field;
    quoted.replace('"', QByteArrayLiteral("\"\""));
    return '"' + quoted + '"';
}

std::optional<QDateTime> ParseIsoTime(const QByteArray &text)
{
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    // Without an offset the moment depends on where the file is read.
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return time.toUTC();
}

// Decimal digits with an optional minus sign; nothing else, not even blanks.
std::optional<qint64> ParseNumber(const QByteArray &text)
{
    const qsizetype digits = text.startsWith('-') ? 1 : 0;
    if (text.size() == digits)
        return std::nullopt;
    for (qsizetype i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QByteArray> ParseHex(const QByteArray &text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    return QByteArray::fromHex(text);
}

std::optional<TCall> CallFromFields(const QList<QByteArray> &fields)
{
    if (fields.size() != ColumnCount)
        return std::nullopt;
    TCall call;
    if (fields[0] == "1")
        call.Channel = 0;
    else if (fields[0] == "2")
        call.Channel = 1;
    else
        return std::nullopt;

    if (fields[8].isEmpty()) {
        call.User = fields[1];
    } else {
        const std::optional<QByteArray> bytes = ParseHex(fields[8]);
        if (!bytes)
            return std::nullopt;
        call.User = *bytes;
    }

    const std::optional<QDateTime> start = ParseIsoTime(fields[2]);
    const std::optional<QDateTime> end = ParseIsoTime(fields[3]);
    if (!start || !end || *end < *start)
        return std::nullopt;
    call.Start = *start;
    call.End = *end;

    const std::optional<qint64> duration = ParseNumber(fields[4]);
    const std::optional<qint64> sent = ParseNumber(fields[5]);
    const std::optional<qint64> received = ParseNumber(fields[6]);
    const std::optional<TCallEnd> ended = ParseEndWord(fields[7]);
    if (!duration || *duration < 0 || !sent || !received || !ended)
        return std::nullopt;
    call.Sent = *sent;
    call.Received = *received;
    call.Ended = *ended;
    return call;
}

bool IsHeader(const QList<QByteArray> &fields)
{
    return fields.size() == ColumnCount && std::equal(fields.begin(), fields.end(), Columns().begin());
}

bool IsBlank(const QList<QByteArray> &fields)
{
    return fields.size() == 1 && fields.front().isEmpty();
}

enum class TScan {
    Record,    // a whole record; *end is just past its line end
    NeedMore,  // the data stops inside the record
    Malformed, // not RFC 4180, or longer than any call
};

// One CSV record from data[pos]. A line ends with LF or CRLF; inside quotes
// line breaks belong to the field. With atEnd the end of the data ends the
// last record (a file without a final line end).
TScan ScanRecord(QByteArrayView data, qsizetype pos, bool atEnd, QList<QByteArray> &fields, qsizetype *end)
{
    fields.clear();
    QByteArray field;
    bool fieldStart = true;
    bool inQuotes = false;
    bool afterQuote = false; // a quoted field closed: only a comma or a line end may follow
    const auto finish = [&](qsizetype next) {
        fields.append(field);
        *end = next;
        return TScan::Record;
    };

    for (qsizetype i = pos;; ++i) {
        if (i - pos > MaxRecordBytes)
            return TScan::Malformed;
        if (i == data.size()) {
            if (!atEnd)
                return TScan::NeedMore;
            return inQuotes ? TScan::Malformed : finish(i);
        }
        const char c = data[i];
        if (inQuotes) {
            if (c != '"') {
                field.append(c);
                continue;
            }
            if (i + 1 == data.size() && !atEnd)
                return TScan::NeedMore;
            if (i + 1 < data.size() && data[i + 1] == '"') {
                field.append('"');
                ++i;
            } else {
                inQuotes = false;
                afterQuote = true;
            }
            continue;
        }
        switch (c) {
        case ',':
            fields.append(field);
            field.clear();
            fieldStart = true;
            afterQuote = false;
            continue;
        case '\n':
            return finish(i + 1);
        case '\r':
            if (i + 1 == data.size())
                return atEnd ? finish(i + 1) : TScan::NeedMore;
            if (data[i + 1] == '\n')
                return finish(i + 2);
            return TScan::Malformed; // a bare CR is no line end here and no field byte
        case '"':
            if (!fieldStart)
                return TScan::Malformed;
            inQuotes = true;
            fieldStart = false;
            continue;
        default:
            if (afterQuote)
                return TScan::Malformed;
            field.append(c);
            fieldStart = false;
            continue;
        }
    }
}

// A forward read's bytes, a piece at a time; an empty piece is the end.
using TPieces = std::function<QByteArray()>;

TPieces FilePieces(QFile &file, qint64 from, qint64 to)
{
    if (!file.seek(from))
        return [] { return QByteArray(); };
    return [&file, left = to - from]() mutable {
        QByteArray piece = left > 0 ? file.read(std::min(left, ReadChunk)) : QByteArray();
        left -= piece.size();
        return piece;
    };
}

// The records from where the pieces start (a line start) on: each valid
// call to take, in order; gives the number of damaged lines. fileStart: the
// pieces start the file, which may open with a byte order mark.
qsizetype ReadForward(const TPieces &next, bool fileStart, const std::function<void(TCall &&)> &take)
{
    qsizetype damaged = 0;
    QByteArray buffer;
    qsizetype pos = 0;
    bool atEnd = false;
    bool skipping = false; // after damage too long to hold: up to the next line end
    bool first = fileStart;
    QList<QByteArray> fields;
    const auto refill = [&] {
        buffer.remove(0, pos);
        pos = 0;
        const QByteArray piece = next();
        if (piece.isEmpty())
            atEnd = true;
        buffer += piece;
    };

    for (;;) {
        if (skipping) {
            const qsizetype lineEnd = buffer.indexOf('\n', pos);
            if (lineEnd < 0) {
                pos = buffer.size();
                if (atEnd)
                    break;
                refill();
                continue;
            }
            pos = lineEnd + 1;
            skipping = false;
        }
        if (first) {
            if (buffer.size() < 3 && !atEnd) {
                refill();
                continue;
            }
            if (buffer.startsWith("\xEF\xBB\xBF"))
                pos = 3;
            first = false;
        }
        if (pos == buffer.size() && atEnd)
            break;

        qsizetype end = 0;
        switch (ScanRecord(buffer, pos, atEnd, fields, &end)) {
        case TScan::NeedMore:
            refill();
            continue;
        case TScan::Record: {
            const qsizetype start = std::exchange(pos, end);
            if (IsBlank(fields) || IsHeader(fields))
                continue;
            if (std::optional<TCall> call = CallFromFields(fields)) {
                take(std::move(*call));
                continue;
            }
            // A stray quote may have joined lines into this record: only
            // its first line is lost, the lines after it are read again.
            ++damaged;
            const qsizetype lineEnd = buffer.indexOf('\n', start);
            if (lineEnd >= 0 && lineEnd + 1 < end)
                pos = lineEnd + 1;
            continue;
        }
        case TScan::Malformed:
            ++damaged;
            skipping = true;
            continue;
        }
    }
    return damaged;
}

// Where reading back from the end may start a part. A read of the whole
// file starts a record at every line start but those inside a valid call of
// several lines (a damaged record costs only its first line; header and
// blank lines are one line each), and such a call starts less than
// SyncWindow bytes back. So a line start that no valid call of several
// lines, read from any line start in the SyncWindow bytes before it, runs
// over is a record start of the whole read, whatever lies before it or is
// damaged. (Quote parity counted from the end finds the record ends of a
// well-formed file too, but one stray quote turns it over for all before.)
constexpr qint64 SyncWindow = MaxRecordBytes + 4;

// The last line start at or before target that is a record start of the
// whole read (as above), or 0: near the file's start, read from there.
qint64 SyncPoint(QFile &file, qint64 end, qint64 target)
{
    QList<QByteArray> fields;
    for (;;) {
        if (target < 2 * SyncWindow)
            return 0;
        // Line starts in (lo + SyncWindow, target] are judged; a record read
        // from one before target needs at most SyncWindow bytes past it.
        const qint64 lo = target - SyncWindow - ReadChunk;
        const qint64 hi = std::min(end, target + SyncWindow);
        QByteArray buffer;
        if (file.seek(lo))
            buffer = file.read(hi - lo);
        if (buffer.size() != hi - lo)
            return 0;
        const bool atEnd = hi == end;
        const qsizetype last = qsizetype(target - lo);

        // The calls of several lines read from line starts before target:
        // [start, end) of each, relative to lo.
        std::vector<std::pair<qsizetype, qsizetype>> runs;
        for (qsizetype at = buffer.indexOf('\n'); at >= 0 && at + 1 < last; at = buffer.indexOf('\n', at + 1)) {
            const qsizetype start = at + 1;
            qsizetype lineEnd = buffer.indexOf('\n', start);
            if (lineEnd < 0)
                lineEnd = buffer.size();
            // Without a quote in its first line a record ends with that line.
            if (!QByteArrayView(buffer).sliced(start, lineEnd - start).contains('"'))
                continue;
            qsizetype recordEnd = 0;
            const TScan scan = ScanRecord(buffer, start, atEnd, fields, &recordEnd);
            if (scan == TScan::NeedMore)
                runs.emplace_back(start, buffer.size() + 1); // cannot tell: taken as running over all
            else if (scan == TScan::Record && recordEnd > lineEnd + 1 && CallFromFields(fields))
                runs.emplace_back(start, recordEnd);
        }
        for (qsizetype at = buffer.lastIndexOf('\n', last - 1); at >= SyncWindow;
             at = buffer.lastIndexOf('\n', at - 1)) {
            const qsizetype candidate = at + 1;
            const bool inside = std::any_of(runs.begin(), runs.end(), [candidate](const auto &run) {
                return run.first < candidate && candidate < run.second;
            });
            if (!inside)
                return lo + candidate;
        }
        target = lo + SyncWindow;
    }
}

// Something other than a file where the log belongs: what, and the way out.
QString NotRegularText(const QString &path, const QString &what)
{
    return QCoreApplication::translate("TCallLogFile", "The call log %1 cannot be used: %2. Move it out of the way, "
                                                       "and a new log is started there.")
        .arg(QDir::toNativeSeparators(path), what);
}

constexpr qint64 FirstStep = 64 * 1024;
constexpr qint64 MinStep = 8 * 1024;
// Bounds a part's calls in memory, whatever maxCalls is.
constexpr qint64 MaxStep = 4 * 1024 * 1024;

// How far back the next part starts: from the bytes a call took so far, a
// little more than the calls still wanted need, so that one more part
// mostly does; twice as far as the last while none was found.
qint64 NextStep(qint64 step, qint64 read, qsizetype found, qsizetype wanted)
{
    if (found == 0)
        return std::min(2 * step, MaxStep);
    const double perCall = double(read) / double(found);
    const double need = double(wanted - found) * perCall * 1.05 + 2 * perCall;
    return qint64(std::clamp(need, double(MinStep), double(MaxStep)));
}

} // namespace

QByteArray CallCsvHeader()
{
    QByteArray header;
    for (const QByteArray &column : Columns())
        header += (header.isEmpty() ? "" : ",") + column;
    return header + "\r\n";
}

QByteArray CallCsvLine(const TCall &call)
{
    QByteArray user = call.User;
    QByteArray userBytes;
    const bool utf8 = IsUtf8(call.User);
    if (!utf8 || call.User.contains('\0') || StartsFormula(call.User)) {
        QString shown = NameText(call.User);
        shown.replace(QChar(0), QChar::ReplacementCharacter);
        if (StartsFormula(call.User))
            shown.prepend(u'\'');
        user = shown.toUtf8();
        userBytes = call.User.toHex();
    }
    // The written times decide the duration, so the line agrees with itself.
    const qint64 start = call.Start.toSecsSinceEpoch();
    const qint64 end = call.End.toSecsSinceEpoch();

    const QByteArray fields[ColumnCount] = {
        QByteArray::number(call.Channel + 1),
        user,
        IsoTimeBytes(call.Start),
        IsoTimeBytes(call.End),
        QByteArray::number(end > start ? end - start : 0),
        QByteArray::number(call.Sent),
        QByteArray::number(call.Received),
        EndWord(call.Ended),
        userBytes,
    };
    QByteArray line;
    for (const QByteArray &field : fields)
        line += (line.isEmpty() ? "" : ",") + Quoted(field);
    return line + "\r\n";
}

std::optional<TCall> ParseCallCsvLine(const QByteArray &line)
{
    QList<QByteArray> fields;
    qsizetype end = 0;
    if (ScanRecord(line, 0, true, fields, &end) != TScan::Record || end != line.size())
        return std::nullopt;
    return CallFromFields(fields);
}

QByteArray CallsToCsv(const QList<TCall> &calls)
{
    QByteArray csv = CallCsvHeader();
    for (const TCall &call : calls)
        csv += CallCsvLine(call);
    return csv;
}

QList<TCall> CallsFromCsv(const QByteArray &text, qsizetype *skipped)
{
    QList<TCall> calls;
    bool given = false;
    const qsizetype damaged = ReadForward([&] { return std::exchange(given, true) ? QByteArray() : text; }, true,
                                          [&calls](TCall &&call) { calls.append(std::move(call)); });
    if (skipped)
        *skipped = damaged;
    return calls;
}

TCallLogFile::TCallLogFile(QString path)
    : FPath(std::move(path))
{
}

bool TCallLogFile::Append(const TCall &call, QString *error) const
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QFileInfo info(FPath);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QCoreApplication::translate("TCallLogFile", "Cannot make the folder %1").arg(QDir::toNativeSeparators(info.absolutePath())));
    // The read-only attribute, as for the settings file: the bits decide,
    // not whether this user (root, say) could write anyway.
    constexpr QFileDevice::Permissions writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.exists() && !(info.permissions() & writeBits))
        return fail(QCoreApplication::translate("TCallLogFile", "%1 is read-only").arg(QDir::toNativeSeparators(FPath)));

    QFile file(FPath);
    QString why;
    switch (OpenRegularFile(file, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered, &why)) {
    case TFileOpen::Opened:
        break;
    case TFileOpen::NotRegular:
        return fail(NotRegularText(FPath, why));
    case TFileOpen::Missing:
    case TFileOpen::Failed:
        return fail(QCoreApplication::translate("TCallLogFile", "Cannot open %1: %2").arg(QDir::toNativeSeparators(FPath), why));
    }
    const qint64 before = file.size();

    QByteArray text;
    if (before == 0) {
        text = CallCsvHeader();
    } else {
        // A line left without its end (by a hand or another program) must not
        // swallow the one written now.
        char last = 0;
        if (!file.seek(before - 1) || file.read(&last, 1) != 1)
            return fail(QCoreApplication::translate("TCallLogFile", "Cannot read %1: %2").arg(QDir::toNativeSeparators(FPath), file.errorString()));
        if (last != '\n')
            text = "\r\n";
    }
    text += CallCsvLine(call);

    // One write of the whole line: appended at the end as one piece, and
    // either all there or, cut back below, not at all.
    const qint64 written = file.write(text);
    if (written == text.size())
        return true;
    const QString reason = written < 0 ? file.errorString()
                                       : QCoreApplication::translate("TCallLogFile", "%1 of %2 bytes written").arg(written).arg(text.size());
    if (!file.resize(before))
        return fail(QCoreApplication::translate("TCallLogFile", "Cannot write %1 (%2), and its last line is incomplete")
                        .arg(QDir::toNativeSeparators(FPath), reason));
    return fail(QCoreApplication::translate("TCallLogFile", "Cannot write %1: %2").arg(QDir::toNativeSeparators(FPath), reason));
}

QList<TCall> TCallLogFile::Load(qsizetype maxCalls, qsizetype *skipped, QString *error) const
{
    return LoadUpTo(std::numeric_limits<qint64>::max(), maxCalls, skipped, error);
}

// Back from the end a part at a time, each part starting where a read of
// the whole file starts a record too, so the parts read front to back join
// up into exactly what the whole read gives from there on.
QList<TCall> TCallLogFile::LoadUpTo(qint64 size, qsizetype maxCalls, qsizetype *skipped, QString *error) const
{
    qsizetype damaged = 0;
    std::deque<TCall> calls; // the newest of [to, end), oldest first
    QFile file(FPath);
    QString why;
    const TFileOpen opened = maxCalls > 0 ? OpenRegularFile(file, QIODevice::ReadOnly, &why) : TFileOpen::Missing;
    if (error) {
        if (opened == TFileOpen::NotRegular)
            *error = NotRegularText(FPath, why);
        else if (opened == TFileOpen::Failed)
            *error = QCoreApplication::translate("TCallLogFile", "Cannot read %1: %2").arg(QDir::toNativeSeparators(FPath), why);
        else
            error->clear();
    }
    if (opened == TFileOpen::Opened) {
        const qint64 end = std::clamp<qint64>(file.size(), 0, std::max<qint64>(size, 0));
        qint64 to = end;
        qint64 step = FirstStep;
        std::vector<TCall> part;
        while (to > 0 && qsizetype(calls.size()) < maxCalls) {
            const qint64 from = SyncPoint(file, end, to - step);
            part.clear();
            damaged += ReadForward(FilePieces(file, from, to), from == 0,
                                   [&part](TCall &&call) { part.push_back(std::move(call)); });
            for (auto call = part.rbegin(); call != part.rend() && qsizetype(calls.size()) < maxCalls; ++call)
                calls.push_front(std::move(*call));
            to = from;
            step = NextStep(step, end - to, qsizetype(calls.size()), maxCalls);
        }
    }
    if (skipped)
        *skipped = damaged;
    return QList<TCall>(calls.begin(), calls.end());
}

QString CallEndWords(TCallEnd how)
{
    switch (how) {
    case TCallEnd::HungUpHere:
        return QCoreApplication::translate("TCall", "hung up here");
    case TCallEnd::ServerLost:
        return QCoreApplication::translate("TCall", "server lost");
    case TCallEnd::EndedByServer:
        break;
    }
    return QCoreApplication::translate("TCall", "ended by server");
}

QString CallEndText(TCallEnd how)
{
    switch (how) {
    case TCallEnd::HungUpHere:
        return QStringLiteral("hung up here");
    case TCallEnd::ServerLost:
        return QStringLiteral("server lost");
    case TCallEnd::EndedByServer:
        break;
    }
    return QStringLiteral("ended by server");
}

} // namespace korval
