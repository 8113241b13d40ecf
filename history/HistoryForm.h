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
    void SizeColumns();

    std::unique_ptr<Ui::THistoryForm> ui;
    THistoryService &FService;
    TCallTableModel *FCalls = nullptr;
    QSortFilterProxyModel *FSorted = nullptr;
    TPathAsker FAskPath;
};

} // namespace korval
