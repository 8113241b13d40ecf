/*
 * Gives item views the history's calls straight from the history's own list, so a source row
 * number is a position in that list. The history changes first and signals afterwards; until the
 * slot has run, the announced row count and the list can differ in size. The slot then tells the
 * views what moved, judging by the two sizes alone. Cells are worked out afresh on each request,
 * as text for display or as plain values for sorting.
 */
#include "CallTableModel.h"

#include "LineHistory.h"
#include "NameText.h"
#include "TimeText.h"

#include <QLocale>

namespace korval {

TCallTableModel::TCallTableModel(const TLineHistory &history, QObject *parent)
    : QAbstractTableModel(parent)
    , FHistory(history)
    , FRows(int(history.Calls().size()))
{
    connect(&FHistory, &TLineHistory::CallEnded, this, &TCallTableModel::CallEnded);
}

int TCallTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int TCallTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const TCall &TCallTableModel::Call(int row) const
{
    // No range check here: row must be below the history's current size, which data() makes sure
    // of before it calls.
    return FHistory.Calls().at(row);
}

QVariant TCallTableModel::data(const QModelIndex &index, int role) const
{
    // Both bounds count, since the list may have changed while FRows has not: with 5 rows
    // announced and 3 calls left, row 4 gives an empty value instead of reading past the list.
    if (!index.isValid() || index.row() >= FRows || index.row() >= FHistory.Calls().size())
        return {};
    const TCall &call = Call(index.row());
    const int column = index.column();

    if (role == Qt::TextAlignmentRole) {
        switch (column) {
        case ColChannel:
            return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
        case ColDuration:
        case ColSent:
        case ColReceived:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }

    // Numbers stay numbers because their displayed text would sort wrongly: as text "1,000" comes
    // before "900".
    if (role == SortRole) {
        switch (column) {
        case ColChannel:
            return call.Channel;
        case ColUser:
            return NameText(call.User);
        case ColStart:
            return call.Start.toMSecsSinceEpoch();
        case ColEnd:
            return call.End.toMSecsSinceEpoch();
        case ColDuration:
            return call.DurationSeconds();
        case ColSent:
            return call.Sent;
        case ColReceived:
            return call.Received;
        case ColEnded:
            return CallEndText(call.Ended);
        }
        return {};
    }

    if (role != Qt::DisplayRole)
        return {};
    const QLocale locale;
    switch (column) {
    case ColChannel:
        return QString::number(call.Channel + 1);
    case ColUser:
        // Item views draw display text as it stands: no markup is taken from a name.
        return NameText(call.User);
    case ColStart:
        return call.Start.isValid() ? locale.toString(call.Start.toLocalTime(), QLocale::ShortFormat) : QString();
    case ColEnd:
        return call.End.isValid() ? locale.toString(call.End.toLocalTime(), QLocale::ShortFormat) : QString();
    case ColDuration:
        // secsTo gives 0 when either time is invalid, so without this check an unknown duration
        // would look like a call of no length.
        return call.Start.isValid() && call.End.isValid() ? DurationText(call.DurationSeconds()) : QString();
    case ColSent:
        return locale.toString(call.Sent);
    case ColReceived:
        return locale.toString(call.Received);
    case ColEnded:
        return CallEndWords(call.Ended);
    }
    return {};
}

QVariant TCallTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColChannel:
        return tr("Channel");
    case ColUser:
        return tr("User");
    case ColStart:
        return tr("Start");
    case ColEnd:
        return tr("End");
    case ColDuration:
        return tr("Duration");
    case ColSent:
        return tr("Sent");
    case ColReceived:
        return tr("Received");
    case ColEnded:
        return tr("Ended");
    }
    return {};
}

void TCallTableModel::CallEnded()
{
    // The ended call is first in the history by now. At the cap the oldest
    // row has gone from its end; any other change of size is not one call
    // more, and the table starts afresh.
    const int size = int(FHistory.Calls().size());
    if (size == FRows + 1) {
        beginInsertRows({}, 0, 0);
        FRows = size;
        endInsertRows();
    } else if (size == FRows && size > 0) {
        // An equal size is taken as one call in and one out: with 500 rows, row 499 goes and a new
        // row 0 comes, the count passing through 499. An empty history is kept out of this branch,
        // since its last row would be -1.
        beginRemoveRows({}, FRows - 1, FRows - 1);
        --FRows;
        endRemoveRows();
        beginInsertRows({}, 0, 0);
        ++FRows;
        endInsertRows();
    } else {
        beginResetModel();
        FRows = size;
        endResetModel();
    }
}

} // namespace korval
