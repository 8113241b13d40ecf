#include "HistoryForm.h"

#include "ui_HistoryForm.h"

#include "Application.h"
#include "CallTableModel.h"
#include "ErrorReport.h"
#include "FormPlacement.h"
#include "settings.h"
#include "HistoryService.h"
#include "SaveWhole.h"
#include "TimeText.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QLocale>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cstdlib>

namespace korval {

namespace {

// Where the last export went, for the next one in this run.
QString LastExportFolder;

// Values as values; names and the way calls ended alphabetically, ignoring
// case, as the main window's user list orders names.
class TCallSortModel : public QSortFilterProxyModel
{
public:
    explicit TCallSortModel(QObject *parent)
        : QSortFilterProxyModel(parent)
    {
        FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const QVariant a = left.data(sortRole());
        const QVariant b = right.data(sortRole());
        if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
            return FCollator.compare(a.toString(), b.toString()) < 0;
        return QSortFilterProxyModel::lessThan(left, right);
    }

private:
    QCollator FCollator;
};

QString AskWithFileDialog(QWidget *parent, const QString &suggested)
{
    return QFileDialog::getSaveFileName(parent, THistoryForm::tr("Export Calls"), suggested,
                                        THistoryForm::tr("CSV files (*.csv)"));
}

} // namespace

THistoryForm::THistoryForm(THistoryService &service, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , ui(std::make_unique<Ui::THistoryForm>())
    , FService(service)
    , FAskPath(AskWithFileDialog)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 560);

    fpHistory = new TFormPlacement(this, QStringLiteral("THistoryForm"));
    fpHistory->setObjectName(QStringLiteral("fpHistory"));
    fpHistory->SetIniFileName(FService.Settings().IniFileName);
    fpHistory->SetStore(&FService.Settings());

    ui->graphTraffic->SetHistory(&FService.Line());

    FCalls = new TCallTableModel(FService.Line(), this);
    FSorted = new TCallSortModel(this);
    FSorted->setSourceModel(FCalls);
    FSorted->setSortRole(TCallTableModel::SortRole);
    ui->tblCalls->setModel(FSorted);
    ui->tblCalls->verticalHeader()->hide();
    // Newest first, as the history keeps them; equal ends keep that order.
    ui->tblCalls->horizontalHeader()->setSortIndicator(TCallTableModel::ColEnd, Qt::DescendingOrder);
    ui->tblCalls->setSortingEnabled(true);
    SizeColumns();

    ReadSwitches();
    // A switch the file could not take shows what the service went on with.
    connect(ui->chkCallLogFile, &QCheckBox::toggled, this, [this](bool on) {
        Guarded([&] { FService.SetCallLogFile(on); });
        ReadSwitches();
    });
    connect(ui->chkNotifications, &QCheckBox::toggled, this, [this](bool on) {
        Guarded([&] { FService.SetNotifications(on); });
        ReadSwitches();
    });
    connect(ui->btnExport, &QPushButton::clicked, this, [this] { Guarded([this] { btnExportClick(); }); });
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this, &QWidget::close);
    AddHelpKey(this);
}

THistoryForm::~THistoryForm()
{
    fpHistory->FormDestroying();
}

void THistoryForm::SetPathAsker(TPathAsker asker)
{
    FAskPath = asker ? std::move(asker) : TPathAsker(AskWithFileDialog);
}

void THistoryForm::SizeColumns()
{
    FitRows(0, FCalls->rowCount() - 1);
    WidenColumns(true);
    QHeaderView *header = ui->tblCalls->horizontalHeader();
    header->setStretchLastSection(true);
    ui->tblCalls->verticalHeader()->setDefaultSectionSize(ui->tblCalls->fontMetrics().height() + 6);
    // Wide enough at first for every column (a locale's long dates need
    // more than the layout's width); a stored placement still wins.
    const QMargins margins = layout()->contentsMargins();
    const int needed = header->length() + ui->tblCalls->verticalScrollBar()->sizeHint().width()
                       + 2 * ui->tblCalls->frameWidth() + margins.left() + margins.right();
    if (needed > width())
        resize(needed, height());

    // Calls that end while the window is open, and a table filled anew.
    connect(FCalls, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        FitRows(first, last);
        WidenColumns(false);
    });
    connect(FCalls, &QAbstractItemModel::modelReset, this, [this] {
        FitRows(0, FCalls->rowCount() - 1);
        WidenColumns(false);
    });
}

void THistoryForm::FitRows(int first, int last)
{
    // Integers compared, no text made: cheap for every row of a long log.
    for (int row = first; row <= last; ++row) {
        const TCall &call = FCalls->Call(row);
        FMostBytes = std::max({FMostBytes, call.Sent, call.Received});
        FFewestBytes = std::min({FFewestBytes, call.Sent, call.Received});
        if (call.Start.isValid() && call.End.isValid())
            FLongest = std::max(FLongest, std::abs(call.DurationSeconds()));
    }
}

void THistoryForm::WidenColumns(bool exact)
{
    // Measured on one text per column, not on every row as sizing to the
    // contents does: the call log can hold thousands. The figures are
    // written with the widest digit of the font, so no figure of as many
    // digits comes out wider.
    QTableView *table = ui->tblCalls;
    QHeaderView *header = table->horizontalHeader();
    const QFontMetrics text = table->fontMetrics();
    QChar widestDigit = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (text.horizontalAdvance(QLatin1Char(digit)) > text.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(digit);
    const auto widest = [widestDigit](QString figure) {
        for (QChar &c : figure)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                c = widestDigit;
        return figure;
    };
    const QLocale locale;
    const QString time = locale.toString(QDateTime(QDate(2027, 12, 28), QTime(22, 58)), QLocale::ShortFormat);
    const QStringList samples[TCallTableModel::ColumnCount] = {
        {QStringLiteral("2")},
        {QStringLiteral("Mmmmmmmm")},
        {widest(time)},
        {widest(time)},
        {widest(DurationText(-FLongest))},
        {widest(locale.toString(FMostBytes)), widest(locale.toString(FFewestBytes))},
        {widest(locale.toString(FMostBytes)), widest(locale.toString(FFewestBytes))},
        {CallEndWords(TCallEnd::HungUpHere), CallEndWords(TCallEnd::EndedByServer),
         CallEndWords(TCallEnd::ServerLost)},
    };
    // A cell's width as the table's delegate asks the style for it.
    QStyleOptionViewItem cell;
    cell.initFrom(table);
    cell.font = table->font();
    cell.fontMetrics = text;
    cell.features = QStyleOptionViewItem::HasDisplay;
    cell.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    for (int column = 0; column < TCallTableModel::ColumnCount; ++column) {
        // The caption with room for the sort arrow, as the header measures it.
        int width = header->sectionSizeHint(column);
        for (const QString &sample : samples[column]) {
            cell.text = sample;
            width = std::max(width, table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), table).width()
                                        + (table->showGrid() ? 1 : 0));
        }
        if (exact || header->sectionSize(column) < width)
            header->resizeSection(column, width);
    }
}

void THistoryForm::ReadSwitches()
{
    const QSignalBlocker callLog(ui->chkCallLogFile);
    const QSignalBlocker notifications(ui->chkNotifications);
    ui->chkCallLogFile->setChecked(FService.CallLogFile());
    ui->chkNotifications->setChecked(FService.Notifications());
}

QList<TCall> THistoryForm::ShownCalls() const
{
    QList<TCall> calls;
    const int rows = FSorted->rowCount();
    calls.reserve(rows);
    for (int row = 0; row < rows; ++row)
        calls << FCalls->Call(FSorted->mapToSource(FSorted->index(row, 0)).row());
    return calls;
}

void THistoryForm::btnExportClick()
{
    const QString folder = LastExportFolder.isEmpty() ? QDir::homePath() : LastExportFolder;
    const QString suggested = QDir(folder).filePath(tr("KORVAL calls.csv"));
    // The dialog runs a loop of its own, in which the program may end.
    const QPointer<THistoryForm> alive(this);
    const QString path = FAskPath(this, suggested);
    if (!alive || path.isEmpty())
        return;
    LastExportFolder = QFileInfo(path).absolutePath();

    const QByteArray csv = CallsToCsv(ShownCalls());
    QString reason;
    if (!SaveWhole(path, csv, &reason))
        ReportError(tr("Cannot export the calls to %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace korval
