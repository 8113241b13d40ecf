#pragma once

#include "CallLog.h"

#include <QAbstractTableModel>
#include <QString>

namespace korval {

class TLineHistory;

// The calls of a line history as table rows, newest first, one column per
// field. Names show decoded as the main window shows them (UTF-8 where
// valid, else one character per byte) and never as markup; times in the
// locale's short form, local time. SortRole gives each cell as a value
// (times, durations and byte counts as numbers), for a sort proxy.
//
// Follows the history: a call that ends goes on top, and the oldest row
// goes when the history holds its most.
class TCallTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn { ColChannel, ColUser, ColStart, ColEnd, ColDuration, ColSent, ColReceived, ColEnded, ColumnCount };
    static constexpr int SortRole = Qt::UserRole;

    // The history must outlive the model.
    explicit TCallTableModel(const TLineHistory &history, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The call shown in a row.
    const TCall &Call(int row) const;


private:
    void CallEnded();

    const TLineHistory &FHistory;
    // Rows announced to the views; the history changes before it tells us.
    int FRows = 0;
};

} // namespace korval
