// The standard error report: an error in a handler shows one box with its
// text, never a pile of them, and the program goes on.

#include "Application.h"
#include "ErrorReport.h"
#include "EventLoop.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

QList<QMessageBox *> OpenBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}


// What the process writes to stderr while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        FFile.open();
        std::fflush(stderr);
        FSaved = ::dup(STDERR_FILENO);
        ::dup2(FFile.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    QByteArray Text()
    {
        Restore();
        FFile.seek(0);
        return FFile.readAll();
    }

private:
    void Restore()
    {
        if (FSaved < 0)
            return;
        std::fflush(stderr);
        ::dup2(FSaved, STDERR_FILENO);
        ::close(FSaved);
        FSaved = -1;
    }
    QTemporaryFile FFile;
    int FSaved = -1;
};

// Throws whenever an event reaches it, as a handler with a bad reply would.
class Thrower : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("raised in an event handler");
        return QObject::event(e);
    }
};

} // namespace

class TestErrorReport : public QObject
{
    Q_OBJECT

private slots:
    void oneBoxAtATime();
    void handlerErrorEndsHandlerOnly();
    void escapedErrorIsReported();
    void boxInEventLoopWaitsForNothing();
    // Last: from then on every report goes to stderr.
    void terminationSendsReportsToStderr();
};

void TestErrorReport::oneBoxAtATime()
{
    int boxesSeenDuringSecondError = -1;
    QString text;
    int handlersRun = 0;
    // While the first box is open, the timer keeps ticking and a second
    // handler fails; its error must not open a box on top.
    QTimer::singleShot(50, [&] {
        korval::Guarded([&] {
            ++handlersRun;
            throw std::runtime_error("second");
        });
        const auto boxes = OpenBoxes();
        boxesSeenDuringSecondError = boxes.size();
        if (!boxes.isEmpty()) {
            text = boxes.first()->text();
            boxes.first()->accept();
        }
    });
    korval::Guarded([&] {
        ++handlersRun;
        throw std::runtime_error("'x' is not a valid integer value");
    });
    QCOMPARE(handlersRun, 2);
    QCOMPARE(boxesSeenDuringSecondError, 1);
    QCOMPARE(text, QStringLiteral("'x' is not a valid integer value"));
    QVERIFY(OpenBoxes().isEmpty());

    // Once closed, the next error gets a box of its own again.
    bool sawBox = false;
    QTimer::singleShot(50, [&] {
        const auto boxes = OpenBoxes();
        sawBox = boxes.size() == 1;
        for (QMessageBox *box : boxes)
            box->accept();
    });
    korval::ReportError(QStringLiteral("third"));
    QVERIFY(sawBox);
}

void TestErrorReport::handlerErrorEndsHandlerOnly()
{
    QStringList reports;
    const auto previous = korval::SetErrorSink([&](const QString &t) { reports << t; });
    bool after = false;
    korval::Guarded([&] {
        throw std::runtime_error("Cannot write settings file /x/KORVALRC.INI: read-only");
        after = true; // never reached
    });
    korval::Guarded([] {});
    korval::SetErrorSink(previous);
    QVERIFY(!after);
    QCOMPARE(reports, QStringList{"Cannot write settings file /x/KORVALRC.INI: read-only"});
}

void TestErrorReport::escapedErrorIsReported()
{
    QStringList reports;
    const auto previous = korval::SetErrorSink([&](const QString &t) { reports << t; });
    Thrower thrower;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &event);
    korval::SetErrorSink(previous);
    QCOMPARE(reports, QStringList{"raised in an event handler"});
}

void TestErrorReport::boxInEventLoopWaitsForNothing()
{
    // Inside an event loop the box opens without a loop of its own: the
    // handler, and the window's exchanges, go on under it. Its text is
    // shown as it stands, markup from the server included.
    bool returned = false;
    QMessageBox *box = nullptr;
    InEventLoop([&] {
        korval::ReportError(QStringLiteral("<b>Bold</b> hung up"));
        returned = true;
        const auto boxes = OpenBoxes();
        box = boxes.size() == 1 ? boxes.first() : nullptr;
        korval::ReportError(QStringLiteral("second")); // none on top
    });
    QVERIFY(returned);
    QVERIFY(box);
    QCOMPARE(OpenBoxes().size(), 1);
    QCOMPARE(box->text(), QStringLiteral("<b>Bold</b> hung up"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    box->accept();
    QTRY_VERIFY(OpenBoxes().isEmpty());
}

void TestErrorReport::terminationSendsReportsToStderr()
{
    // The session asks the program to end while a box is open: nobody is
    // left to click it. The box closes and its text goes to stderr, and so
    // does every later report, with no box.
    StderrCapture captured;
    InEventLoop([] { korval::ReportError(QStringLiteral("Cannot write settings file /x/KORVALRC.INI")); });
    QCOMPARE(OpenBoxes().size(), 1);
    korval::ReportErrorsToStderr();
    QTRY_VERIFY(OpenBoxes().isEmpty());
    korval::ReportError(QStringLiteral("later"));
    QVERIFY(OpenBoxes().isEmpty());
    const QByteArray text = captured.Text();
    QVERIFY2(text.contains("Cannot write settings file /x/KORVALRC.INI\n"), text.constData());
    QVERIFY2(text.contains(": later\n"), text.constData());
    QVERIFY2(text.indexOf("KORVALRC.INI") < text.indexOf("later"), text.constData());
}

int main(int argc, char *argv[])
{
    korval::TGuardedApplication app(argc, argv);
    TestErrorReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorreport.moc"
