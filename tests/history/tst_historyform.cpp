// The History window: its placement and switches in the settings file, the
// call table's texts and sorting, the export, and a graph that paints only
// while it can be seen.

#include "CallTableModel.h"
#include "ErrorReport.h"
#include "HistoryForm.h"
#include "HistoryService.h"
#include "settings.h"
#include "IniProfile.h"
#include "PaintCounter.h"
#include "SaveFaults.h"
#include "TestFiles.h"
#include "TrafficGraph.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

using korval::TCall;
using korval::TCallEnd;
using korval::TCallTableModel;
using korval::THistoryForm;
using korval::TLineHistory;

namespace {

// What the program wrote before the window had a section of its own.
const QByteArray OwnSections = "[Settings]\r\nPipename=/run/korval.cmd\r\nIntervall=1000\r\nSound=0\r\n\r\n"
                               "[TMainForm]\r\nFormVersion=0\r\nNormPos=10,20,444,248\r\n";

// A fixed start for the test calls, midnight UTC. Tests that need an order add seconds or days to
// it, and under the zone set in main it shows as 2:00 AM on the same day.
const QDateTime Jan2 = QDateTime(QDate(2027, 1, 2), QTime(0, 0), Qt::UTC);

// Builds a finished call without going through the service. The end is derived from the start, so
// a negative length gives a call that ends before it began, as after a clock set back: -5 puts the
// end five seconds before the start.
TCall Call(const QByteArray &user, int channel = 0, const QDateTime &start = Jan2, qint64 seconds = 60,
           qint64 sent = 0, qint64 received = 0, TCallEnd ended = TCallEnd::EndedByServer)
{
    TCall call;
    call.Channel = channel;
    call.User = user;
    call.Start = start;
    call.End = start.addSecs(seconds);
    call.Sent = sent;
    call.Received = received;
    call.Ended = ended;
    return call;
}

// One sample of a channel as the service is fed it. The sent rate is half the received rate, so
// the two graph lines stay apart: a rate of 8 gives a sent line at 4. Byte counts and online time
// keep their defaults unless the caller fills them in.
TLineHistory::TObservation Observation(int channel, char state, const QByteArray &user, double rate = 0)
{
    TLineHistory::TObservation o;
    o.Channel = channel;
    o.State = korval::TChannelState(state);
    o.User = user;
    o.ReceivedRate = rate;
    o.SentRate = rate / 2;
    return o;
}

// Closing a window that deletes itself merely posts a deferred delete, which Qt holds back until
// control returns to the event loop. A test function does not return there, so the event is sent
// by hand; without this the pointers checked after close() would still be set.
void DeleteClosed()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The fixture: QTest runs init before and cleanup after each data row, so a row starts with a
// fresh folder, settings file and service. The window is opened by the tests themselves, since
// many must fill the service or change the file first.
class TestHistoryForm : public QObject
{
    Q_OBJECT

private:
    // Deletes the folder and its contents when the next init replaces it or the fixture goes, so
    // files written there need no clearing up.
    std::unique_ptr<QTemporaryDir> FDir;
    QString FIni;
    // The service is constructed from a reference to this object, which is why init and Restart
    // reset FService before they replace the settings.
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<korval::THistoryService> FService;
    // What the program reported, collected by the sink set in initTestCase. A test that expects a
    // report must check it and clear the list, since cleanup fails on whatever is left.
    QStringList FErrors;

    // A window over the fixture's service; the test may delete it, or it
    // goes at cleanup.
    QPointer<THistoryForm> FForm;
    // Creates the window without showing it, so a test can look at the model alone or show it when
    // ready. The former window is not deleted here: it must be gone before a second Open, or the
    // fixture loses track of it.
    THistoryForm *Open()
    {
        FForm = new THistoryForm(*FService);
        return FForm;
    }
    // Finds a widget by its object name at any depth of the window. The result is null if nothing
    // matches both name and type, and a window must be open.
    template <class T>
    T *Child(const char *name) const
    {
        return FForm->findChild<T *>(QString::fromLatin1(name));
    }
    // The model as the view has it, so row 0 is the row on top, also after sorting.
    QAbstractItemModel *Table() const { return Child<QTableView>("tblCalls")->model(); }
    // The texts of one column from the top row down, which is how the sorting test compares the
    // order.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < Table()->rowCount(); ++row)
            texts << Table()->index(row, column).data().toString();
        return texts;
    }
    // The service anew, reading the settings file as the program starts.
    void Restart()
    {
        // The users go before what they use: the window refers to the service and the service to
        // the settings. Deleting a null pointer does nothing, so this works with no window open.
        delete FForm;
        FService.reset();
        FSettings = std::make_unique<TSettings>(FIni);
        FService = std::make_unique<korval::THistoryService>(*FSettings, nullptr);
    }

private slots:
    // Dates and grouped digits follow the default locale, so it is fixed here and the expected
    // texts do not depend on the machine.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        korval::SetErrorSink([this](const QString &text) { FErrors << text; });
    }
    // The sink captured this fixture, so it is taken out before the fixture is destroyed.
    void cleanupTestCase() { korval::SetErrorSink({}); }
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        FIni = FDir->filePath(QStringLiteral("KORVALRC.INI"));
        // The file has to be in place before TSettings is made from it. It holds no section for
        // the window or for [History], so a test starts as a new install unless it writes more.
        testfiles::Put(FIni, OwnSections);
        FService.reset();
        FSettings = std::make_unique<TSettings>(FIni);
        FService = std::make_unique<korval::THistoryService>(*FSettings, nullptr);
        FErrors.clear();
    }
    void cleanup()
    {
        // Writable again first: the window stores its placement as it goes.
        QFile::setPermissions(FIni, QFile::ReadOwner | QFile::WriteOwner);
        // The window goes while its service still exists. It may be null already if the test
        // closed or deleted it.
        delete FForm;
        FService.reset();
        // Compared last, so that a failure to store the placement while the window is destroyed is
        // caught too.
        QCOMPARE(FErrors, QStringList());
    }

    void isAResizableWindowOfItsOwn()
    {
        // A guarded pointer, because the window deletes itself on closing and a plain one would
        // dangle at the last check.
        QPointer<THistoryForm> form = Open();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QCOMPARE(form->windowTitle(), QStringLiteral("KORVAL History"));
        QVERIFY(form->isWindow());
        QCOMPARE(form->windowModality(), Qt::NonModal);
        // 800 x 560, or as wide as its columns need: all of them in view.
        QCOMPARE(form->height(), 560);
        // A lower bound, since the fonts of the machine decide how much room the columns want. The
        // hidden scroll bar below is what proves that they fit.
        QVERIFY(form->width() >= 800);
        QVERIFY(!Child<QTableView>("tblCalls")->horizontalScrollBar()->isVisible());
        QVERIFY(form->minimumSize() != form->maximumSize());
        // Closed, it goes: the opener's pointer turns null.
        form->close();
        DeleteClosed();
        QVERIFY(form.isNull());
    }

    // Stored when closed (Visible=0) or when destroyed open (Visible=1),
    // after the program's own sections, which stay byte for byte.
    void placementKeptInItsSection_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("visible");
        QTest::newRow("closed by its close box") << true << QByteArray("0");
        QTest::newRow("destroyed while open") << false << QByteArray("1");
    }
    // Places a window, lets it go in one of two ways, reads the file from disk and then opens a
    // second window to see the same place come back.
    void placementKeptInItsSection()
    {
        QFETCH(bool, closed);
        QFETCH(QByteArray, visible);
        const QPoint pos(50, 60);
        const QSize size(700, 500);
        QSize frame;
        {
            THistoryForm *form = Open();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form));
            form->resize(size);
            form->move(pos);
            // Taken while the window exists, because the stored right and bottom edges include the
            // frame and the numbers are needed after it is gone.
            frame = form->frameGeometry().size();
            if (closed) {
                form->close();
                DeleteClosed();
            } else {
                // No close event comes this way, so the destructor is what has to store the
                // placement, with the window still counted as visible.
                delete form;
            }
            QVERIFY(FForm.isNull());
        }
        const QByteArray file = testfiles::Read(FIni);
        // Compares raw bytes, not parsed keys, so a change of order, line ends or spacing in the
        // older sections would show.
        QVERIFY2(file.startsWith(OwnSections), file.constData());
        // Reads the file anew instead of asking FSettings, so a value held in memory but not
        // written cannot pass.
        const korval::TIniFile ini(FIni);
        // NormPos holds four edges, not a position and a size: 50,60 for the top left, then 50
        // plus the frame's width and 60 plus its height.
        QCOMPARE(ini.ReadString("THistoryForm", "NormPos", ""),
                 QStringLiteral("%1,%2,%3,%4")
                     .arg(pos.x())
                     .arg(pos.y())
                     .arg(pos.x() + frame.width())
                     .arg(pos.y() + frame.height())
                     .toLatin1());
        QCOMPARE(ini.ReadString("THistoryForm", "Visible", ""), visible);
        // Both windows use the key NormPos, so this shows that the new one was written to its own
        // section.
        QCOMPARE(ini.ReadString("TMainForm", "NormPos", ""), QByteArray("10,20,444,248"));

        THistoryForm *form = Open();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // The position is that of the frame, the size that of the area inside it, matching what
        // move() and resize() set above.
        QCOMPARE(form->frameGeometry().topLeft(), pos);
        QCOMPARE(form->size(), size);
    }

    void switchesStoredInHistorySection_data()
    {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("stored"); // the line in [History] before; empty for none
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("shownBefore");
        QTest::addColumn<QByteArray>("storedAfter");
        // Nothing stored means off, so the first click turns the switch on and writes 1.
        QTest::newRow("call log file, new install")
            << QByteArray("chkCallLogFile") << QByteArray("CallLogFile") << QByteArray() << false << false
            << QByteArray("1");
        QTest::newRow("notifications, new install")
            << QByteArray("chkNotifications") << QByteArray("Notifications") << QByteArray() << false << false
            << QByteArray("1");
        QTest::newRow("call log file on, turned off")
            << QByteArray("chkCallLogFile") << QByteArray("CallLogFile") << QByteArray("CallLogFile=1") << false
            << true << QByteArray("0");
        QTest::newRow("notifications on, turned off")
            << QByteArray("chkNotifications") << QByteArray("Notifications") << QByteArray("Notifications=1")
            << false << true << QByteArray("0");
        // Reported; the file keeps what it had.
        QTest::newRow("call log file, read-only file")
            << QByteArray("chkCallLogFile") << QByteArray("CallLogFile") << QByteArray() << true << false
            << QByteArray();
        QTest::newRow("notifications, read-only file")
            << QByteArray("chkNotifications") << QByteArray("Notifications") << QByteArray("Notifications=1")
            << true << true << QByteArray("1");
    }
    // Clicks a box once and follows the change to the file, the service and back to the box. In
    // the read-only rows the write fails, and the box must still agree with the service.
    void switchesStoredInHistorySection()
    {
        QFETCH(QByteArray, box);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, stored);
        QFETCH(bool, readOnly);
        QFETCH(bool, shownBefore);
        QFETCH(QByteArray, storedAfter);
        if (!stored.isEmpty()) {
            // Replaces the file from init with one that has a [History] section. The service made
            // in init has read the old file by then, so it is built again.
            testfiles::Put(FIni, OwnSections + "\r\n[History]\r\n" + stored + "\r\n");
            Restart();
        }
        // Done after Restart and before the window opens: the stored value can be read, but the
        // click cannot replace it.
        if (readOnly)
            QVERIFY(QFile::setPermissions(FIni, QFile::ReadOwner));

        Open()->show();
        auto *check = Child<QCheckBox>(box.constData());
        QVERIFY(check);
        QCOMPARE(check->isChecked(), shownBefore);
        // A click toggles the box and sends the signals a user's click would.
        check->click();

        // The empty default stands for a missing key, so the new install row with a read-only file
        // also proves that no key was added.
        QCOMPARE(korval::TIniFile(FIni).ReadString("History", key, ""), storedAfter);
        const bool service = key == "CallLogFile" ? FService->CallLogFile() : FService->Notifications();
        // The box shows what the program goes on with, stored or not.
        QCOMPARE(check->isChecked(), service);
        // One failed write must give one report, and it must name the file in the form the
        // platform shows paths. Cleared so that cleanup does not fail on it.
        if (readOnly) {
            QCOMPARE(FErrors.size(), 1);
            QVERIFY2(FErrors.first().contains(QDir::toNativeSeparators(FIni)), qPrintable(FErrors.first()));
            FErrors.clear();
        } else {
            // With a writable file the service must have taken the opposite of what was shown
            // before the click.
            QCOMPARE(service, !shownBefore);
        }
    }

    // English (US) locale, local time two hours east of UTC (see main).
    void cellTexts_data()
    {
        QTest::addColumn<TCall>("call");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("channel 0 shows as 1") << Call("a", 0) << int(TCallTableModel::ColChannel) << "1";
        QTest::newRow("channel 1 shows as 2") << Call("a", 1) << int(TCallTableModel::ColChannel) << "2";
        QTest::newRow("markup in a name stays text")
            << Call("<b>bob</b> &amp;") << int(TCallTableModel::ColUser) << "<b>bob</b> &amp;";
        QTest::newRow("UTF-8 name") << Call("caf\xc3\xa9") << int(TCallTableModel::ColUser) << "caf\u00e9";
        // A lone E9 byte is not valid UTF-8, so the whole name is read one byte to a character,
        // and E9 is the accented e in Latin-1. The row above gets the same text from the two bytes
        // C3 A9.
        QTest::newRow("name not UTF-8, one character per byte")
            << Call("caf\xe9") << int(TCallTableModel::ColUser) << "caf\u00e9";
        // 07:00 UTC is 9:00 AM two hours further east.
        QTest::newRow("start in local time")
            << Call("a", 0, QDateTime(QDate(2027, 1, 5), QTime(7, 0), Qt::UTC)) << int(TCallTableModel::ColStart)
            << "1/5/27 9:00 AM";
        // 21:30 UTC plus an hour is 22:30, which is 00:30 on the next day in local time, so the
        // date has to be converted along with the hour.
        QTest::newRow("end in local time, next day")
            << Call("a", 0, QDateTime(QDate(2027, 1, 5), QTime(21, 30), Qt::UTC), 3600)
            << int(TCallTableModel::ColEnd) << "1/6/27 12:30 AM";
        QTest::newRow("duration under a minute") << Call("a", 0, Jan2, 59) << int(TCallTableModel::ColDuration)
                                                 << "0:00:59";
        // 3725 seconds are one hour (3600), two minutes (120) and five seconds. Minutes and
        // seconds are padded to two digits, the hours are not.
        QTest::newRow("duration H:MM:SS") << Call("a", 0, Jan2, 3725) << int(TCallTableModel::ColDuration)
                                          << "1:02:05";
        // The hours run on past 24 and do not turn into days.
        QTest::newRow("duration past a day") << Call("a", 0, Jan2, 100 * 3600) << int(TCallTableModel::ColDuration)
                                             << "100:00:00";
        // The sign stands once in front and the rest is formatted from the absolute length, so no
        // part shows a minus of its own.
        QTest::newRow("clock set back") << Call("a", 0, Jan2, -5) << int(TCallTableModel::ColDuration) << "-0:00:05";
        QTest::newRow("bytes sent") << Call("a", 0, Jan2, 1, 1234567) << int(TCallTableModel::ColSent)
                                    << "1,234,567";
        // 3,000,000,000 is more than a signed 32-bit number holds (2,147,483,647), so a narrower
        // type on the way to the text would show here.
        QTest::newRow("bytes received, past 2^31")
            << Call("a", 0, Jan2, 1, 0, 3'000'000'000) << int(TCallTableModel::ColReceived) << "3,000,000,000";
        QTest::newRow("hung up here") << Call("a", 0, Jan2, 1, 0, 0, TCallEnd::HungUpHere)
                                      << int(TCallTableModel::ColEnded) << "hung up here";
        QTest::newRow("ended by server") << Call("a", 0, Jan2, 1, 0, 0, TCallEnd::EndedByServer)
                                         << int(TCallTableModel::ColEnded) << "ended by server";
        QTest::newRow("server lost") << Call("a", 0, Jan2, 1, 0, 0, TCallEnd::ServerLost)
                                     << int(TCallTableModel::ColEnded) << "server lost";
    }
    // Logs a single call, opens the window over it and reads one cell, so row 0 is known to be
    // that call.
    void cellTexts()
    {
        QFETCH(TCall, call);
        QFETCH(int, column);
        QFETCH(QString, text);
        FService->Line().AddLoggedCalls({call});
        Open();
        QCOMPARE(Table()->rowCount(), 1);
        const QModelIndex cell = Table()->index(0, column);
        QCOMPARE(cell.data().toString(), text);
        // Nothing Qt would take for markup: no tooltip at all.
        QVERIFY(!cell.data(Qt::ToolTipRole).isValid());
    }

    // No figure is cut: each column is as wide as any of its cells and its
    // caption (with the sort arrow) want, as sizing to the contents would
    // measure them, for calls read back from the log and calls that end
    // while the window is open. Names alone may be cut short.
    void figuresNeverCut_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QList<TCall>>("logged");
        QTest::addColumn<QList<TCall>>("ending");

        // The first call has wide figures and the second narrow ones, so a width taken from the
        // wrong row would cut something.
        const QList<TCall> big{Call("alice", 0, Jan2, 3600, 824'040'123, 2'147'483'647),
                               Call("bob", 1, Jan2, 5, 8, 88)};
        QTest::newRow("the largest counts of a call") << "en_US" << big << QList<TCall>{};
        QTest::newRow("German") << "de_DE" << big << QList<TCall>{};
        // A duration of 4000 hours and a negative byte count: figures read from a log need not be
        // plausible, yet must fit.
        QTest::newRow("an old log's own figures")
            << "en_US"
            << QList<TCall>{Call("carol", 0, Jan2, 4000 * 3600, 9'000'000'000'000, -88'888'888'888),
                            Call("dave", 0, Jan2, -5)}
            << QList<TCall>{};
        QList<TCall> many;
        for (int i = 0; i < 3000; ++i)
            many << Call("u" + QByteArray::number(i), i % 2, Jan2.addSecs(i * 60), 30, i, 2 * i);
        // The widest figure sits in the middle of 3000 rows, so measuring just the rows in view,
        // or a limited number from the top, would miss it in either sort direction.
        many[1500].Received = 888'888'888'888;
        QTest::newRow("a long log, the widest far down") << "en_US" << many << QList<TCall>{};
        // The columns are first sized for one short call. The one that ends later, 2000 hours long
        // and with eleven digits sent, must widen them.
        QTest::newRow("a call ending while open")
            << "en_US" << QList<TCall>{Call("alice", 0, Jan2, 60, 1, 2)}
            << QList<TCall>{Call("bob", 1, Jan2, 2000 * 3600, 99'999'999'999, 5)};
    }
    void figuresNeverCut()
    {
        QFETCH(QString, locale);
        QFETCH(QList<TCall>, logged);
        QFETCH(QList<TCall>, ending);
        // Set before the calls are added and the window opens, so that texts and widths are both
        // made in this locale.
        QLocale::setDefault(QLocale(locale));
        FService->Line().AddLoggedCalls(logged);
        THistoryForm *form = Open();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // Plays each ending call to the service as two samples, online and then released, both at
        // the moment it ended. Its length is therefore given in OnlineDays, as a fraction of days:
        // 2000 hours come to about 83.33.
        for (const TCall &call : ending) {
            TLineHistory::TObservation o = Observation(call.Channel, 'G', call.User);
            o.Sent = call.Sent;
            o.Received = call.Received;
            o.OnlineDays = double(call.DurationSeconds()) / 86400;
            FService->Line().Observe(o, call.End);
            FService->Line().Observe(Observation(call.Channel, 'R', call.User), call.End);
        }
        auto *table = Child<QTableView>("tblCalls");
        QCOMPARE(Table()->rowCount(), logged.size() + ending.size());
        QHeaderView *header = table->horizontalHeader();
        QStringList cut;
        for (int column = 0; column < TCallTableModel::ColumnCount; ++column) {
            if (column == TCallTableModel::ColUser)
                continue;
            const int width = table->columnWidth(column);
            // The hint covers the caption and its margins, so a column with short figures can
            // still be too narrow for its heading.
            if (header->sectionSizeHint(column) > width)
                cut << QStringLiteral("caption of column %1").arg(column);
            for (int row = 0; row < Table()->rowCount(); ++row) {
                const QModelIndex cell = Table()->index(row, column);
                if (table->sizeHintForIndex(cell).width() > width) {
                    cut << QStringLiteral("\"%1\" needs %2 px, has %3").arg(cell.data().toString())
                               .arg(table->sizeHintForIndex(cell).width()).arg(width);
                    // One cut cell for each column is enough for the report; without the break a
                    // long log would list thousands.
                    break;
                }
            }
        }
        // Put back before the check below, because a failing QVERIFY2 returns at once and the
        // later tests expect English texts.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    // Three calls whose texts sort otherwise than their values: times,
    // durations and byte counts must sort as what they are.
    void sortsByValue_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QStringList>("shown");
        const auto up = Qt::AscendingOrder;
        const auto down = Qt::DescendingOrder;
        // As texts, 1/10/27 would come before 1/2/27 and 12:00 PM could not be ordered by its
        // hour.
        QTest::newRow("start, oldest first")
            << int(TCallTableModel::ColStart) << up
            << QStringList{"1/2/27 11:00 AM", "1/2/27 12:00 PM", "1/10/27 12:00 PM"};
        QTest::newRow("start, newest first")
            << int(TCallTableModel::ColStart) << down
            << QStringList{"1/10/27 12:00 PM", "1/2/27 12:00 PM", "1/2/27 11:00 AM"};
        // The ends follow from start and length: 09:00 UTC plus nine hours is 18:00, shown as 8:00
        // PM, and 10:00 plus 59 minutes is shown as 12:59 PM.
        QTest::newRow("end") << int(TCallTableModel::ColEnd) << up
                             << QStringList{"1/2/27 12:59 PM", "1/2/27 8:00 PM", "1/10/27 10:00 PM"};
        // As text, 10:00:00 would come before 9:00:00.
        QTest::newRow("duration") << int(TCallTableModel::ColDuration) << up
                                  << QStringList{"0:59:00", "9:00:00", "10:00:00"};
        // As text, 1,000 would come first, before 50 and 999.
        QTest::newRow("sent") << int(TCallTableModel::ColSent) << up << QStringList{"50", "999", "1,000"};
        QTest::newRow("received") << int(TCallTableModel::ColReceived) << down
                                  << QStringList{"100,000", "10", "9"};
        // By character code the capital B would put Bob ahead of amy.
        QTest::newRow("user, ignoring case") << int(TCallTableModel::ColUser) << up
                                             << QStringList{"amy", "Bob", "cat"};
        // Two calls share channel 1. Their order among themselves does not matter here, as both
        // show the same text.
        QTest::newRow("channel") << int(TCallTableModel::ColChannel) << down << QStringList{"2", "1", "1"};
        QTest::newRow("ended") << int(TCallTableModel::ColEnded) << up
                               << QStringList{"ended by server", "hung up here", "server lost"};
    }
    void sortsByValue()
    {
        QFETCH(int, column);
        QFETCH(Qt::SortOrder, order);
        QFETCH(QStringList, shown);
        // A day in January 2027 and a full hour in UTC; the table shows it two hours later.
        const auto at = [](int day, int hour) { return QDateTime(QDate(2027, 1, day), QTime(hour, 0), Qt::UTC); };
        // The order differs from one column to another, so sorting by the wrong column would not
        // give the expected list.
        FService->Line().AddLoggedCalls({
            Call("amy", 0, at(2, 9), 9 * 3600, 999, 10, TCallEnd::ServerLost),
            Call("cat", 0, at(2, 10), 59 * 60, 50, 100000, TCallEnd::EndedByServer),
            Call("Bob", 1, at(10, 10), 10 * 3600, 1000, 9, TCallEnd::HungUpHere),
        });
        Open();
        Child<QTableView>("tblCalls")->sortByColumn(column, order);
        QCOMPARE(Column(column), shown);
    }

    // The call goes on top; at the most the table keeps, the oldest goes.
    void endedCallGoesOnTop_data()
    {
        QTest::addColumn<int>("before");
        QTest::newRow("first call") << 0;
        QTest::newRow("below the most kept") << 2;
        QTest::newRow("at the most kept") << int(TLineHistory::MaxCalls);
    }
    // Fills the log with older calls, lets one call begin and end while the window is open, and
    // checks the top row, the row count and, with a full table, which call was dropped.
    void endedCallGoesOnTop()
    {
        QFETCH(int, before);
        QList<TCall> logged;
        for (int i = 0; i < before; ++i)
            logged << Call("old" + QByteArray::number(i), i % 2, Jan2.addSecs(i * 60), 30);
        FService->Line().AddLoggedCalls(logged);
        Open()->show();

        const QDateTime now = Jan2.addDays(30);
        FService->Line().Observe(Observation(0, 'G', "zed"), now);
        // The call ends with this second sample. It carries the name "-", yet the row must show
        // zed, so the name has to be kept from the time online.
        FService->Line().Observe(Observation(0, 'R', "-"), now.addSecs(5));

        // From 0 calls to 1, from 2 to 3, and from MaxCalls to MaxCalls again, as one is dropped
        // for the one added.
        const int expected = std::min(before + 1, int(TLineHistory::MaxCalls));
        QCOMPARE(Table()->rowCount(), expected);
        QCOMPARE(Table()->index(0, TCallTableModel::ColUser).data().toString(), QStringLiteral("zed"));
        // Compares whole calls in order, so the window and the service cannot drift apart
        // unnoticed.
        QCOMPARE(FForm->ShownCalls(), FService->Line().Calls());
        // old0 started first and is the one dropped, which leaves old1 in the bottom row.
        if (before == TLineHistory::MaxCalls)
            QCOMPARE(Table()->index(expected - 1, TCallTableModel::ColUser).data().toString(), QStringLiteral("old1"));
    }

    // Declared first among the exports: the folder offered is remembered for
    // the run.
    void exportOffersHomeThenTheLastFolder()
    {
        QStringList offered;
        THistoryForm *form = Open();
        // Stands in for the file dialog. The first time it picks a file in the test folder, the
        // second time it cancels with an empty path. It captures locals by reference, so exports
        // must be started within this function.
        form->SetPathAsker([&](QWidget *, const QString &suggested) {
            offered << suggested;
            return offered.size() == 1 ? FDir->filePath(QStringLiteral("first.csv")) : QString();
        });
        form->btnExportClick();
        form->btnExportClick();
        // The folder of the chosen file is remembered, its name is not: the second offer is in the
        // test folder but is KORVAL calls.csv again, not first.csv.
        QCOMPARE(offered, (QStringList{QDir(QDir::homePath()).filePath(QStringLiteral("KORVAL calls.csv")),
                                        FDir->filePath(QStringLiteral("KORVAL calls.csv"))}));
    }

    void exportWritesTheRowsAsShown_data()
    {
        QTest::addColumn<int>("sortColumn"); // -1: as the window opens
        QTest::addColumn<QString>("answer");  // the file chosen, in the test folder; empty: cancelled
        QTest::addColumn<QByteArrayList>("users");
        QTest::addColumn<bool>("reported");
        // The newest call has a comma and a quote in its name, characters that have a meaning of
        // their own in a CSV file.
        QTest::newRow("newest first") << -1 << "calls.csv" << QByteArrayList{"c,q\"", "a", "b"} << false;
        QTest::newRow("as sorted by user")
            << int(TCallTableModel::ColUser) << "calls.csv" << QByteArrayList{"a", "b", "c,q\""} << false;
        QTest::newRow("cancelled") << -1 << "" << QByteArrayList{} << false;
        QTest::newRow("folder missing") << -1 << "missing/calls.csv" << QByteArrayList{} << true;
    }
    // Exports through the button and compares the file with the same calls put in the expected
    // order. Where no file is expected, it checks that none appeared.
    void exportWritesTheRowsAsShown()
    {
        QFETCH(int, sortColumn);
        QFETCH(QString, answer);
        QFETCH(QByteArrayList, users);
        QFETCH(bool, reported);
        // The starts are ten minutes apart in the order b, a, c, so newest first gives c, a, b and
        // sorting by user gives a, b, c. The two orders cannot be mistaken for each other.
        const QList<TCall> calls{Call("b", 0, Jan2), Call("a", 1, Jan2.addSecs(600)),
                                 Call("c,q\"", 0, Jan2.addSecs(1200))};
        FService->Line().AddLoggedCalls(calls);
        THistoryForm *form = Open();
        if (sortColumn >= 0)
            Child<QTableView>("tblCalls")->sortByColumn(sortColumn, Qt::AscendingOrder);
        const QString path = answer.isEmpty() ? QString() : FDir->filePath(answer);
        form->SetPathAsker([&](QWidget *, const QString &) { return path; });
        Child<QPushButton>("btnExport")->click();

        // Looks the calls up by user in the order the row lists them. The names are unique, so
        // each adds one call.
        QList<TCall> expected;
        for (const QByteArray &user : users)
            for (const TCall &call : calls)
                if (call.User == user)
                    expected << call;
        if (!users.isEmpty())
            QCOMPARE(testfiles::Read(path), korval::CallsToCsv(expected));
        else if (!path.isEmpty())
            QVERIFY(!QFile::exists(path));
        QCOMPARE(FErrors.size(), reported ? 1 : 0);
        if (reported) {
            QVERIFY2(FErrors.first().contains(QDir::toNativeSeparators(path)), qPrintable(FErrors.first()));
            FErrors.clear();
        }
        // Also counts files under other names, so a stray .csv left by a cancelled or failed
        // export is noticed. A successful one leaves exactly one.
        QCOMPARE(QDir(FDir->path()).entryList({QStringLiteral("*.csv")}, QDir::Files).size(), users.isEmpty() ? 0 : 1);
    }

    // An export over a file on a full or failing disk leaves that file as
    // it was, and the report says why.
    void exportOnFailingDiskKeepsFile_data()
    {
        QTest::addColumn<int>("calls");
        QTest::addColumn<qint64>("shortBy"); // bytes short of the whole export; -1: a full tmpfs
        QTest::newRow("one call, full disk") << 1 << qint64(-1);
        // A short text may wait whole in a write buffer and fail when that is flushed, while a
        // longer one can fail part of the way through. Both must leave the old file alone.
        QTest::newRow("over 16 KB, full disk") << 300 << qint64(-1);
        QTest::newRow("one call, fails at the last byte") << 1 << qint64(1);
        QTest::newRow("over 16 KB, fails at the last byte") << 300 << qint64(1);
    }
    void exportOnFailingDiskKeepsFile()
    {
        QFETCH(int, calls);
        QFETCH(qint64, shortBy);
        std::unique_ptr<savefaults::TSmallDisk> disk;
        QString path = FDir->filePath(QStringLiteral("calls.csv"));
        if (shortBy < 0) {
            disk = std::make_unique<savefaults::TSmallDisk>();
            // Where the small disk cannot be mounted the row is skipped with the reason, not
            // failed.
            if (!disk->Mounted())
                QSKIP(qPrintable(disk->Why()));
            path = disk->Path(QStringLiteral("calls.csv"));
        }
        const QByteArray before = "my own notes\n";
        // The old file is written before the disk is filled or writes are made to fail, as it
        // needs room itself.
        testfiles::Put(path, before);
        QList<TCall> shown;
        for (int i = 0; i < calls; ++i)
            shown << Call("user" + QByteArray::number(i), i % 2, Jan2.addSecs(600 * i));
        FService->Line().AddLoggedCalls(shown);
        THistoryForm *form = Open();
        form->SetPathAsker([&](QWidget *, const QString &) { return path; });

        // Started just before the click, so that the failure hits the export and not the
        // preparation. With a shortBy of 1 the limit is the export's size less one byte:
        // everything but the last byte can be written.
        std::unique_ptr<savefaults::TWritesFailAfter> failing;
        if (disk)
            QVERIFY(disk->Fill());
        else
            failing = std::make_unique<savefaults::TWritesFailAfter>(korval::CallsToCsv(shown).size() - shortBy);
        Child<QPushButton>("btnExport")->click();
        // Writing works again before the checks and before cleanup, where the window stores its
        // placement. On the full disk row this is null and nothing happens.
        failing.reset();

        QCOMPARE(testfiles::Read(path), before);
        QCOMPARE(FErrors.size(), 1);
        QVERIFY2(FErrors.first().contains(QDir::toNativeSeparators(path)), qPrintable(FErrors.first()));
        // The report must give the cause as well as the path, in the system's own words for a disk
        // without space.
        QVERIFY2(FErrors.first().contains(savefaults::NoSpace()), qPrintable(FErrors.first()));
        FErrors.clear();
    }

    // A window that cannot be seen costs no painting; a visible one paints
    // what arrives.
    void graphPaintsOnlyWhenSeen_data()
    {
        QTest::addColumn<QString>("window"); // what happens to it before the samples come
        QTest::addColumn<bool>("paints");
        QTest::newRow("never shown") << "none" << false;
        QTest::newRow("hidden after showing") << "hide" << false;
        QTest::newRow("minimised") << "minimise" << false;
        QTest::newRow("shown") << "show" << true;
    }
    // Brings the window into one of four states, lets the painting from that settle, then sends
    // samples and counts the paints that follow.
    void graphPaintsOnlyWhenSeen()
    {
        QFETCH(QString, window);
        QFETCH(bool, paints);
        THistoryForm *form = Open();
        auto *graph = form->findChild<korval::TTrafficGraph *>();
        QVERIFY(graph);
        // Attached before the window is shown, so no paint event can slip past between showing and
        // counting.
        PaintCounter counter(graph);
        if (window != QLatin1String("none")) {
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form));
        }
        if (window == QLatin1String("hide"))
            form->hide();
        if (window == QLatin1String("minimise"))
            form->showMinimized();
        // Showing, hiding and minimising cause paints of their own. They are let through first and
        // the count set back to zero, so what is counted afterwards comes from the samples.
        QTest::qWait(50);
        counter.Count = 0;

        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Three seconds of samples on both channels at rates 0, 10 and 20, so there is a change to
        // draw.
        for (int i = 0; i < 3; ++i)
            for (int channel : {0, 1})
                FService->Line().Observe(Observation(channel, 'G', "alice", 10 * i), now.addSecs(i));
        // An update is painted later from the event loop, so this polls until a paint comes. That
        // none comes can only be shown by waiting, which the other branch does for 100 ms.
        if (paints)
            QTRY_VERIFY(counter.Count > 0);
        else {
            QTest::qWait(100);
            QCOMPARE(counter.Count, 0);
        }
    }

    // Round figures in at most four steps; nothing or nonsense gives 0..1.
    void scale_data()
    {
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("decimals");
        QTest::newRow("nothing") << 0.0 << 1.0 << 0.5 << 1;
        QTest::newRow("negative") << -3.0 << 1.0 << 0.5 << 1;
        QTest::newRow("not a number") << std::nan("") << 1.0 << 0.5 << 1;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0 << 0.5 << 1;
        // Steps of 0.1 reach 0.4 in four, the most allowed. Finer steps of 0.05 would need eight.
        QTest::newRow("small") << 0.37 << 0.4 << 0.1 << 1;
        // A value that falls on a tick is itself the top, with no empty step above it.
        QTest::newRow("exactly a tick") << 1.0 << 1.0 << 0.5 << 1;
        // Steps of 2 would need five to get past 8.01, so the next round step, 5, is taken and the
        // top becomes 10. At 8 exactly, four steps of 2 would do.
        QTest::newRow("just above a tick") << 8.01 << 10.0 << 5.0 << 0;
        QTest::newRow("between") << 12.0 << 15.0 << 5.0 << 0;
        // Steps of 1000 would need eight, steps of 2000 reach 8000 in four.
        QTest::newRow("ISDN channel") << 7800.0 << 8000.0 << 2000.0 << 0;
    }
    void scale()
    {
        QFETCH(double, max);
        QFETCH(double, top);
        QFETCH(double, step);
        QFETCH(int, decimals);
        const korval::TTrafficGraph::TScale scale = korval::TTrafficGraph::ScaleFor(max);
        QCOMPARE(scale.Top, top);
        QCOMPARE(scale.Step, step);
        QCOMPARE(scale.Decimals, decimals);
        // The small allowance is for division in binary fractions: 0.4 / 0.1 need not come out as
        // exactly 4.
        QVERIFY(scale.Top / scale.Step <= 4.0 + 1e-9);
    }

    // Shading for each state, a solid received line that shows a jump
    // whole, a dashed sent line.
    void graphDrawsStatesAndLines()
    {
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // Seven minutes of one sample a second: 60 connecting, 300 online and 60 released. This
        // gives each shade an area of its own and the lines a long level stretch.
        for (int i = 0; i < 420; ++i) {
            const char state = i < 60 ? 'Y' : i < 360 ? 'G' : 'R';
            FService->Line().Observe(Observation(0, state, "alice", 8), start.addSecs(i));
        }
        // A graph without a window around it. It is given a pointer to the service's history and,
        // being local, goes before the service does.
        korval::TTrafficGraph graph;
        graph.SetHistory(&FService->Line());
        graph.resize(600, 300);
        // grab() paints the widget though it was never shown. The conversion gives opaque 32-bit
        // pixels that can be compared directly with the colour constants.
        const QImage image = graph.grab().toImage().convertToFormat(QImage::Format_RGB32);

        QHash<QRgb, int> pixels;
        int longestColumn = 0; // the most received pixels in a row, downwards
        int widestReceived = 0, widestSent = 0, sentRuns = 0;
        // The first pass goes down the columns. It counts the pixels of each colour and finds the
        // longest unbroken vertical run of the received line, which is the jump.
        for (int x = 0; x < image.width(); ++x) {
            int run = 0;
            for (int y = 0; y < image.height(); ++y) {
                const QRgb c = image.pixel(x, y);
                ++pixels[c];
                run = c == korval::TTrafficGraph::ReceivedRgb ? run + 1 : 0;
                longestColumn = std::max(longestColumn, run);
            }
        }
        // The second pass goes along the rows and measures how far each line runs without a break.
        // The counters start at zero in each row, so a run cannot carry over from the row above.
        for (int y = 0; y < image.height(); ++y) {
            int received = 0, sent = 0, runs = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                received = c == korval::TTrafficGraph::ReceivedRgb ? received + 1 : 0;
                widestReceived = std::max(widestReceived, received);
                // A sent pixel whose left neighbour has another colour begins a dash, so runs is
                // the number of dashes in the row.
                if (c == korval::TTrafficGraph::SentRgb && (x == 0 || image.pixel(x - 1, y) != c))
                    ++runs;
                sent = c == korval::TTrafficGraph::SentRgb ? sent + 1 : 0;
                widestSent = std::max(widestSent, sent);
            }
            // Keeps the row with the most dashes, which is the one the level sent line lies in.
            sentRuns = std::max(sentRuns, runs);
        }
        // An area of shade covers far more than 500 pixels, while a few stray pixels of the same
        // colour would not pass.
        for (QRgb shade : {korval::TTrafficGraph::ConnectingRgb, korval::TTrafficGraph::HatchRgb,
                           korval::TTrafficGraph::OnlineRgb})
            QVERIFY2(pixels.value(shade) > 500, qPrintable(QString::number(shade, 16)));
        // Received 8 on a scale of 8: the jump from nothing spans the plot.
        QVERIFY2(longestColumn > 80, qPrintable(QString::number(longestColumn)));
        QVERIFY2(widestReceived > 200, qPrintable(QString::number(widestReceived)));
        // Sent 4, level for five minutes: dashes, never a solid stretch.
        QVERIFY2(sentRuns > 20, qPrintable(QString::number(sentRuns)));
        QVERIFY2(widestSent < 10, qPrintable(QString::number(widestSent)));
    }

    // Any samples, at any size: the graph draws without failing.
    void graphDrawsAnySamples_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<double>>("rates");
        QTest::addColumn<QByteArray>("states");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("no samples") << QSize(600, 300) << QList<double>{} << QByteArray();
        QTest::newRow("one sample") << QSize(600, 300) << QList<double>{5} << QByteArray("G");
        // The length is given because the states include a zero byte, at which a plain C string
        // would end. The X stands for a state the program has no letter for.
        QTest::newRow("every state") << QSize(600, 300) << QList<double>{0, 0, 3, 4, 0, 0, 0}
                                     << QByteArray("RYGGR\0X", 7);
        // The value after the not-a-number is negative, so the graph also has to cope with a rate
        // below its baseline.
        QTest::newRow("huge, infinite and not a number")
            << QSize(600, 300) << QList<double>{1e30, inf, std::nan(""), -5} << QByteArray("GGGG");
        QTest::newRow("tiny") << QSize(12, 9) << QList<double>{1, 2} << QByteArray("GG");
    }
    // Feeds the samples and paints once. The rates and states are read by the same index, so a row
    // needs as many of one as of the other.
    void graphDrawsAnySamples()
    {
        QFETCH(QSize, size);
        QFETCH(QList<double>, rates);
        QFETCH(QByteArray, states);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The samples alternate between channels 0 and 1, one second apart, so with two or more
        // both channels have something to draw.
        for (qsizetype i = 0; i < rates.size(); ++i)
            FService->Line().Observe(Observation(int(i % 2), states[i], "alice", rates[i]), now.addSecs(i));
        korval::TTrafficGraph graph;
        graph.SetHistory(&FService->Line());
        graph.resize(size);
        // grab() forces the painting, which is the real test; the size is compared to see that an
        // image came back. It is counted in device pixels and so equals the widget's size at a
        // scale factor of 1.
        QCOMPARE(graph.grab().size(), size);
    }
};

int main(int argc, char **argv)
{
    // Local time two hours east of UTC, so the table's times show converted.
    qputenv("TZ", "KVT-2");
    // In a POSIX zone the number is what must be added to local time to get UTC, so -2 lies two
    // hours east. tzset() makes the C library read the variable again, before anything converts a
    // time.
    tzset();
    // Lets the tests run without a display unless the caller chose a platform. It must come before
    // QApplication, which loads the platform plugin when it is constructed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestHistoryForm test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historyform.moc"
