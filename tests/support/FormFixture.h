#pragma once

// A main window against a line server inside the test, with its own settings
// folder, cue files in the current folder and a sound backend that records
// what the window asked to play.

#include "Main.h"

#include "ScriptedServer.h"
#include "Timer.h"
#include "Wave.h"
#include "settings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

// What a finished task of the window gave: true for a task without a value.
template <class T>
using TFinished = std::conditional_t<std::is_void_v<T>, bool, T>;

namespace formfixture {

template <class T>
struct TOutcome
{
    bool Done = false;
    QString Error;
    std::optional<TFinished<T>> Value;
    QEventLoop *Loop = nullptr;
};

template <class T>
QCoro::Task<> Watch(QCoro::Task<T> task, std::shared_ptr<TOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->Value = true;
        } else {
            T value = co_await task;
            outcome->Value = std::move(value);
        }
    } catch (const std::exception &e) {
        outcome->Error = QString::fromUtf8(e.what());
    } catch (...) {
        outcome->Error = QStringLiteral("an unknown exception");
    }
    outcome->Done = true;
    if (outcome->Loop)
        outcome->Loop->quit();
}

} // namespace formfixture

// Runs a task of the window to its end, at most ms, and gives its result
// (true for a task without one). A task that throws or does not end fails
// the test and gives nothing: QCoro::waitFor would wait for ever for a task
// that throws.
template <class T>
std::optional<TFinished<T>> Finish(QCoro::Task<T> task, int ms = 10000)
{
    auto outcome = std::make_shared<formfixture::TOutcome<T>>();
    formfixture::Watch(std::move(task), outcome);
    if (!outcome->Done) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        outcome->Loop = &loop;
        loop.exec();
        outcome->Loop = nullptr;
    }
    if (!outcome->Done)
        QTest::qFail(qPrintable(QStringLiteral("the task did not end within %1 ms").arg(ms)), __FILE__, __LINE__);
    else if (!outcome->Error.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("the task threw: ") + outcome->Error), __FILE__, __LINE__);
    return outcome->Error.isEmpty() ? outcome->Value : std::nullopt;
}

class RecordingBackend : public korval::TSoundBackend
{
public:
    explicit RecordingBackend(QStringList &played)
        : FPlayed(played)
    {
    }
    bool HasOutputDevice() const override { return true; }
    bool Play(const QString &path) override
    {
        FPlayed << QFileInfo(path).completeBaseName();
        return true;
    }
    bool IsPlaying() const override { return false; }

private:
    QStringList &FPlayed;
};

// Users alice, bob and carol; channel status replies from per-channel
// scripts (each request takes the next reply); dial and hang-up answered
// with what the test sets.
class FormFixture
{
public:
    // settings: lines of [Settings] that win over the fixture's own (the
    // first of a key counts); more: further sections.
    explicit FormFixture(const QByteArray &settings = {}, bool startForm = true, const QByteArray &more = {})
    {
        FSocket = FDir.filePath(QStringLiteral("line.sock"));
        QFile ini(FDir.filePath(QStringLiteral("KORVALRC.INI")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Settings]\n" + settings + "Pipename=" + QFile::encodeName(FSocket)
                  + "\nIntervall=1000\nSound=1\n" + more);
        ini.close();
        for (const char *cue : {"Green.Wav", "Yellow.Wav", "Red.Wav"}) {
            QFile wav(FDir.filePath(QString::fromLatin1(cue)));
            wav.open(QIODevice::WriteOnly);
        }
        FPrevious = QDir::currentPath();
        QDir::setCurrent(FDir.path());
        Server = std::make_unique<ScriptedServer>(FSocket, [this](const QByteArray &c) { return Answer(c); });
        if (startForm)
            Start();
    }
    ~FormFixture()
    {
        Form.reset();
        Server.reset();
        QDir::setCurrent(FPrevious);
    }

    // The line server goes away, and its socket with it.
    void StopServer() { Server.reset(); }
    // A server answering as before comes up again on the same path.
    void StartServer()
    {
        Server = std::make_unique<ScriptedServer>(FSocket, [this](const QByteArray &c) { return Answer(c); });
    }

    // Creates the window and waits until its start-up has connected.
    void Start()
    {
        Create();
        Settle();
    }
    // Creates the window; its start-up goes on in the event loop.
    void Create()
    {
        Form = std::make_unique<TMainForm>(FDir.path());
        Form->Wave1->SetBackend(std::make_unique<RecordingBackend>(Played));
        // Ticks come from the test, one at a time: the timer runs as the
        // window says, but its ticks reach nobody.
        Form->timerRefresh->blockSignals(true);
    }

    // Waits until no handler of the window runs or waits for its turn.
    bool Settle(int ms = 10000) const
    {
        return QTest::qWaitFor([this] { return !Form->Busy(); }, ms);
    }
    // One refresh tick, run to its end.
    bool Tick() const { return Finish(Form->timerRefreshTimer(nullptr)).has_value(); }
    bool Refresh(int channel) const { return Finish(Form->RefreshChannel(channel)).has_value(); }
    // A tick as the timer gives it: under the error report.
    void TimerTick() const
    {
        BeginTimerTick();
        Settle();
    }
    // A tick as the timer gives it, not waited for.
    void BeginTimerTick() const
    {
        Form->timerRefresh->blockSignals(false);
        emit Form->timerRefresh->Timer();
        Form->timerRefresh->blockSignals(true);
    }

    // The reply to the next status request of a channel.
    void Status(int channel, const QByteArray &reply)
    {
        std::lock_guard lock(FMutex);
        FStatus[channel].push_back(reply);
    }
    static QByteArray StatusReply(int channel, char letter, const QByteArray &user = "alice", qint64 sent = 0,
                                  qint64 received = 0, qint64 seconds = 0)
    {
        return "CHANNELSTATUS " + QByteArray::number(channel) + ' ' + user + ' ' + QByteArray(1, letter) + ' '
            + QByteArray::number(sent) + " TX " + QByteArray::number(received) + " RX " + QByteArray::number(seconds);
    }

    void SetDialReply(const QByteArray &reply)
    {
        std::lock_guard lock(FMutex);
        FDialReply = reply;
    }
    void SetUsers(const QByteArrayList &users)
    {
        std::lock_guard lock(FMutex);
        FUsers = users;
    }
    // A slow server: every status reply comes this late.
    void SetStatusDelay(int ms)
    {
        std::lock_guard lock(FMutex);
        FStatusDelay = ms;
    }

    QListWidget *List() const { return Form->findChild<QListWidget *>(QStringLiteral("lstUsers")); }
    template <class T>
    T *Child(const char *name) const
    {
        return Form->findChild<T *>(QString::fromLatin1(name));
    }
    QString Path(const QString &name) const { return FDir.filePath(name); }

    std::unique_ptr<ScriptedServer> Server;
    std::unique_ptr<TMainForm> Form;
    QStringList Played;

private:
    ScriptedServer::Action Answer(const QByteArray &c)
    {
        std::lock_guard lock(FMutex);
        if (c == "FIRSTUSER") {
            FNext = 1;
            return ScriptedServer::reply(FUsers.isEmpty() ? "END" : "USER " + FUsers.first());
        }
        if (c == "NEXTUSER")
            return ScriptedServer::reply(FNext < FUsers.size() ? "USER " + FUsers.at(FNext++) : QByteArray("END"));
        if (c.startsWith("CHANNELSTATUS ")) {
            const int channel = c.endsWith('1') ? 1 : 0;
            if (FStatus[channel].empty())
                return ScriptedServer::reply(StatusReply(channel, 'R', "-"), FStatusDelay);
            const QByteArray reply = FStatus[channel].front();
            FStatus[channel].pop_front();
            return reply.isEmpty() ? ScriptedServer::close() : ScriptedServer::reply(reply, FStatusDelay);
        }
        if (c.startsWith("CONNECT ") || c.startsWith("DISCONNECT "))
            return ScriptedServer::reply(FDialReply);
        return ScriptedServer::reply("ERROR unknown command");
    }

    QTemporaryDir FDir;
    QString FSocket;
    QString FPrevious;
    std::mutex FMutex;
    std::deque<QByteArray> FStatus[2];
    QByteArrayList FUsers{"alice", "bob", "carol"};
    int FNext = 1;
    int FStatusDelay = 0;
    QByteArray FDialReply = "OK";
};
