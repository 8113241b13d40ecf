#include "HistoryForm.h"

#include "ui_HistoryForm.h"

#include "Application.h"
#include "CallTableModel.h"
#include "ErrorReport.h"
#include "FormPlacement.h"
#include "settings.h"
#include "HistoryService.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>

#include <algorithm>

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
    // Wide enough for the usual contents, measured once: sizing to the
    // contents would read every row at each change.
    QHeaderView *header = ui->tblCalls->horizontalHeader();
    const QFontMetrics text = ui->tblCalls->fontMetrics();
    const QFontMetrics caption = header->fontMetrics();
    const QLocale locale;
    const QString sample[TCallTableModel::ColumnCount] = {
        QStringLiteral("2"),
        QStringLiteral("Mmmmmmmm"),
        locale.toString(QDateTime(QDate(2027, 12, 28), QTime(22, 58)), QLocale::ShortFormat),
        locale.toString(QDateTime(QDate(2027, 12, 28), QTime(22, 58)), QLocale::ShortFormat),
        QStringLiteral("10:00:00"),
        locale.toString(qint64(10'000'000)),
        locale.toString(qint64(10'000'000)),
        CallEndWords(TCallEnd::EndedByServer),
    };
    for (int column = 0; column < TCallTableModel::ColumnCount; ++column) {
        const QString title = FCalls->headerData(column, Qt::Horizontal).toString();
        // Room for the sort arrow beside the caption.
        const int width = std::max(text.horizontalAdvance(sample[column]) + 10,
                                   caption.horizontalAdvance(title) + 20);
        header->resizeSection(column, width);
    }
    header->setStretchLastSection(true);
    ui->tblCalls->verticalHeader()->setDefaultSectionSize(text.height() + 6);
    // Wide enough at first for every column (a locale's long dates need
    // more than the layout's width); a stored placement still wins.
    const QMargins margins = layout()->contentsMargins();
    const int needed = header->length() + ui->tblCalls->verticalScrollBar()->sizeHint().width()
                       + 2 * ui->tblCalls->frameWidth() + margins.left() + margins.right();
    if (needed > width())
        resize(needed, height());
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
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit())
        return;
    ReportError(tr("Cannot export the calls to %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace korval
