// What the window's history makes of the statuses it is fed: where calls
// begin and end and how, the signals that say so, and traffic samples that
// stay within their span however long the program runs.

#include "LineHistory.h"
#include "LineSteps.h"

#include <QSignalSpy>
#include <QTest>

using korval::TCall;
using korval::TCallEnd;
using korval::TLineHistory;

using namespace linesteps;

namespace {

// A value outside the three falls past the switch and gives an empty text. Without a default
// label, a compiler that checks enum switches can point here when TCallEnd gains a value.
QString Words(TCallEnd how)
{
    switch (how) {
    case TCallEnd::HungUpHere:
        return QStringLiteral("hung up here");
    case TCallEnd::EndedByServer:
        return QStringLiteral("ended by server");
    case TCallEnd::ServerLost:
        return QStringLiteral("server lost");
    }
    return {};
}

// "ended 1 alice 0..60 ended by server sent 5", times in seconds from Epoch.
QString Describe(const TCall &call)
{
    // Channels count from 0 in the code and from 1 in the text. secsTo drops fractions of a
    // second, so an end at 12.9 s reads 12. Each arg fills the lowest marker still left, so a user
    // name in the rows must not hold a text such as %1.
    return QStringLiteral("ended %1 %2 %3..%4 %5 sent %6")
        .arg(call.Channel + 1)
        .arg(QString::fromLatin1(call.User))
        .arg(Epoch.secsTo(call.Start))
        .arg(Epoch.secsTo(call.End))
        .arg(Words(call.Ended))
        .arg(call.Sent);
}

} // namespace

// Each test, and each data row, makes its own TLineHistory, so no call or sample carries over.
// Most tests write a run as a list of steps, pass it to Run and compare what came out as plain
// text; the two that need full control over an observation call Observe directly.
class TestLineHistory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot ending in _data with the slot of the same name and calls that one once
    // for each row. The two names must be changed together.
    void callBoundaries_data();
    void callBoundaries();
    void callsFoundUpAreNoNews_data();
    void callsFoundUpAreNoNews();
    void samplesFollowTheStatuses();
    void noSampleWithoutARate();
    void samplesStayWithinTheirSpan_data();
    void samplesStayWithinTheirSpan();
    void clockSetBackKeepsSamplesInOrder();
    void callsKeptNewestFirstUpToTheLimit();
};

void TestLineHistory::callBoundaries_data()
{
    // The column names and types must match the QFETCH lines in callBoundaries; Qt Test checks
    // them only at run time.
    QTest::addColumn<QList<TStep>>("steps");
    QTest::addColumn<QStringList>("events");

    // The call starts with the online status at 20, not with the connecting one at 10. The count
    // of 500 comes from the last online status, as the offline one that ends the call carries
    // none.
    QTest::newRow("online, then offline")
        << QList<TStep>{Status(0, 0, 'R', "alice"), Status(10, 0, 'Y', "alice"), Status(20, 0, 'G', "alice"),
                        Status(21, 0, 'G', "alice", 1, 500), Status(22, 0, 'R', "alice")}
        << QStringList{"started 1 alice", "ended 1 alice 20..22 ended by server sent 500"};
    // Connecting alone opens no call, so there is nothing to end when the channel goes offline.
    QTest::newRow("connecting that never came up") << QList<TStep>{Status(0, 0, 'Y', "alice"), Status(5, 0, 'R', "alice")}
                                                   << QStringList{};
    // Connecting ends a call that is up just as offline does, though the user is the same: online
    // at 0, connecting at 5, ended at 5.
    QTest::newRow("connecting again ends the call")
        << QList<TStep>{Status(0, 1, 'G', "bob"), Status(5, 1, 'Y', "bob")}
        << QStringList{"started 2 bob", "ended 2 bob 0..5 ended by server sent 0"};
    // Losing the server only puts the call in doubt; the end of the program settles it. The end is
    // then the last status that showed the call, 30, and neither the loss at 95 nor the program's
    // end at 100.
    QTest::newRow("server lost, program ends: lost when last seen")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(30, 0, 'G', "alice", 30, 7), Lost(95), Ending(100)}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 0..30 server lost sent 7"};
    // A hang-up marks the call but does not end it. The status at 1 still shows it up and its
    // count of 3 is taken; the offline status at 2 ends it, and the mark decides how.
    QTest::newRow("hung up here")
        << QList<TStep>{Status(0, 0, 'G', "alice"), HangUp("alice"), Status(1, 0, 'G', "alice", 1, 3),
                        Status(2, 0, 'R', "")}
        << QStringList{"started 1 alice", "ended 1 alice 0..2 hung up here sent 3"};
    // The name matches here, so it is the order that counts: a hang-up marks a call already up and
    // is not kept for one that comes later.
    QTest::newRow("hang-up before the call counts not")
        << QList<TStep>{HangUp("alice"), Status(0, 0, 'Y', "alice"), Status(1, 0, 'G', "alice"),
                        Status(2, 0, 'R', "alice")}
        << QStringList{"started 1 alice", "ended 1 alice 1..2 ended by server sent 0"};
    QTest::newRow("hang-up of another user counts not")
        << QList<TStep>{Status(0, 0, 'G', "alice"), HangUp("bob"), Status(2, 0, 'R', "alice")}
        << QStringList{"started 1 alice", "ended 1 alice 0..2 ended by server sent 0"};
    // A marked call does not wait in doubt: the loss ends it at once, with no word of lost
    // contact. Its end is when it was last seen, 0, not the loss at 3.
    QTest::newRow("hang-up, then server lost")
        << QList<TStep>{Status(0, 0, 'G', "alice"), HangUp("alice"), Lost(3)}
        << QStringList{"started 1 alice", "ended 1 alice 0..0 hung up here sent 0"};
    // The start is the status time less the online time: 7200 - 3600 = 3600.
    QTest::newRow("already up at start: start back-dated")
        << QList<TStep>{Status(7200, 0, 'G', "alice", 3600, 9), Status(7260, 0, 'R', "alice")}
        << QStringList{"started 1 alice", "ended 1 alice 3600..7260 ended by server sent 9"};
    // 10.7 - 3 = 7.7 is kept as 7, and the end at 12.9 reads as 12.
    QTest::newRow("start in whole seconds")
        << QList<TStep>{Status(10.7, 0, 'G', "alice", 3), Status(12.9, 0, 'R', "alice")}
        << QStringList{"started 1 alice", "ended 1 alice 7..12 ended by server sent 0"};
    // A new name on a channel that stays online means one call ended and another began, told in
    // that order. Bob's start is 10 - 2 = 8, so it may lie before the end of alice's call at 10.
    QTest::newRow("another user while online")
        << QList<TStep>{Status(0, 0, 'G', "alice", 0, 4), Status(10, 0, 'G', "bob", 2), Status(20, 0, 'R', "bob")}
        << QStringList{"started 1 alice", "ended 1 alice 0..10 ended by server sent 4", "started 1 bob",
                       "ended 1 bob 8..20 ended by server sent 0"};
    // The mark belongs to alice's call: it is still there when bob's status ends that call, and
    // does not pass to his.
    QTest::newRow("another user after a hang-up here")
        << QList<TStep>{Status(0, 0, 'G', "alice"), HangUp("alice"), Status(10, 0, 'G', "bob")}
        << QStringList{"started 1 alice", "ended 1 alice 0..10 hung up here sent 0", "started 1 bob"};
    // A failed status and a reconnect bring no status for those ticks.
    QTest::newRow("reconnect mid-call: the same call")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(1, 0, 'G', "alice", 1, 1),
                        Status(40, 0, 'G', "alice", 40, 2), Status(41, 0, 'R', "alice")}
        << QStringList{"started 1 alice", "ended 1 alice 0..41 ended by server sent 2"};
    // Only R, Y and G, in capitals, move a call. Neither the other name at 1 nor the empty ones
    // end alice's call, which is still up when the steps run out.
    QTest::newRow("other letters change no call")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(1, 0, 'X', "bob"), Status(2, 0, 'g', ""),
                        Status(3, 0, 0, ""), Status(4, 0, 'X', "")}
        << QStringList{"started 1 alice"};
    QTest::newRow("channels apart")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(0, 1, 'G', "bob"), Status(5, 1, 'R', "bob"),
                        Status(6, 0, 'R', "alice")}
        << QStringList{"started 1 alice", "started 2 bob", "ended 2 bob 0..5 ended by server sent 0",
                       "ended 1 alice 0..6 ended by server sent 0"};
    // A hang-up names a user, not a channel, so it marks both calls. With no call left in doubt,
    // the loss tells no lost contact.
    QTest::newRow("one user on both channels, hung up here")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(0, 1, 'G', "alice"), HangUp("alice"), Lost(3)}
        << QStringList{"started 1 alice", "started 2 alice", "ended 1 alice 0..0 hung up here sent 0",
                       "ended 2 alice 0..0 hung up here sent 0"};
    // One signal stands for the loss, whatever the number of calls up, and the second Lost finds
    // them in doubt already. The ends wait for the end of the program and come in channel order.
    QTest::newRow("both channels lost, told once a loss")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(0, 1, 'G', "bob"), Lost(3), Lost(4), Ending(5)}
        << QStringList{"started 1 alice", "started 2 bob", "contact lost", "ended 1 alice 0..0 server lost sent 0",
                       "ended 2 bob 0..0 server lost sent 0"};
    QTest::newRow("server lost with no call up") << QList<TStep>{Status(0, 0, 'R', ""), Lost(5), Ending(6)}
                                                 << QStringList{};
    // Seen again after the server went away: the online time decides.
    QTest::newRow("seen again, online time going on: the same call")
        << QList<TStep>{Status(0, 0, 'G', "alice", 0, 5), Status(30, 0, 'G', "alice", 30, 7), Lost(35), Lost(50),
                        Status(90, 0, 'G', "alice", 90, 20), Status(100, 0, 'R', "alice")}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 0..100 ended by server sent 20"};
    // The call's start is 7, kept in whole seconds.
    QTest::newRow("seen again, start 5 s off: the same call")
        << QList<TStep>{Status(10.7, 0, 'G', "alice", 3), Lost(20), Status(90, 0, 'G', "alice", 78),
                        Status(91, 0, 'R', "")}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 7..91 ended by server sent 0"};
    // The online time puts the start at 90 - 77 = 13, which is 6 s from the 7 kept; the row above
    // has 90 - 78 = 12, just 5 s off. These two rows pin the tolerance from both sides. The old
    // call ends when last seen, 10.7, shown as 10.
    QTest::newRow("seen again, start 6 s off: a new call")
        << QList<TStep>{Status(10.7, 0, 'G', "alice", 3), Lost(20), Status(90, 0, 'G', "alice", 77, 4)}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 7..10 server lost sent 0", "started 1 alice"};
    // 60 - 20 = 40 is far from the old start at 0, so the same name does not make it the same
    // call. The old one is closed as of 30 before the new one starts.
    QTest::newRow("seen again, online time restarted: a new call")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(30, 0, 'G', "alice", 30, 7), Lost(40),
                        Status(60, 0, 'G', "alice", 20, 1), Status(70, 0, 'R', "")}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 0..30 server lost sent 7", "started 1 alice",
                       "ended 1 alice 40..70 ended by server sent 1"};
    // Bob's start comes out as 60 - 60 = 0, the same as alice's, so only the name tells the calls
    // apart.
    QTest::newRow("seen again, another user")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(30, 0, 'G', "alice", 30, 7), Lost(40),
                        Status(60, 0, 'G', "bob", 60)}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 0..30 server lost sent 7", "started 1 bob"};
    // Nobody saw when the call ended, so its end is 30, when last seen, and not the offline status
    // at 60. That status settles the doubt, which leaves nothing for the program's end to close.
    QTest::newRow("seen again, offline")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(30, 0, 'G', "alice", 30, 7), Lost(40),
                        Status(60, 0, 'R', "alice"), Ending(70)}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 0..30 server lost sent 7"};
    // Connecting settles the doubt as offline does: the old call ends at 30, and the online status
    // at 65 starts another though the user is the same.
    QTest::newRow("seen again, connecting")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(30, 0, 'G', "alice", 30, 7), Lost(40),
                        Status(60, 0, 'Y', "alice"), Status(65, 0, 'G', "alice")}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 0..30 server lost sent 7", "started 1 alice"};
    // The X at 50 neither ends nor confirms the call. The online status at 60 does: 60 - 60 = 0 is
    // the old start.
    QTest::newRow("other letters leave the call in doubt")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Lost(40), Status(50, 0, 'X', ""), Status(60, 0, 'G', "alice", 60),
                        Status(61, 0, 'R', "")}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 0..61 ended by server sent 0"};
    // The status at 50 confirms the call, so the loss at 60 is news again. The one at 61 finds it
    // in doubt already and tells nothing.
    QTest::newRow("each loss told")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Lost(40), Status(50, 0, 'G', "alice", 50), Lost(60), Lost(61),
                        Ending(70)}
        << QStringList{"started 1 alice", "contact lost", "contact lost", "ended 1 alice 0..50 server lost sent 0"};
    // Doubt is kept for each channel. Alice's return settles hers alone; bob's call stays open
    // until the program ends and then closes as of 0.
    QTest::newRow("one channel seen again, the other in doubt to the end")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(0, 1, 'G', "bob"), Lost(10), Status(20, 0, 'G', "alice", 20),
                        Status(21, 0, 'R', ""), Ending(30)}
        << QStringList{"started 1 alice", "started 2 bob", "contact lost", "ended 1 alice 0..21 ended by server sent 0",
                       "ended 2 bob 0..0 server lost sent 0"};
    // A call in doubt can still be marked. Its end is then the offline status at 20, where an
    // unmarked one would end when last seen, at 0.
    QTest::newRow("in doubt, then hung up here")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Lost(10), HangUp("alice"), Status(20, 0, 'R', "")}
        << QStringList{"started 1 alice", "contact lost", "ended 1 alice 0..20 hung up here sent 0"};
    // The end of the program closes calls marked or in doubt. Bob's is neither: it goes on without
    // the program, so no end is made up for it.
    QTest::newRow("program ends after its hang-up")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Status(0, 1, 'G', "bob"), HangUp("alice"), Ending(4)}
        << QStringList{"started 1 alice", "started 2 bob", "ended 1 alice 0..4 hung up here sent 0"};
    // What comes after the program's end changes nothing: the offline status at 5 does not close
    // the call.
    QTest::newRow("program ends, the call goes on")
        << QList<TStep>{Status(0, 0, 'G', "alice"), Ending(4), Status(5, 0, 'R', "alice")}
        << QStringList{"started 1 alice"};
    // There are two channels, 0 and 1; a status for any other is dropped, on either side of the
    // range.
    QTest::newRow("channel out of range") << QList<TStep>{Status(0, 2, 'G', "alice"), Status(0, -1, 'G', "alice")}
                                          << QStringList{};
    // An online time below zero counts as zero. Taken as it is, it would put the start at 100 + 50
    // = 150, after the end at 101.
    QTest::newRow("online time below zero")
        << QList<TStep>{Status(100, 0, 'G', "alice", -50), Status(101, 0, 'R', "alice")}
        << QStringList{"started 1 alice", "ended 1 alice 100..101 ended by server sent 0"};
}

// Checks a row twice: the signals in the order they came, then the table left behind, which must
// hold the same ended calls.
void TestLineHistory::callBoundaries()
{
    QFETCH(QList<TStep>, steps);
    QFETCH(QStringList, events);

    TLineHistory history;
    QStringList seen;
    // CallStarted also says whether the call was seen coming up. A slot may take fewer arguments
    // than its signal, so this one leaves that to callsFoundUpAreNoNews.
    connect(&history, &TLineHistory::CallStarted, this, [&](int channel, const QByteArray &user) {
        seen << QStringLiteral("started %1 %2").arg(channel + 1).arg(QString::fromLatin1(user));
    });
    // A QVERIFY that fails in here returns from the lambda only. The failure is recorded, the
    // steps run on, and the line for this call is missing from what was seen.
    connect(&history, &TLineHistory::CallEnded, this, [&](const TCall &call) {
        // The call is in the table by the time it is announced.
        QVERIFY(!history.Calls().isEmpty() && history.Calls().front() == call);
        seen << Describe(call);
    });
    connect(&history, &TLineHistory::ContactLost, this, [&] { seen << QStringLiteral("contact lost"); });
    Run(history, steps);
    QCOMPARE(seen, events);

    QStringList table;
    // Calls() has the newest first; prepending turns it round to the order in which the ends were
    // told.
    for (const TCall &call : history.Calls())
        table.prepend(Describe(call));
    // The filter drops the starts and the lost contacts, which leave no entry in the table.
    QCOMPARE(table, events.filter(QStringLiteral("ended ")));
}

void TestLineHistory::callsFoundUpAreNoNews_data()
{
    // Calls as CallStarted tells them: "seen" coming up, or "found" up at
    // the first status of the channel since the line was opened.
    QTest::addColumn<QList<TStep>>("steps");
    QTest::addColumn<QStringList>("starts");

    // The online time of an hour plays no part: being the first status of the channel is what
    // makes the call found.
    QTest::newRow("up at the first status") << QList<TStep>{Status(0, 0, 'G', "alice", 3600)}
                                            << QStringList{"found 1 alice"};
    QTest::newRow("coming up after it") << QList<TStep>{Status(0, 0, 'R', ""), Status(1, 0, 'G', "alice")}
                                        << QStringList{"seen 1 alice"};
    // Alice is found on channel 1 and that status counts as its first, so carol, who takes her
    // place a second later, is seen coming up. Channel 2 has its own offline status before bob.
    QTest::newRow("each channel its own first status")
        << QList<TStep>{Status(0, 0, 'G', "alice", 60), Status(0, 1, 'R', ""), Status(1, 1, 'G', "bob"),
                        Status(1, 0, 'G', "carol")}
        << QStringList{"found 1 alice", "seen 2 bob", "seen 1 carol"};
    // Opening the line makes the next status a first one again, so bob is found though the channel
    // had statuses before.
    QTest::newRow("the line opened again")
        << QList<TStep>{Status(0, 0, 'R', ""), Status(1, 0, 'G', "alice"), Opened(), Status(9, 0, 'G', "bob", 5)}
        << QStringList{"seen 1 alice", "found 1 bob"};
    // 9 - 8 = 1 is the start already known, so the call goes on and no second start is told,
    // neither seen nor found.
    QTest::newRow("the same call across a reopening")
        << QList<TStep>{Status(0, 0, 'R', ""), Status(1, 0, 'G', "alice"), Opened(), Status(9, 0, 'G', "alice", 8)}
        << QStringList{"seen 1 alice"};
    // Losing the server has the same effect as opening the line: there is no Opened step here.
    QTest::newRow("back after the server was lost")
        << QList<TStep>{Status(0, 0, 'R', ""), Lost(5), Status(9, 0, 'G', "bob", 5)} << QStringList{"found 1 bob"};
    // The offline status at 9 is now the first one, so the call after it counts as seen.
    QTest::newRow("offline first, when back")
        << QList<TStep>{Status(0, 0, 'R', ""), Lost(5), Opened(), Status(9, 0, 'R', ""), Status(10, 0, 'G', "bob")}
        << QStringList{"seen 1 bob"};
}

void TestLineHistory::callsFoundUpAreNoNews()
{
    QFETCH(QList<TStep>, steps);
    TLineHistory history;
    QStringList starts;
    connect(&history, &TLineHistory::CallStarted, this, [&](int channel, const QByteArray &user, bool seen) {
        starts << QStringLiteral("%1 %2 %3").arg(seen ? "seen" : "found").arg(channel + 1).arg(QString::fromLatin1(user));
    });
    Run(history, steps);
    // QTEST fetches the expected value from the column it names, hence no QFETCH for it above.
    QTEST(starts, "starts");
}

void TestLineHistory::samplesFollowTheStatuses()
{
    TLineHistory history;
    QSignalSpy added(&history, &TLineHistory::SampleAdded);
    Run(history, {Status(0, 0, 'G', "alice"), Status(0, 1, 'Y', "bob"), Status(1, 0, 'R', "alice"), Lost(2)});
    // One sample for each of the three statuses, and one on each of the two channels for the loss:
    // 3 + 2 = 5.
    QCOMPARE(added.size(), 5);

    // Writes each sample as milliseconds from Epoch, the state's letter, and received/sent. A
    // state without a letter, as a loss leaves it, reads as a dash.
    const auto shape = [&](int channel) {
        QStringList s;
        for (const korval::TTrafficSample &sample : history.Samples(channel))
            s << QStringLiteral("%1 %2 %3/%4")
                     .arg(Epoch.msecsTo(QDateTime::fromMSecsSinceEpoch(sample.Time, Qt::UTC)))
                     .arg(sample.State.Letter() ? QString(QLatin1Char(sample.State.Letter())) : QStringLiteral("-"))
                     .arg(sample.Received)
                     .arg(sample.Sent);
        return s;
    };
    // Only the online status carries its rates into the sample. Channel 1 has nothing at 1000 on
    // channel 0's behalf, and the loss puts a sample on both.
    QCOMPARE(shape(0), QStringList({"0 G 2.5/1.5", "1000 R 0/0", "2000 - 0/0"}));
    QCOMPARE(shape(1), QStringList({"0 Y 0/0", "2000 - 0/0"}));
}

void TestLineHistory::noSampleWithoutARate()
{
    // Online with no rate yet (the first count of a call), a refresh makes no
    // sample, and the graph no point, but the call is seen all the same.
    TLineHistory history;
    // Filled by hand, since the test has to switch RatesKnown. Channel is left as it comes, and
    // the samples are read back from channel 0.
    TLineHistory::TObservation o;
    o.State = korval::TChannelState::Online();
    o.User = "alice";
    o.ReceivedRate = 1e9; // what a call up for hours would give over one interval
    o.RatesKnown = false;
    QSignalSpy started(&history, &TLineHistory::CallStarted);
    history.Observe(o, At(0));
    QCOMPARE(history.Samples(0).size(), std::size_t(0));
    // Without a sample the call still starts: calls follow the state and the user, not the rate.
    QCOMPARE(started.size(), 1);
    o.ReceivedRate = 2.5;
    o.RatesKnown = true;
    history.Observe(o, At(1));
    QCOMPARE(history.Samples(0).size(), std::size_t(1));
    QCOMPARE(history.Samples(0).back().Received, 2.5f);
    // Other states have no rate to know: their samples always come.
    o.State = korval::TChannelState('R');
    o.RatesKnown = false;
    history.Observe(o, At(2));
    QCOMPARE(history.Samples(0).size(), std::size_t(2));
    // The offline status ended the call and so put it in the table, which holds ended calls only.
    QCOMPARE(history.Calls().size(), 1);
}

void TestLineHistory::samplesStayWithinTheirSpan_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<qint64>("runMs");
    QTest::addColumn<qsizetype>("kept");

    // Ticks one second apart across 600 s, both ends counted, make 600 + 1 = 601 samples; here the
    // span sets the limit.
    QTest::newRow("a day of 1 s ticks") << 1000 << 24LL * 3600 * 1000 << qsizetype(601);
    // The same 600 s would take 12001 samples at 50 ms, so here the count sets the limit.
    QTest::newRow("an hour of 50 ms ticks") << 50 << 3600LL * 1000 << TLineHistory::MaxSamples;
    // The whole run lasts a minute, well within the span, so no sample gets too old and only the
    // count can drop any.
    QTest::newRow("1 ms ticks") << 1 << 60LL * 1000 << TLineHistory::MaxSamples;
    // With an interval of 0, runMs is taken as the number of ticks. All samples bear the same
    // time, so age cannot thin them out.
    QTest::newRow("ticks without time passing") << 0 << 30000LL << TLineHistory::MaxSamples;
}

void TestLineHistory::samplesStayWithinTheirSpan()
{
    QFETCH(int, intervalMs);
    QFETCH(qint64, runMs);
    QFETCH(qsizetype, kept);

    TLineHistory history;
    TLineHistory::TObservation o;
    o.State = korval::TChannelState::Online();
    o.User = "alice";
    qsizetype largest = 0;
    // Also keeps the division away from an interval of 0.
    qint64 ticks = intervalMs ? runMs / intervalMs : runMs;
    for (qint64 tick = 0; tick <= ticks; ++tick) {
        const QDateTime now = Epoch.addMSecs(tick * intervalMs);
        // Both channels are fed at each tick, to show that each keeps its full share of samples.
        for (int channel : {0, 1}) {
            o.Channel = channel;
            history.Observe(o, now);
        }
        // Looked at after each tick, not just at the end, so that going over the limit for a
        // moment would show too.
        largest = std::max<qsizetype>(largest, history.Samples(0).size());
    }
    QCOMPARE(largest, kept);
    for (int channel : {0, 1}) {
        const std::deque<korval::TTrafficSample> &samples = history.Samples(channel);
        QCOMPARE(qsizetype(samples.size()), kept);
        // Samples go from the old end: the last tick is still there, and nothing is older than the
        // span before it.
        QCOMPARE(samples.back().Time, Epoch.addMSecs(ticks * intervalMs).toMSecsSinceEpoch());
        QVERIFY(samples.front().Time >= samples.back().Time - TLineHistory::SampleSpanMs);
    }
    // The call is still up, and the table takes it only once it ends.
    QCOMPARE(history.Calls().size(), 0);
}

void TestLineHistory::clockSetBackKeepsSamplesInOrder()
{
    TLineHistory history;
    // The clock goes from 30 back to 15. The samples at 20 and 30 would lie after the new one, so
    // they go, and 0, 10 and 15 are left in rising order.
    Run(history, {Status(0, 0, 'R', ""), Status(10, 0, 'R', ""), Status(20, 0, 'R', ""), Status(30, 0, 'R', ""),
                  Status(15, 0, 'G', "alice")});
    const std::deque<korval::TTrafficSample> &samples = history.Samples(0);
    QCOMPARE(samples.size(), std::size_t(3));
    QCOMPARE(samples.back().Time, At(15).toMSecsSinceEpoch());
    QCOMPARE(samples.back().State.Letter(), 'G');
}

void TestLineHistory::callsKeptNewestFirstUpToTheLimit()
{
    TLineHistory history;
    QList<TStep> steps;
    // Five more than the table holds, so u0 to u4 must drop out and u5 becomes the oldest one
    // kept.
    const qsizetype total = TLineHistory::MaxCalls + 5;
    for (qsizetype i = 0; i < total; ++i)
        steps << Status(double(2 * i), 0, 'G', "u" + QByteArray::number(i)) << Status(double(2 * i + 1), 0, 'R', "");
    Run(history, steps);
    QCOMPARE(history.Calls().size(), TLineHistory::MaxCalls);
    QCOMPARE(history.Calls().front().User, "u" + QByteArray::number(total - 1));
    QCOMPARE(history.Calls().back().User, QByteArray("u5"));

    // Calls from the log file go below this run's, oldest first given.
    TLineHistory fresh;
    Run(fresh, {Status(100, 0, 'G', "now"), Status(101, 0, 'R', "")});
    QList<TCall> logged;
    // Only the user is set: the test looks at the order alone, and that comes from the order
    // given, not from times.
    for (int i = 0; i < 3; ++i) {
        TCall call;
        call.User = "logged " + QByteArray::number(i);
        logged << call;
    }
    fresh.AddLoggedCalls(logged);
    QStringList users;
    for (const TCall &call : fresh.Calls())
        users << QString::fromLatin1(call.User);
    QCOMPARE(users, QStringList({"now", "logged 2", "logged 1", "logged 0"}));

    // This table is full of the run's own calls. Logged ones go below those, so the size must stay
    // at the limit.
    history.AddLoggedCalls(logged);
    QCOMPARE(history.Calls().size(), TLineHistory::MaxCalls);
}

// Runs with a QCoreApplication, which needs no display. The moc file included below it is needed
// because the Q_OBJECT class stands in a source file and not in a header.
QTEST_GUILESS_MAIN(TestLineHistory)

#include "tst_linehistory.moc"
