// The refresh of both channels and the rate meters, tick by tick against a
// scripted server: panel colours, cues, tray picture and tip, figures, bars.

#include "ErrorReport.h"
#include "FormFixture.h"
#include "HistoryService.h"
#include "RateRing.h"
#include "RateSampler.h"
#include "PaintCounter.h"
#include "ProgressBar.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

QString ColourName(const QColor &c)
{
    if (c == QColor(192, 192, 192))
        return QStringLiteral("silver");
    if (c == QColor(255, 255, 0))
        return QStringLiteral("yellow");
    if (c == QColor(0, 128, 0))
        return QStringLiteral("green");
    if (c == QColor(255, 0, 0))
        return QStringLiteral("red");
    return c.name();
}

} // namespace

class TestRefresh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void transitions_data();
    void transitions();
    void firstTickPictureComesWithChannelOne();
    void soundOffChangesNothingElse();
    void clockGoesPastADay_data();
    void clockGoesPastADay();
    void badNumberEndsTheTick();
    void failedStatusReconnects();
    void namesShownAsTheyStand_data();
    void namesShownAsTheyStand();
    void countsLeaveTheBarsAlone();
    void stateInWords_data();
    void stateInWords();
    void repliesInPiecesShownWhole_data();
    void repliesInPiecesShownWhole();

    void longUserNameCutShort_data();
    void longUserNameCutShort();

    void rates_data();
    void rates();
    void firstCountGivesNoRate_data();
    void firstCountGivesNoRate();
    void barScalesFromEachEntryOnline();
    void ratesPerChannelAndDirection_data();
    void ratesPerChannelAndDirection();

    void sampler_data();
    void sampler();
    void ring_data();
    void ring();

private:
    QString picture(const FormFixture &f) const;
};

void TestRefresh::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestRefresh::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

QString TestRefresh::picture(const FormFixture &f) const
{
    const int shown = f.Form->Tray().Picture();
    return shown < 0 ? QStringLiteral("start") : QString::number(shown);
}

void TestRefresh::transitions_data()
{
    // Each step: the letters of channel 0 and 1 this tick | panel 0, panel 1
    // after it | cues heard in it | tray picture | tray tip ("alice: T" is
    // alice with her online time).
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("both offline at start") << QStringList{"RR | red red | - | 0 | Offline"};
    QTest::newRow("already online at start")
        << QStringList{"GR | green red | Green | 2 | alice: T", "GG | green green | Green | 2 | alice: T"};
    QTest::newRow("red, yellow, green on channel 0")
        << QStringList{"RR | red red | - | 0 | Offline", "YR | yellow red | Yellow | 1 | ",
                       "YR | yellow red | - | 1 | Connecting to alice", "GR | green red | Green | 2 | alice: T",
                       "GR | green red | - | 2 | alice: T"};
    QTest::newRow("call that never came up") << QStringList{"YR | yellow red | Yellow | 1 | ", "RR | red red | - | 0 | Offline"};
    QTest::newRow("online to offline") << QStringList{"GR | green red | Green | 2 | alice: T", "RR | red red | Red | 0 | Offline"};
    QTest::newRow("red again plays nothing")
        << QStringList{"RR | red red | - | 0 | Offline", "RR | red red | - | 0 | Offline"};
    QTest::newRow("connecting beats online in the picture")
        << QStringList{"GR | green red | Green | 2 | alice: T", "GY | green yellow | Yellow | 1 | alice: T",
                       "GR | green red | - | 1 | alice: T"};
    QTest::newRow("two cues in one tick") << QStringList{"GY | green yellow | Green+Yellow | 1 | alice: T"};
    QTest::newRow("other letters change nothing")
        << QStringList{"RR | red red | - | 0 | Offline", "gX | red red | - | 0 | ", "yr | red red | - | 0 | "};
    QTest::newRow("channel 1 never touches the tip")
        << QStringList{"XR | silver red | - | start | ", "XG | silver green | Green | 2 | ",
                       "XY | silver yellow | Yellow | 1 | "};
}

void TestRefresh::transitions()
{
    QFETCH(QStringList, steps);
    FormFixture f;
    int tick = 0;
    for (const QString &step : steps) {
        ++tick;
        const QStringList part = step.split(QLatin1Char('|'));
        const QString letters = part[0].trimmed();
        for (int ch = 0; ch < 2; ++ch)
            f.Status(ch, FormFixture::StatusReply(ch, letters[ch].toLatin1(), "alice", 100 * tick, 400 * tick, 60 + tick));
        f.Played.clear();
        f.Tick();

        const QByteArray where = "tick " + QByteArray::number(tick) + ": " + step.toUtf8();
        const QStringList panels = part[1].simplified().split(QLatin1Char(' '));
        QVERIFY2(ColourName(f.Child<QFrame>("Panel1")->palette().color(QPalette::Window)) == panels[0], where);
        QVERIFY2(ColourName(f.Child<QFrame>("Panel2")->palette().color(QPalette::Window)) == panels[1], where);
        const QString cues = part[2].trimmed() == QLatin1String("-") ? QString() : part[2].trimmed();
        QVERIFY2(f.Played.join(QLatin1Char('+')) == cues, where + " heard " + f.Played.join('+').toUtf8());
        QVERIFY2(picture(f) == part[3].trimmed(), where + " picture " + picture(f).toUtf8());
        QString hint = part[4].trimmed();
        hint.replace(QStringLiteral("alice: T"), QStringLiteral("alice: ") + QTime(0, 1, tick).toString(QStringLiteral("HH:mm:ss")));
        QVERIFY2(f.Form->TrayIcon->Hint() == hint, where + " tip " + f.Form->TrayIcon->Hint().toUtf8());
        // The plain labels follow every answered refresh.
        QVERIFY2(f.Child<QLabel>("lbSent0")->text() == QString::number(100 * tick), where);
        QVERIFY2(f.Child<QLabel>("lbReceived1")->text() == QString::number(400 * tick), where);
    }
}

void TestRefresh::firstTickPictureComesWithChannelOne()
{
    // Channel 0 compares with channel 1's letter of the tick before, which
    // does not exist yet on the first tick.
    FormFixture f;
    f.Status(0, FormFixture::StatusReply(0, 'R'));
    f.Status(1, FormFixture::StatusReply(1, 'R'));
    f.Refresh(0);
    QCOMPARE(picture(f), QStringLiteral("start"));
    f.Refresh(1);
    QCOMPARE(picture(f), QStringLiteral("0"));
    for (const char *name : {"lbTXcps0", "lbRXcps0", "lbTXcps1", "lbRXcps1"})
        QCOMPARE(f.Child<QLabel>(name)->text(), QStringLiteral("0.00"));
}

void TestRefresh::soundOffChangesNothingElse()
{
    FormFixture f("", false);
    f.Start();
    Settings->Sound = false;
    f.Status(0, FormFixture::StatusReply(0, 'G'));
    f.Status(1, FormFixture::StatusReply(1, 'Y'));
    f.Tick();
    QVERIFY(f.Played.isEmpty());
    QCOMPARE(f.Form->Wave1->WaveName(), QStringLiteral("Yellow.Wav")); // still named
    QCOMPARE(f.Child<QFrame>("Panel1")->palette().color(QPalette::Window), QColor(0, 128, 0));
    QCOMPARE(picture(f), QStringLiteral("1"));
}

void TestRefresh::clockGoesPastADay_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("words"); // the running time in the panel's words

    QTest::newRow("90 s") << 90 << "C" << "00:01:30" << "0:01:30";
    QTest::newRow("just under a day") << 86399 << "C" << "23:59:59" << "23:59:59";
    QTest::newRow("a day") << 86400 << "C" << "24:00:00" << "24:00:00";
    QTest::newRow("30 h") << 30 * 3600 + 600 << "C" << "30:10:00" << "30:10:00";
    QTest::newRow("the most it shows") << 999 * 3600 + 3599 << "C" << "999:59:59" << "999:59:59";
    // Beyond that the clock stops; the panel's words still run on.
    QTest::newRow("past the most") << 1000 * 3600 + 5 << "C" << "999:59:59" << "1000:00:05";
    QTest::newRow("below zero") << -30 << "C" << "00:00:00" << "-0:00:30";
    // A span, not a time of day: no AM or PM, the same in every locale.
    QTest::newRow("US English") << 90 << "en_US" << "00:01:30" << "0:01:30";
    QTest::newRow("German") << 30 * 3600 << "de_DE" << "30:00:00" << "30:00:00";
}

void TestRefresh::clockGoesPastADay()
{
    QFETCH(int, seconds);
    QFETCH(QString, locale);
    QFETCH(QString, shown);
    QFETCH(QString, words);
    QLocale::setDefault(QLocale(locale));
    FormFixture f;
    f.Status(0, FormFixture::StatusReply(0, 'G', "bob", 1, 1, seconds));
    f.Refresh(0);
    auto *clock = f.Child<QLabel>("lbTime0");
    QCOMPARE(clock->text(), shown);
    QCOMPARE(f.Form->TrayIcon->Hint(), QStringLiteral("bob: ") + shown);
    QCOMPARE(f.Child<QFrame>("Panel1")->accessibleDescription(), QStringLiteral("online, bob, ") + words);
}

void TestRefresh::badNumberEndsTheTick()
{
    FormFixture f;
    QStringList reports;
    const auto previous = korval::SetErrorSink([&](const QString &t) { reports << t; });
    f.Status(0, "CHANNELSTATUS 0 alice G 12 TX many RX 5");
    f.Status(1, FormFixture::StatusReply(1, 'G'));
    f.TimerTick(); // as the timer ticks: under the error report
    korval::SetErrorSink(previous);
    // The channel as people count it, what was asked and what came.
    QCOMPARE(reports, QStringList{"Channel 1: bad reply to \"CHANNELSTATUS 0\": "
                                  "\"CHANNELSTATUS 0 alice G 12 TX many RX 5\" ('many' is not a valid integer value)"});
    // The tick ended there: neither channel changed.
    QCOMPARE(f.Child<QLabel>("lbUser0")->text(), QStringLiteral("No User"));
    QCOMPARE(f.Child<QFrame>("Panel2")->palette().color(QPalette::Window), QColor(192, 192, 192));
    // The next tick starts afresh.
    f.Tick();
    QCOMPARE(f.Child<QFrame>("Panel2")->palette().color(QPalette::Window), QColor(0, 128, 0));
}

void TestRefresh::failedStatusReconnects()
{
    FormFixture f;
    f.Status(0, FormFixture::StatusReply(0, 'G', "alice", 10, 20, 5));
    f.Status(1, FormFixture::StatusReply(1, 'R'));
    f.Tick();
    // The server drops the connection at channel 0's request: the window
    // reconnects, and that tick shows nothing made up for channel 0.
    f.Status(0, QByteArray());
    f.Status(1, FormFixture::StatusReply(1, 'Y', "bob"));
    f.Tick();
    QCOMPARE(f.Server->connections(), 2);
    QCOMPARE(f.Child<QLabel>("lbUser0")->text(), QStringLiteral("alice"));
    QCOMPARE(f.Child<QLabel>("lbSent0")->text(), QStringLiteral("10"));
    QCOMPARE(f.Child<QFrame>("Panel1")->palette().color(QPalette::Window), QColor(0, 128, 0));
    QCOMPARE(f.Child<QFrame>("Panel2")->palette().color(QPalette::Window), QColor(255, 255, 0));
    QVERIFY(f.Form->timerRefresh->Enabled());
}

void TestRefresh::namesShownAsTheyStand_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<char>("state");
    QTest::addColumn<QString>("tip"); // with N for the name

    QTest::newRow("markup, online") << QByteArray("<b>Bold</b>") << 'G' << QStringLiteral("N: 00:00:05");
    QTest::newRow("markup, connecting") << QByteArray("<b>Bold</b>") << 'Y' << QStringLiteral("Connecting to N");
    QTest::newRow("ampersand") << QByteArray("Tom&Jerry") << 'G' << QStringLiteral("N: 00:00:05");
    QTest::newRow("entity") << QByteArray("&lt;i&gt;x") << 'G' << QStringLiteral("N: 00:00:05");
}

void TestRefresh::namesShownAsTheyStand()
{
    // A name from the server is text, never markup: the channel labels
    // show it as it stands, and so does the tray tip, which the tray takes
    // as markup.
    QFETCH(QByteArray, name);
    QFETCH(char, state);
    QFETCH(QString, tip);
    const QString shown = QString::fromUtf8(name);
    tip.replace(QLatin1Char('N'), shown);
    FormFixture f;
    // A second connecting tick names the user in the tip.
    for (int tick = 0; tick < 2; ++tick)
        for (int ch = 0; ch < 2; ++ch)
            f.Status(ch, FormFixture::StatusReply(ch, state, name, 10, 20, 5));
    QVERIFY(f.Tick());
    QVERIFY(f.Tick());

    for (const char *label : {"lbUser0", "lbUser1"}) {
        QCOMPARE(f.Child<QLabel>(label)->text(), shown);
        QCOMPARE(f.Child<QLabel>(label)->textFormat(), Qt::PlainText);
    }
    QCOMPARE(f.Form->TrayIcon->Hint(), tip);
    const QString markup = f.Form->TrayIcon->Native()->toolTip();
    QCOMPARE(markup, korval::TTrayIcon::TipMarkup(tip));
    QTextDocument rendered;
    rendered.setHtml(markup);
    QCOMPARE(rendered.toPlainText(), tip);
}

void TestRefresh::longUserNameCutShort_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("cut");

    QTest::newRow("fits") << QByteArray("alice") << false;
    QTest::newRow("too long") << QByteArray("Bartholomew-Maximilian-Featherstonehaugh-of-Wolverhampton") << true;
    // Replies are at most 100 bytes: the longest name one can carry.
    QTest::newRow("too long, no breaks") << QByteArray(60, 'W') << true;
    // Text from the server, never markup: not in the label, not in its tip.
    QTest::newRow("too long, looks like markup")
        << QByteArray("<b>Bold</b>&amp;<i>Italic-and-a-great-deal-more-besides</i>") << true;
}

void TestRefresh::longUserNameCutShort()
{
    // A name longer than its label is cut short with an ellipsis before the
    // "Sent:" caption on its row, and its tip holds the whole name.
    QFETCH(QByteArray, name);
    QFETCH(bool, cut);
    const QString whole = QString::fromUtf8(name);
    FormFixture f;
    for (int ch = 0; ch < 2; ++ch)
        f.Status(ch, FormFixture::StatusReply(ch, 'G', name, 10, 20, 5));
    QVERIFY(f.Tick());
    for (const char *channel : {"0", "1"}) {
        const QString where = QStringLiteral("channel %1").arg(channel);
        auto *user = f.Child<QLabel>(qPrintable(QStringLiteral("lbUser%1").arg(channel)));
        auto *sent = f.Child<QLabel>(qPrintable(QStringLiteral("lbTX%1").arg(channel)));
        const QString shown = user->text();
        QCOMPARE(user->textFormat(), Qt::PlainText);
        QVERIFY2(user->fontMetrics().horizontalAdvance(shown) <= user->contentsRect().width(), qPrintable(where));
        // Clear of the caption, whatever the caption's width.
        QVERIFY2(user->geometry().right() < sent->geometry().left(), qPrintable(where));
        if (!cut) {
            QCOMPARE(shown, whole);
            QCOMPARE(user->toolTip(), QString());
            continue;
        }
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(where + QStringLiteral(": ") + shown));
        QVERIFY2(whole.startsWith(shown.chopped(1)), qPrintable(shown));
        QTextDocument tip;
        tip.setHtml(user->toolTip());
        QCOMPARE(tip.toPlainText(), whole);
        QCOMPARE(user->accessibleName(), whole);
    }
    // A short name after a long one is shown whole, with no tip of its own.
    f.Status(0, FormFixture::StatusReply(0, 'G', "bob", 10, 20, 6));
    QVERIFY(f.Refresh(0));
    QCOMPARE(f.Child<QLabel>("lbUser0")->text(), QStringLiteral("bob"));
    QCOMPARE(f.Child<QLabel>("lbUser0")->toolTip(), QString());
    QCOMPARE(f.Child<QLabel>("lbUser0")->accessibleName(), QString());
}

void TestRefresh::rates_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<QList<int>>("counts"); // received bytes, one online tick each
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");

    // A rate takes two counts: the first alone shows nothing, and gives the
    // bar no scale.
    QTest::newRow("first count") << 1000 << QList<int>{200000} << "C" << "0.00" << 0 << 0;
    QTest::newRow("32000 bytes in a second") << 1000 << QList<int>{0, 32000} << "C" << "25.00" << 2500 << 2500;
    QTest::newRow("German separator") << 1000 << QList<int>{0, 32000} << "de_DE" << "25,00" << 2500 << 2500;
    // Up for hours already: only the growth counts, not all before.
    QTest::newRow("call already up") << 1000 << QList<int>{2000000000, 2000032000} << "C" << "25.00" << 2500
                                     << 2500;
    QTest::newRow("an eighth, rounded away") << 1000 << QList<int>{0, 160} << "C" << "0.13" << 12 << 12;
    QTest::newRow("an eighth, German") << 1000 << QList<int>{0, 160} << "de_DE" << "0,13" << 12 << 12;
    // Until the ring is full, the growth spans the intervals it took.
    QTest::newRow("two intervals") << 1000 << QList<int>{0, 5120, 12800} << "C" << "5.00" << 500 << 500;
    QTest::newRow("from the sixth, four back") << 1000 << QList<int>{0, 5120, 10240, 15360, 20480, 40960} << "C"
                                               << "7.00" << 700 << 700;
    QTest::newRow("lower than before") << 1000 << QList<int>{0, 5120, 5120, 5120, 5120, 5120} << "C" << "0.00" << 0
                                       << 400;
    // More than two million bytes at once, and a long interval from the file.
    QTest::newRow("large growth") << 1000 << QList<int>{0, 3000000} << "C" << "2343.75" << 234375 << 234375;
    QTest::newRow("long interval") << 500000 << QList<int>{0, 640000} << "C" << "1.00" << 100 << 100;
    QTest::newRow("from 100000 up") << 1000 << QList<int>{0, 2147483647} << "C" << "1677722.00" << 167772160
                                    << 167772160;
}

void TestRefresh::rates()
{
    QFETCH(int, interval);
    QFETCH(QList<int>, counts);
    QFETCH(QString, locale);
    QLocale::setDefault(QLocale(locale));
    FormFixture f("", false);
    f.Start();
    Settings->Interval = interval;
    for (int count : counts) {
        f.Status(0, FormFixture::StatusReply(0, 'G', "alice", 0, count, 1));
        f.Refresh(0);
    }
    QTEST(f.Child<QLabel>("lbRXcps0")->text(), "figure");
    auto *bar = f.Child<korval::TProgressBar>("pbRXcps0");
    QTEST(bar->Position(), "position");
    QTEST(bar->Max(), "maximum");
    // A bar never shows more than full or less than empty.
    QVERIFY(bar->value() >= bar->minimum() && bar->value() <= bar->maximum());
    if (bar->Position() <= 0)
        QCOMPARE(bar->value(), bar->minimum());
}

void TestRefresh::firstCountGivesNoRate_data()
{
    // Channel 0's ticks: "G user sent received seconds" gives a status, "drop"
    // has the server close the line at channel 0's request (the window
    // opens it again), "gone" has the server go away and come back. The
    // figures after the last tick: sent, received.
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QStringList>("figures");
    QTest::addColumn<int>("samples"); // the History samples of channel 0 by then

    QTest::newRow("at start-up, a call up for hours")
        << QStringList{"G alice 900000000 1800000000 36000"} << QStringList{"0.00", "0.00"} << 0;
    QTest::newRow("the next count after it")
        << QStringList{"G alice 900000000 1800000000 36000", "G alice 900002560 1800005120 36001"}
        << QStringList{"2.00", "4.00"} << 1;
    QTest::newRow("after a reconnect")
        << QStringList{"G alice 0 0 1", "G alice 2560 5120 2", "drop", "G alice 900000 1800000 900"}
        << QStringList{"0.00", "0.00"} << 1;
    QTest::newRow("after a reconnect, the next count")
        << QStringList{"G alice 0 0 1", "G alice 2560 5120 2", "drop", "G alice 900000 1800000 900",
                       "G alice 901280 1801280 901"}
        << QStringList{"1.00", "1.00"} << 2;
    QTest::newRow("after the server was gone")
        << QStringList{"G alice 0 0 1", "G alice 2560 5120 2", "gone", "G alice 900000 1800000 900"}
        << QStringList{"0.00", "0.00"} << 1;
    QTest::newRow("another user's call")
        << QStringList{"G alice 0 0 1", "G alice 2560 5120 2", "G bob 300000 600000 3"}
        << QStringList{"0.00", "0.00"} << 1;
    QTest::newRow("a new call of the same user")
        << QStringList{"G alice 0 0 1", "G alice 2560 5120 600", "G alice 600000 600000 2"}
        << QStringList{"0.00", "0.00"} << 1;
    QTest::newRow("a call after offline")
        << QStringList{"G alice 0 0 1", "G alice 2560 5120 2", "R alice 0 0 0", "G alice 500000 500000 3"}
        << QStringList{"0.00", "0.00"} << 1;
    QTest::newRow("a count that went back")
        << QStringList{"G alice 1000 1000 1", "G alice 3560 6120 2", "G alice 3560 6000 3"}
        << QStringList{"0.00", "0.00"} << 1;
    QTest::newRow("after it went back, the next count")
        << QStringList{"G alice 1000 1000 1", "G alice 3560 6120 2", "G alice 3560 6000 3", "G alice 4840 8560 4"}
        << QStringList{"1.00", "2.00"} << 2;
}

void TestRefresh::firstCountGivesNoRate()
{
    // The first count of a call gives no rate: not the figure, not the bar
    // or its scale, not the History's samples (whose graph scales by them);
    // the next count gives the growth over one interval.
    QFETCH(QStringList, ticks);
    QFETCH(QStringList, figures);
    QFETCH(int, samples);
    FormFixture f;
    double highest = 0; // the highest rate shown for channel 0 while online
    for (const QString &tick : ticks) {
        if (tick == QLatin1String("drop")) {
            f.Status(0, QByteArray());
            QVERIFY(f.Tick());
            continue;
        }
        if (tick == QLatin1String("gone")) {
            f.StopServer();
            QVERIFY(f.Tick());
            f.StartServer();
            QVERIFY(Finish(f.Form->ConnectToServer()).value_or(false));
            continue;
        }
        const QStringList w = tick.split(QLatin1Char(' '));
        f.Status(0, FormFixture::StatusReply(0, w[0][0].toLatin1(), w[1].toUtf8(), w[2].toLongLong(),
                                             w[3].toLongLong(), w[4].toLongLong()));
        QVERIFY(f.Tick());
        if (w[0] == QLatin1String("G"))
            highest = std::max({highest, f.Child<QLabel>("lbTXcps0")->text().toDouble(),
                                f.Child<QLabel>("lbRXcps0")->text().toDouble()});
    }
    QCOMPARE((QStringList{f.Child<QLabel>("lbTXcps0")->text(), f.Child<QLabel>("lbRXcps0")->text()}), figures);
    // A bar shows what its figure says, on a scale no first count has set.
    for (const char *name : {"pbTXcps0", "pbRXcps0"}) {
        auto *bar = f.Child<korval::TProgressBar>(name);
        QVERIFY(bar->Max() <= std::lround(highest * 100));
        if (figures == QStringList{"0.00", "0.00"}) {
            QCOMPARE(bar->Position(), 0);
            QCOMPARE(bar->Max(), 0);
        }
    }
    // Online samples only where a rate was shown, none higher than shown.
    const std::deque<korval::TTrafficSample> &history = f.Form->History().Line().Samples(0);
    int online = 0;
    for (const korval::TTrafficSample &sample : history) {
        if (!sample.State.IsOnline())
            continue;
        ++online;
        QVERIFY2(sample.Received <= highest && sample.Sent <= highest, qPrintable(QString::number(sample.Received)));
    }
    QCOMPARE(online, samples);
}

void TestRefresh::barScalesFromEachEntryOnline()
{
    FormFixture f;
    auto *bar = f.Child<korval::TProgressBar>("pbTXcps1");
    f.Status(1, FormFixture::StatusReply(1, 'G', "bob", 0));
    f.Refresh(1);
    QCOMPARE(bar->Max(), 0);
    f.Status(1, FormFixture::StatusReply(1, 'G', "bob", 16000));
    f.Refresh(1);
    QCOMPARE(bar->Max(), 1250);
    QCOMPARE(bar->value(), bar->maximum()); // the first rate fills the bar
    f.Status(1, FormFixture::StatusReply(1, 'R', "bob", 16000));
    f.Refresh(1);
    QCOMPARE(bar->Max(), 1250); // offline leaves the scale alone
    QCOMPARE(bar->Position(), 0);
    QCOMPARE(f.Child<QLabel>("lbTXcps1")->text(), QStringLiteral("0.00"));
    f.Status(1, FormFixture::StatusReply(1, 'G', "bob", 0));
    f.Refresh(1);
    QCOMPARE(bar->Max(), 0);
    f.Status(1, FormFixture::StatusReply(1, 'G', "bob", 800));
    f.Refresh(1);
    // A new call scales from its own first rate (62.5, to the even 62).
    QCOMPARE(bar->Max(), 62);
    QCOMPARE(bar->Position(), 62);
}

void TestRefresh::ratesPerChannelAndDirection_data()
{
    // Counts per tick, in the order channel 0 sent, channel 0 received,
    // channel 1 sent, channel 1 received: each figure and bar its own, so
    // a figure shown for the wrong channel or direction shows.
    QTest::addColumn<QList<QList<int>>>("ticks");
    QTest::addColumn<QStringList>("figures"); // lbTXcps0, lbRXcps0, lbTXcps1, lbRXcps1
    QTest::addColumn<QList<int>>("positions"); // the bars in the same order
    QTest::addColumn<QList<int>>("maximums");

    // The first tick gives the counts the rates grow from.
    QTest::newRow("one interval") << QList<QList<int>>{{0, 0, 0, 0}, {1280, 2560, 3840, 5120}}
                                  << QStringList{"1.00", "2.00", "3.00", "4.00"} << QList<int>{100, 200, 300, 400}
                                  << QList<int>{100, 200, 300, 400};
    // The third figures are lower: each bar keeps its own scale.
    QTest::newRow("two intervals")
        << QList<QList<int>>{{0, 0, 0, 0}, {2560, 5120, 7680, 10240}, {3840, 7680, 12800, 17920}}
        << QStringList{"1.50", "3.00", "5.00", "7.00"} << QList<int>{150, 300, 500, 700}
        << QList<int>{200, 400, 600, 800};
    QTest::newRow("one channel idle") << QList<QList<int>>{{0, 0, 0, 0}, {0, 0, 640, 12800}}
                                      << QStringList{"0.00", "0.00", "0.50", "10.00"} << QList<int>{0, 0, 50, 1000}
                                      << QList<int>{0, 0, 50, 1000};
}

void TestRefresh::ratesPerChannelAndDirection()
{
    QFETCH(QList<QList<int>>, ticks);
    FormFixture f;
    for (const QList<int> &counts : ticks) {
        f.Status(0, FormFixture::StatusReply(0, 'G', "alice", counts[0], counts[1], 1));
        f.Status(1, FormFixture::StatusReply(1, 'G', "bob", counts[2], counts[3], 1));
        QVERIFY(f.Tick());
    }
    const QList<int> &last = ticks.last();
    QStringList figures, counts;
    QList<int> positions, maximums;
    for (const char *name : {"0", "1"}) {
        for (const char *direction : {"TX", "RX"}) {
            figures << f.Child<QLabel>(qPrintable(QStringLiteral("lb%1cps%2").arg(direction, name)))->text();
            const auto *bar = f.Child<korval::TProgressBar>(qPrintable(QStringLiteral("pb%1cps%2").arg(direction, name)));
            positions << bar->Position();
            maximums << bar->Max();
        }
        counts << f.Child<QLabel>(qPrintable(QStringLiteral("lbSent%1").arg(name)))->text()
               << f.Child<QLabel>(qPrintable(QStringLiteral("lbReceived%1").arg(name)))->text();
    }
    QTEST(figures, "figures");
    QTEST(positions, "positions");
    QTEST(maximums, "maximums");
    // The plain counts beside them, in the same order.
    QCOMPARE(counts, (QStringList{QString::number(last[0]), QString::number(last[1]), QString::number(last[2]),
                                  QString::number(last[3])}));
}

void TestRefresh::sampler_data()
{
    // Each count: "user seconds received sent", "restart" or "interval ms"; what the
    // sampler gave for each ("-" for no rate, else received/sent).
    QTest::addColumn<QStringList>("counts");
    QTest::addColumn<QStringList>("rates");

    QTest::newRow("two counts") << QStringList{"a 10 5000000 1000", "a 11 5001280 3560"} << QStringList{"-", "1/2"};
    QTest::newRow("the span grows to four intervals, then moves")
        << QStringList{"a 1 0 0", "a 2 1280 0", "a 3 5120 0", "a 4 5120 0", "a 5 5120 0", "a 6 5120 0", "a 7 5120 0"}
        << QStringList{"-", "1/0", "2/0", "1.33/0", "1/0", "0.75/0", "0/0"};
    QTest::newRow("another user") << QStringList{"a 1 0 0", "a 2 1280 0", "b 3 2560 0", "b 4 3840 0"}
                                  << QStringList{"-", "1/0", "-", "1/0"};
    QTest::newRow("online time went back") << QStringList{"a 100 0 0", "a 101 1280 0", "a 1 2560 0", "a 2 3840 0"}
                                           << QStringList{"-", "1/0", "-", "1/0"};
    QTest::newRow("the same second twice") << QStringList{"a 100 0 0", "a 100 1280 0"} << QStringList{"-", "1/0"};
    QTest::newRow("received went back") << QStringList{"a 1 5000 0", "a 2 4999 1280", "a 3 6279 2560"}
                                        << QStringList{"-", "-", "1/1"};
    QTest::newRow("sent went back") << QStringList{"a 1 0 5000", "a 2 1280 4999", "a 3 2560 6279"}
                                    << QStringList{"-", "-", "1/1"};
    QTest::newRow("past the top of the counter")
        << QStringList{"a 1 2147483000 0", "a 2 -2147483000 0", "a 3 -2147481720 0"} << QStringList{"-", "-", "1/0"};
    QTest::newRow("restart") << QStringList{"a 1 0 0", "a 2 1280 0", "restart", "a 3 2560 0", "a 4 3840 0"}
                             << QStringList{"-", "1/0", "-", "1/0"};
    // A hand-edited file can hold any interval.
    QTest::newRow("interval 0") << QStringList{"interval 0", "a 1 0 0", "a 2 1280 0", "interval 1000", "a 3 2560 0"}
                                << QStringList{"-", "-", "1/0"};
    QTest::newRow("negative interval") << QStringList{"interval -1000", "a 1 0 0", "a 2 1280 0"}
                                       << QStringList{"-", "-"};
}

void TestRefresh::sampler()
{
    QFETCH(QStringList, counts);
    TRateSampler sampler;
    QStringList rates;
    std::int32_t interval = 1000;
    for (const QString &count : counts) {
        if (count == QLatin1String("restart")) {
            sampler.Restart();
            continue;
        }
        const QStringList w = count.split(QLatin1Char(' '));
        if (w[0] == QLatin1String("interval")) {
            interval = w[1].toInt();
            continue;
        }
        TChannelStatus status;
        status.State = korval::TChannelState::Online();
        status.User = w[0].toUtf8();
        status.OnlineTime = w[1].toDouble() / 86400;
        status.BytesReceived = w[2].toInt();
        status.BytesSent = w[3].toInt();
        const TRateSampler::TRates r = sampler.Take(status, interval);
        rates << (r.Known ? QStringLiteral("%1/%2").arg(r.Received, 0, 'g', 3).arg(r.Sent, 0, 'g', 3)
                          : QStringLiteral("-"));
        // The rings' newest count is always the last one taken.
        QCOMPARE(sampler.ReceivedRing().Newest(), status.BytesReceived);
        QCOMPARE(sampler.SentRing().Newest(), status.BytesSent);
    }
    QTEST(rates, "rates");
}

void TestRefresh::ring_data()
{
    QTest::addColumn<int>("start"); // what the ring is reset to
    QTest::addColumn<QList<int>>("adds");
    QTest::addColumn<int>("oldest");
    QTest::addColumn<int>("newest");
    QTest::addColumn<int>("cursor");

    QTest::newRow("fresh") << 0 << QList<int>{} << 0 << 0 << 1;
    QTest::newRow("three adds, still 0") << 0 << QList<int>{1, 2, 3} << 0 << 3 << 4;
    QTest::newRow("at cursor 5 reads slot 1") << 0 << QList<int>{11, 12, 13, 14} << 11 << 14 << 5;
    QTest::newRow("fifth add wraps the cursor") << 0 << QList<int>{11, 12, 13, 14, 15} << 12 << 15 << 1;
    QTest::newRow("four back, not five") << 0 << QList<int>{11, 12, 13, 14, 15, 16} << 13 << 16 << 2;
    QTest::newRow("reset to a count") << 7 << QList<int>{} << 7 << 7 << 1;
    QTest::newRow("reset to a count, three adds") << 7 << QList<int>{1, 2, 3} << 7 << 3 << 4;
}

void TestRefresh::ring()
{
    QFETCH(int, start);
    QFETCH(QList<int>, adds);
    TRateRing ring;
    ring.Add(99);
    ring.Reset(start); // a reset ring has forgotten everything
    QList<int> oldest;
    for (int value : adds) {
        oldest << ring.Oldest();
        ring.Add(value);
    }
    QTEST(ring.Oldest(), "oldest");
    QTEST(ring.Newest(), "newest");
    QTEST(ring.Cursor(), "cursor");
    // Oldest reads the value of the fourth Add back: the value reset to four
    // times after a reset, then the first value.
    for (int i = 0; i < oldest.size(); ++i)
        QCOMPARE(oldest[i], i < 4 ? start : adds[i - 4]);
}

void TestRefresh::countsLeaveTheBarsAlone()
{
    // Offline ticks change only the byte counts, whose labels touch the rate
    // bars by one pixel: the bars are not repainted for them every tick.
    FormFixture f;
    f.Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Form.get()));
    QTest::qWait(100);
    PaintCounter bar(f.Child<QWidget>("pbTXcps0"));
    PaintCounter label(f.Child<QWidget>("lbSent0"));
    for (int tick = 1; tick <= 5; ++tick) {
        for (int ch = 0; ch < 2; ++ch)
            f.Status(ch, FormFixture::StatusReply(ch, 'R', "alice", 100 * tick, 400 * tick, 60));
        QVERIFY(f.Tick());
        QTRY_COMPARE(label.Count, tick);
    }
    QVERIFY2(bar.Count <= 1, qPrintable(QString::number(bar.Count)));
}

void TestRefresh::stateInWords_data()
{
    // The letters of channel 0 and 1 this tick ("--" for a server that has
    // gone), and what each panel then says in words. The panels' colours
    // alone must never be the only way to tell.
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QString>("channel1");
    QTest::addColumn<QString>("channel2");
    // The tray icon's name: the state without the running time.
    QTest::addColumn<QString>("tray");

    QTest::newRow("before any status") << QStringList{} << "no server" << "no server"
                                       << "Channel 1: no server; Channel 2: no server";
    QTest::newRow("online and offline") << QStringList{"GR"} << "online, alice, 0:01:31" << "offline"
                                        << "Channel 1: online, alice; Channel 2: offline";
    QTest::newRow("connecting") << QStringList{"RR", "YY"} << "connecting to alice" << "connecting to alice"
                                << "Channel 1: connecting to alice; Channel 2: connecting to alice";
    QTest::newRow("other letters leave the words") << QStringList{"GR", "xz"} << "online, alice, 0:01:31" << "offline"
                                                   << "Channel 1: online, alice; Channel 2: offline";
    QTest::newRow("server gone") << QStringList{"GR", "--"} << "no server" << "no server"
                                 << "Channel 1: no server; Channel 2: no server";
}

void TestRefresh::stateInWords()
{
    QFETCH(QStringList, ticks);
    QFETCH(QString, channel1);
    QFETCH(QString, channel2);
    QFETCH(QString, tray);
    FormFixture f;
    for (const QString &letters : ticks) {
        if (letters == QLatin1String("--")) {
            // The server goes away for good: the tick's reconnect fails.
            f.Status(0, QByteArray());
            f.Server.reset();
        } else {
            for (int ch = 0; ch < 2; ++ch)
                f.Status(ch, FormFixture::StatusReply(ch, letters[ch].toLatin1(), "alice", 10, 20, 91));
        }
        QVERIFY(f.Tick());
    }
    int channel = 0;
    for (const QString &words : {channel1, channel2}) {
        auto *panel = f.Child<QFrame>(channel == 0 ? "Panel1" : "Panel2");
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(panel);
        QVERIFY(a11y);
        QCOMPARE(a11y->text(QAccessible::Name), QStringLiteral("Channel %1").arg(channel + 1));
        QCOMPARE(a11y->text(QAccessible::Description), words);
        // The tooltip says the same, and never as markup of the user's name.
        QTextDocument tip;
        tip.setHtml(panel->toolTip());
        QCOMPARE(tip.toPlainText(), words);
        ++channel;
    }
    QCOMPARE(f.Form->TrayIcon->AccessibleName(), tray);
}

void TestRefresh::repliesInPiecesShownWhole_data()
{
    QTest::addColumn<qsizetype>("cut");    // where each status reply is cut; from its end when negative
    QTest::addColumn<qsizetype>("userCut"); // where the user replies are cut; 0: whole
    QTest::addColumn<int>("fromTick");     // the first tick that must show the status whole
    // "CHANNELSTATUS 0 bob G 512 TX 640 RX 5400": pieces that cannot be a
    // reply by themselves are waited for from the first tick on.
    for (const qsizetype cut : {5, 16, 26, 35})
        QTest::addRow("cut at %lld", qlonglong(cut)) << cut << qsizetype(0) << 1;
    // A first piece that reads as a whole reply ("... RX 540"): once the
    // server has been seen to cut a reply, the window waits for quiet.
    QTest::newRow("before the last byte, user replies cut too") << qsizetype(-1) << qsizetype(2) << 1;
    // Seen for the first time, such a piece cannot be told from a reply: the
    // next tick notices, and from then on every reply is read whole.
    QTest::newRow("before the last byte") << qsizetype(-1) << qsizetype(0) << 3;
}

void TestRefresh::repliesInPiecesShownWhole()
{
    QFETCH(qsizetype, cut);
    QFETCH(qsizetype, userCut);
    QFETCH(int, fromTick);
    FormFixture f({}, false);
    auto next = std::make_shared<int>(0);
    const auto inPieces = [](const QByteArray &reply, qsizetype at) {
        return at == 0 ? ScriptedServer::reply(reply)
                       : ScriptedServer::pieces(reply, {at < 0 ? reply.size() + at : at});
    };
    f.Server->setHandler([=](const QByteArray &command) {
        const QByteArrayList users{"alice", "bob"};
        if (command == "FIRSTUSER" || command == "NEXTUSER") {
            *next = command == "FIRSTUSER" ? 0 : *next + 1;
            return inPieces(*next < users.size() ? "USER " + users[*next] : "END", userCut);
        }
        const int channel = command.endsWith('1') ? 1 : 0;
        return inPieces(FormFixture::StatusReply(channel, channel == 0 ? 'G' : 'R', channel == 0 ? "bob" : "-",
                                                 512, 640, channel == 0 ? 5400 : 0),
                        cut);
    });
    f.Start();
    QCOMPARE(f.List()->count(), 2);
    for (int tick = 1; tick <= 4; ++tick) {
        QVERIFY(f.Tick());
        if (tick < fromTick)
            continue;
        const QString where = QStringLiteral("tick %1").arg(tick);
        QVERIFY2(f.Child<QLabel>("lbTime0")->text() == QStringLiteral("01:30:00"), qPrintable(where));
        QVERIFY2(f.Child<QLabel>("lbReceived0")->text() == QStringLiteral("640"), qPrintable(where));
        QVERIFY2(f.Child<QLabel>("lbUser1")->text() == QStringLiteral("-"), qPrintable(where));
    }
    QCOMPARE(f.List()->count(), 2);
}

QTEST_MAIN(TestRefresh)
#include "tst_refresh.moc"
