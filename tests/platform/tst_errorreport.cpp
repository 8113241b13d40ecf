// The standard error report: an error in a handler shows one box with its
// text, never a pile of them, and the program goes on.

#include "Application.h"
#include "ErrorReport.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

QList<QMessageBox *> OpenBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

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

int main(int argc, char *argv[])
{
    korval::TGuardedApplication app(argc, argv);
    TestErrorReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorreport.moc"
