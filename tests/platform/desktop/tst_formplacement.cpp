/*
 * Checks that a window's place, size and minimised state pass from one form to the next through an
 * INI section or a substitute store. A test builds a TTestForm, usually inside a block, moves or
 * closes it and lets the block end, since both closing and destruction can trigger the store; file
 * bytes or recorded writes are compared afterwards. init() supplies a fresh folder and an empty
 * error list, to which the sink set once for the run appends. cleanup() then demands an empty
 * list, so a test that provokes a report has to check and clear it itself.
 */
#include "ErrorReport.h"
#include "FormPlacement.h"
#include "IniProfile.h"
#include "SaveFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <map>
#include <memory>

using korval::TFormPlacement;
using korval::TIniEntry;

namespace {

// Rectangles written by hand below are built from this size: in 50,60,484,288 the far corner is 50
// + 434 and 60 + 228. Changing it means changing those strings too.
const QSize FormSize(434, 228);

// Built like the main window: fixed size, no maximise box, and a destructor
// that lets the placement store before the widgets go.
class TTestForm : public QWidget
{
public:
    explicit TTestForm(const QString &iniFileName, bool fixed = true)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                               | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
          Placement(new TFormPlacement(this, QStringLiteral("TMainForm")))
    {
        if (fixed)
            setFixedSize(FormSize);
        else
            resize(FormSize);
        Placement->SetIniFileName(iniFileName);
    }
    // Runs while the object is still a complete TTestForm; child objects are deleted later, in the
    // base class destructors. A form destroyed without close() is stored here, whereas after a
    // close() this call must not write again.
    ~TTestForm() override { Placement->FormDestroying(); }

    TFormPlacement *const Placement;
};

// A store that keeps the values in memory, or hands them on to a file, and
// notes every write it is given.
class TRecordingStore : public korval::TProfileStore
{
public:
    explicit TRecordingStore(const QString &fileName = QString()) : FFileName(fileName) {}

    QByteArray ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const override
    {
        if (!FFileName.isEmpty())
            return korval::TIniFile(FFileName).ReadString(section, key, def);
        // Lower-casing both parts on reading and on writing makes lookups ignore case, so
        // TMainForm/Visible and tmainform/visible share one value. The default comes back only
        // when the pair is absent; a stored empty value is returned as it is.
        const auto it = FValues.find({section.toLower(), key.toLower()});
        return it == FValues.end() ? def : it->second;
    }
    void WriteStrings(const QList<TIniEntry> &entries) override
    {
        // Appends the whole batch as one element, so Writes.size() counts calls, not keys. It is
        // noted before the file is touched, so a write that throws would still be recorded.
        Writes << entries;
        if (!FFileName.isEmpty())
            korval::TIniFile(FFileName).WriteStrings(entries);
        for (const TIniEntry &e : entries)
            FValues[{e.Section.toLower(), e.Key.toLower()}] = e.Value;
    }

    QList<QList<TIniEntry>> Writes;

private:
    QString FFileName;
    std::map<std::pair<QByteArray, QByteArray>, QByteArray> FValues;
};

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed when f goes out of scope, so its content is complete before the caller builds
// a form on it. A failing check in here returns from this helper only, though the running test is
// still marked as failed.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QScreen *Screen()
{
    return QGuiApplication::primaryScreen();
}

// "(WxH)" of the screen the tests run on, and of one it is not.
QByteArray ThisSize()
{
    const QSize s = Screen()->geometry().size();
    return QStringLiteral("(%1x%2)").arg(s.width()).arg(s.height()).toLatin1();
}

// Doubling both sides gives a key that differs from ThisSize(): on a 1920x1080 screen it is
// (3840x2160).
QByteArray OtherSize()
{
    const QSize s = Screen()->geometry().size() * 2;
    return QStringLiteral("(%1x%2)").arg(s.width()).arg(s.height()).toLatin1();
}

} // namespace

class TestFormPlacement : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FIni;
    QStringList FErrors;

private slots:
    void initTestCase()
    {
        // Every test fails on a report it did not expect (see cleanup).
        korval::SetErrorSink([this](const QString &text) { FErrors << text; });
    }
    void cleanupTestCase() { korval::SetErrorSink({}); }
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        FIni = FDir->filePath(QStringLiteral("KORVALRC.INI"));
        FErrors.clear();
    }
    void cleanup()
    {
        // unwritableFile() leaves the file read-only; write access is given back so that the
        // temporary folder can be removed on platforms where that matters. For a test that made no
        // file the call merely fails, and its result is not looked at.
        QFile::setPermissions(FIni, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(FErrors, QStringList());
    }

    // Positions are the frame's, as move() and the file have them; sizes the
    // client area's.
    void roundTrip_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("fixed") << true << QPoint(123, 77) << FormSize << false;
        QTest::newRow("minimised") << true << QPoint(123, 77) << FormSize << true;
        // Partly beyond the edge, the title bar in reach: left where it was.
        QTest::newRow("partly off the right")
            << true << QPoint(Screen()->geometry().right() - 100, 300) << FormSize << false;
        // At x = -200 a form 434 wide still shows 234 columns; the row above leaves 101, from
        // right - 100 to right inclusive. Both exceed the 100 that titleBarBroughtIntoReach()
        // expects to stay in view, so neither place is corrected.
        QTest::newRow("partly off the left") << true << QPoint(-200, 100) << FormSize << false;
        QTest::newRow("resizable takes the size too") << false << QPoint(40, 30) << QSize(500, 300) << false;
    }
    void roundTrip()
    {
        QFETCH(bool, fixed);
        QFETCH(QPoint, pos);
        QFETCH(QSize, size);
        QFETCH(bool, minimised);
        {
            TTestForm form(FIni, fixed);
            form.show();
            form.resize(size);
            form.move(pos);
            // Confirms that the platform put the frame exactly where asked; otherwise the
            // comparison with the second form would say nothing about the stored place.
            QCOMPARE(form.frameGeometry().topLeft(), pos);
            if (minimised)
                form.showMinimized();
            form.close();
        }
        TTestForm form(FIni, fixed);
        form.show();
        QCOMPARE(form.frameGeometry().topLeft(), pos);
        QCOMPARE(form.size(), size);
        QCOMPARE(form.isMinimized(), minimised);
    }

    // A stored place whose title bar is out of reach moves only as far as
    // it takes to reach it.
    void titleBarBroughtIntoReach_data()
    {
        const QRect screen = Screen()->availableGeometry();
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("shown");
        // QRect's right() and bottom() are the last column and row inside. On an area 1920 wide
        // starting at 0, right() is 1919, so a stored x of 1899 is shown at 1820, which leaves the
        // 100 columns 1820 to 1919 in view. Only the coordinate that is out of reach changes; the
        // other keeps its stored value.
        QTest::newRow("above the top") << QPoint(-200, -100) << QPoint(-200, screen.top());
        QTest::newRow("all but a sliver beyond the right")
            << QPoint(screen.right() - 20, 300) << QPoint(screen.right() - 99, 300);
        // y -1: flush with the bottom.
        QTest::newRow("title bar below the bottom") << QPoint(50, screen.bottom() - 10) << QPoint(50, -1);
    }
    void titleBarBroughtIntoReach()
    {
        QFETCH(QPoint, stored);
        QFETCH(QPoint, shown);
        const QSize frame = FormSize;
        korval::TIniFile(FIni).WriteString("TMainForm", "NormPos",
                                           QByteArray::number(stored.x()) + ',' + QByteArray::number(stored.y()) + ','
                                               + QByteArray::number(stored.x() + frame.width()) + ','
                                               + QByteArray::number(stored.y() + frame.height()));
        TTestForm form(FIni, true);
        form.show();
        // The bottom case depends on the real frame height, known once the form is shown. With
        // bottom() at 1079 and a frame 228 high, y becomes 852, and the last row is 852 + 228 - 1
        // = 1079.
        if (shown.y() == -1)
            shown.setY(Screen()->availableGeometry().bottom() - form.frameGeometry().height() + 1);
        QCOMPARE(form.frameGeometry().topLeft(), shown);
    }

    void writtenSection_data()
    {
        // The scenario numbers select the switch in writtenSection(); 1 has no case there because
        // the form is simply left to its destructor. Visible ends as 0 where close() did the store
        // and as 1 where destruction did, even for the form hidden beforehand.
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("showCmd");
        QTest::addColumn<QByteArray>("visible");
        QTest::newRow("closed, then destroyed") << 0 << 1 << QByteArray("0");
        QTest::newRow("destroyed without close") << 1 << 1 << QByteArray("1");
        QTest::newRow("minimised and closed") << 2 << 2 << QByteArray("0");
        QTest::newRow("minimised into the tray, destroyed") << 3 << 2 << QByteArray("1");
        QTest::newRow("closed, re-shown elsewhere, closed again") << 4 << 1 << QByteArray("0");
    }
    void writtenSection()
    {
        QFETCH(int, scenario);
        QFETCH(int, showCmd);
        QFETCH(QByteArray, visible);
        const QByteArray settings = "[Settings]\nPipename=\\pipe\\korval.cmd\nSound=0\n\n";
        WriteFile(FIni, settings);
        TRecordingStore store(FIni);
        QRect frame;
        {
            TTestForm form(FIni);
            form.Placement->SetStore(&store);
            form.show();
            // Scenario 4 starts elsewhere so that its first close stores a different place; the
            // expected text then matches only if the second close replaced it.
            form.move(scenario == 4 ? QPoint(300, 200) : QPoint(10, 20));
            frame = QRect(QPoint(10, 20), form.frameGeometry().size());
            switch (scenario) {
            case 0:
                form.close();
                break;
            case 2:
                form.showMinimized();
                form.close();
                break;
            case 3:
                form.showMinimized();
                form.hide();
                break;
            case 4:
                form.close();
                form.show();
                form.move(10, 20);
                form.close();
                break;
            }
            // A store at destroy after a close would turn Visible to 1.
        }
        // The frame, right and bottom exclusive.
        const QByteArray normPos = QStringLiteral("%1,%2,%3,%4")
                                       .arg(frame.left())
                                       .arg(frame.top())
                                       .arg(frame.left() + frame.width())
                                       .arg(frame.top() + frame.height())
                                       .toLatin1();
        // The whole file is compared: the Settings section must stay byte for byte, and the new
        // section must follow it in this key order. For a frame of 434 by 228 normPos is
        // 10,20,444,248, one more on the right and bottom than QRect::right() and bottom() would
        // give.
        const QByteArray expected = settings + "[TMainForm]\n"
            "FormVersion=0\n"
            "Flags=0\n"
            "ShowCmd=" + QByteArray::number(showCmd) + "\n"
            "PixelsPerInch=" + QByteArray::number(qRound(Screen()->logicalDotsPerInch())) + "\n"
            "MinMaxPos" + ThisSize() + "=-1,-1,-1,-1\n"
            "MinMaxPos=-1,-1,-1,-1\n"
            "NormPos" + ThisSize() + "=" + normPos + "\n"
            "NormPos=" + normPos + "\n"
            "Visible=" + visible + "\n";
        QCOMPARE(ReadFile(FIni), expected);
        // Each store is one write of all nine keys.
        QCOMPARE(store.Writes.size(), scenario == 4 ? 2 : 1);
        for (const QList<TIniEntry> &write : store.Writes) {
            QStringList keys;
            for (const TIniEntry &e : write) {
                QCOMPARE(e.Section, QByteArray("TMainForm"));
                keys << QString::fromLatin1(e.Key);
            }
            const QString size = QString::fromLatin1(ThisSize());
            QCOMPARE(keys, QStringList({"FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos" + size,
                                        "MinMaxPos", "NormPos" + size, "NormPos", "Visible"}));
        }
    }

    // With a store, the file named is neither read nor written, and no file
    // name is needed.
    void storeInsteadOfFile_data()
    {
        QTest::addColumn<bool>("fileNamed");
        QTest::newRow("file named too") << true;
        QTest::newRow("no file name") << false;
    }
    void storeInsteadOfFile()
    {
        QFETCH(bool, fileNamed);
        const QByteArray before = "[TMainForm]\nNormPos=300,200,734,428\nShowCmd=1\n";
        WriteFile(FIni, before);
        TRecordingStore store;
        // Store and file disagree on purpose, 50,60 and minimised against 300,200 and normal, so
        // the place shown tells which was read. Seeding goes through WriteStrings() too, hence the
        // clear() after it; without that the count below would be 2.
        store.WriteStrings({{"TMainForm", "NormPos", "50,60,484,288"}, {"TMainForm", "ShowCmd", "2"}});
        store.Writes.clear();
        {
            TTestForm form(fileNamed ? FIni : QString());
            form.Placement->SetStore(&store);
            form.show();
            QCOMPARE(form.frameGeometry().topLeft(), QPoint(50, 60));
            QVERIFY(form.isMinimized());
        }
        QCOMPARE(store.Writes.size(), 1);
        QCOMPARE(store.ReadString("TMainForm", "Visible", "-"), QByteArray("1"));
        QCOMPARE(ReadFile(FIni), before);
    }

    // What the first showing makes of a section written by hand; an empty
    // expected position stands for "centred".
    void restoredFrom_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QPoint>("expected");
        const QPoint centred;
        QTest::newRow("the entry for this screen size wins")
            << "NormPos" + ThisSize() + "=50,60,484,288\nNormPos=300,200,734,428\n" << QPoint(50, 60);
        QTest::newRow("NormPos when none is kept for this size")
            << "NormPos" + OtherSize() + "=50,60,484,288\nNormPos=300,200,734,428\n" << QPoint(300, 200);
        QTest::newRow("a fixed size keeps its own size") << QByteArray("NormPos=50,60,100,100\n") << QPoint(50, 60);
        QTest::newRow("nothing stored") << QByteArray() << centred;
        // Nothing of this frame overlaps a screen that ends short of 2000 by 1500, and the one in
        // the next row ends at x = -1566. Such a place is dropped and the form centred, unlike the
        // partly visible ones in titleBarBroughtIntoReach(), which are only shifted.
        QTest::newRow("beyond the screen, as after a larger one")
            << QByteArray("NormPos=2000,1500,2434,1728\n") << centred;
        QTest::newRow("off to the left") << QByteArray("NormPos=-2000,100,-1566,328\n") << centred;
        QTest::newRow("only a larger screen's entry")
            << "NormPos" + OtherSize() + "=2000,1500,2434,1728\n" << centred;
        QTest::newRow("not numbers") << QByteArray("NormPos=10,abc,444,248\n") << centred;
        QTest::newRow("three numbers") << QByteArray("NormPos=10,20,444\n") << centred;
        QTest::newRow("five numbers") << QByteArray("NormPos=10,20,444,248,1\n") << centred;
        QTest::newRow("empty rectangle") << QByteArray("NormPos=100,100,100,300\n") << centred;
        QTest::newRow("inverted rectangle") << QByteArray("NormPos=444,248,10,20\n") << centred;
        // The width would be 2147483647 + 2147483648 = 4294967295, more than a 32-bit int holds;
        // the entry counts as unusable and the form is centred.
        QTest::newRow("overflowing numbers") << QByteArray("NormPos=-2147483648,0,2147483647,10\n") << centred;
        QTest::newRow("empty value") << QByteArray("NormPos=\n") << centred;
    }
    void restoredFrom()
    {
        QFETCH(QByteArray, section);
        QFETCH(QPoint, expected);
        if (!section.isEmpty())
            WriteFile(FIni, "[TMainForm]\n" + section);
        TTestForm form(FIni);
        form.show();
        const QRect frame = form.frameGeometry();
        if (expected.isNull()) {
            // Centring uses the available area and the whole frame: 434 by 228 on 1920 by 1080
            // gives ((1920 - 434) / 2, (1080 - 228) / 2) = (743, 426).
            const QRect a = Screen()->availableGeometry();
            expected = QPoint(a.left() + (a.width() - frame.width()) / 2, a.top() + (a.height() - frame.height()) / 2);
        }
        QCOMPARE(frame.topLeft(), expected);
        QCOMPARE(form.size(), FormSize);
        QVERIFY(!form.isMinimized());
    }

    void unwritableFile()
    {
        const QByteArray before = "[TMainForm]\nNormPos=10,20,444,248\n";
        WriteFile(FIni, before);
        QVERIFY(QFile::setPermissions(FIni, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        {
            TTestForm form(FIni);
            form.show();
            QCOMPARE(form.pos(), QPoint(10, 20));
            form.move(200, 150);
            form.close();
            // close() turns the failed write into a single report through the sink, while
            // SaveFormPlacement() called directly throws and adds no report, so the count after
            // the block is still 1.
            QCOMPARE(FErrors.size(), 1);
            QVERIFY2(FErrors[0].contains(QDir::toNativeSeparators(QFileInfo(FIni).absoluteFilePath())),
                     qPrintable(FErrors[0]));
            // Callers of the store itself get the error to catch.
            QVERIFY_THROWS_EXCEPTION(korval::TIniWriteError, form.Placement->SaveFormPlacement(false));
        }
        QCOMPARE(FErrors.size(), 1); // not once more at destroy
        QCOMPARE(ReadFile(FIni), before);
        FErrors.clear();
    }

    // The place kept at close on a full or failing disk: the file stays as
    // it was, and the report gives the system's reason.
    void failingDisk_data()
    {
        QTest::addColumn<bool>("fullDisk"); // else writes fail near the end
        QTest::newRow("full disk") << true;
        QTest::newRow("fails part-way") << false;
    }
    void failingDisk()
    {
        QFETCH(bool, fullDisk);
        std::unique_ptr<savefaults::TSmallDisk> disk;
        QString ini = FIni;
        if (fullDisk) {
            disk = std::make_unique<savefaults::TSmallDisk>();
            if (!disk->Mounted())
                QSKIP(qPrintable(disk->Why()));
            ini = disk->Path(QStringLiteral("KORVALRC.INI"));
        }
        const QByteArray before = "; mine\r\n[TMainForm]\r\nNormPos=10,20,444,248\r\n";
        WriteFile(ini, before);
        {
            TTestForm form(ini);
            form.show();
            form.move(200, 150);
            // Declared after the form and so destroyed before it: the write fault covers close()
            // but is lifted by the time the form's destructor runs. A second store at that point
            // could succeed and change the file, which the comparison below would catch.
            std::unique_ptr<savefaults::TWritesFailAfter> failing;
            // The fault comes after the form has been shown and moved, so it is the store that
            // meets it. The limit passed is the old file's length, 44 bytes, and the nine keys
            // alone take more than that.
            if (disk)
                QVERIFY(disk->Fill());
            else
                failing = std::make_unique<savefaults::TWritesFailAfter>(before.size());
            form.close();
        }
        QCOMPARE(ReadFile(ini), before);
        QCOMPARE(FErrors.size(), 1);
        QVERIFY2(FErrors[0].contains(savefaults::NoSpace()), qPrintable(FErrors[0]));
        FErrors.clear();
    }

    void inactive_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("not active") << false << QStringLiteral("KORVALRC.INI");
        QTest::newRow("no file name") << true << QString();
    }
    void inactive()
    {
        QFETCH(bool, active);
        QFETCH(QString, fileName);
        const QByteArray before = "[TMainForm]\nNormPos=50,60,484,288\nShowCmd=2\n";
        WriteFile(FIni, before);
        {
            TTestForm form(fileName.isEmpty() ? QString() : FDir->filePath(fileName));
            form.Placement->SetActive(active);
            // Moved before the first showing: a placement in use would replace 7,8 with the stored
            // 50,60 at show() and minimise the form because of ShowCmd=2.
            form.move(7, 8);
            form.show();
            QCOMPARE(form.pos(), QPoint(7, 8));
            QVERIFY(!form.isMinimized());
            form.close();
        }
        QCOMPARE(ReadFile(FIni), before);
    }
};

QTEST_MAIN(TestFormPlacement)
#include "tst_formplacement.moc"
