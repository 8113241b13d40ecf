#pragma once

#include "CallLog.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class THistoryForm;
}

class QSortFilterProxyModel;

namespace korval {

class TCallTableModel;
class TFormPlacement;
class THistoryService;

// The History window: the traffic graph of both channels, the calls seen
// (sortable by any column), their export as CSV, and the switches for the
// call log file and the desktop notifications.
//
// A window of its own, non-modal and resizable; Esc closes it and F1 opens
// the help. Closing it deletes it (Qt::WA_DeleteOnClose), so a closed window
// costs nothing; the opener keeps a QPointer to raise the open one. Its
// placement is kept in section "THistoryForm" of the settings file: stored
// when it is closed, or when it is destroyed while open.
class THistoryForm : public QWidget
{
    Q_OBJECT

public:
    // The service must outlive the window: with a parent (the main window,
    // whose child it then is while staying a window of its own), delete the
    // window before the service goes.
    explicit THistoryForm(THistoryService &service, QWidget *parent = nullptr);
    ~THistoryForm() override;

    // Asks for the file that Export writes, offering suggested; an empty
    // answer cancels. The file dialog unless replaced (tests answer it).
    using TPathAsker = std::function<QString(QWidget *parent, const QString &suggested)>;
    void SetPathAsker(TPathAsker asker);

    // Export...: asks for a file and writes the calls to it as CSV, in the
    // order the table shows them (newest first until a column is sorted).
    // A file that cannot be written goes to the error report.
    void btnExportClick();
    // The calls in the order the table shows them.
    QList<TCall> ShownCalls() const;

    TFormPlacement *fpHistory = nullptr;

private:
    // The boxes show the service's switches.
    void ReadSwitches();
    // The columns fitted to the calls (and again as calls come), the window
    // wide enough for them at first.
    void SizeColumns();
    // Takes the figures of these rows of the table's model into account.
    void FitRows(int first, int last);
    // Each column as wide as its caption and the widest text of the figures
    // taken in; exact at first, later only ever wider (a column the user
    // narrowed stays so until a call needs more).
    void WidenColumns(bool exact);

    // The figures furthest from zero in the calls shown, for the widest text
    // of their columns. Start from what the server's 32-bit counters and the
    // panel's clock can show, so the columns rarely grow while open.
    qint64 FMostBytes = 2147483647;
    qint64 FFewestBytes = 0;
    qint64 FLongest = 99 * 3600 + 59 * 60 + 59;

    std::unique_ptr<Ui::THistoryForm> ui;
    THistoryService &FService;
    TCallTableModel *FCalls = nullptr;
    QSortFilterProxyModel *FSorted = nullptr;
    TPathAsker FAskPath;
};

} // namespace korval
