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
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <mutex>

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

    void Start()
    {
        Form = std::make_unique<TMainForm>(FDir.path());
        Form->Wave1->SetBackend(std::make_unique<RecordingBackend>(Played));
        // Ticks come from the test, one at a time.
        Form->timerRefresh->SetEnabled(false);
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
                return ScriptedServer::reply(StatusReply(channel, 'R', "-"));
            const QByteArray reply = FStatus[channel].front();
            FStatus[channel].pop_front();
            return reply.isEmpty() ? ScriptedServer::close() : ScriptedServer::reply(reply);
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
    QByteArray FDialReply = "OK";
};
