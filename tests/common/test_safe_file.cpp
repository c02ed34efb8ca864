// Files at paths others can reach: what is planted at a write path is never
// followed or touched, a read never opens anything but a regular file and
// never stalls, and a log of our own in a shared folder stays ours.
#include "TestPaths.h"
#include "common/SafeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// What a test plants at the path under test.
enum Plant
{
    PLANT_NOTHING,
    PLANT_REGULAR,
    PLANT_LINK_TO_FILE,
    PLANT_DANGLING_LINK,
    PLANT_FOLDER,
    PLANT_FIFO,
    PLANT_LINK_TO_FIFO,
    PLANT_LINK_TO_DEVICE,
    PLANT_DEVICE,
};

const QByteArray s_baVictim = "the victim's own file\n";

// A fresh folder for one case; the victim file lies outside it.
struct Scene
{
    QString sFolder;
    QString sPath;
    QString sVictim;  // an existing file a link points to
    QString sNowhere; // where a dangling link points
    QString sFifo;    // a FIFO outside the folder (a link target)

    explicit Scene(const QString& sCase)
    {
        const QString sRoot = TestPaths::tempDir() + QStringLiteral("/") + sCase;
        QDir(sRoot).removeRecursively();
        sFolder = sRoot + QStringLiteral("/shared");
        QDir().mkpath(sFolder);
        QDir().mkpath(sRoot + QStringLiteral("/home"));
        sPath = sFolder + QStringLiteral("/report.zip");
        sVictim = sRoot + QStringLiteral("/home/precious.txt");
        sNowhere = sRoot + QStringLiteral("/home/created-through-link.txt");
        sFifo = sRoot + QStringLiteral("/home/fifo");
        QFile oVictim(sVictim);
        if (oVictim.open(QIODevice::WriteOnly))
            oVictim.write(s_baVictim);
        ::mkfifo(QFile::encodeName(sFifo).constData(), 0600);
    }

    bool bPlant(Plant ePlant) const
    {
        const QByteArray baPath = QFile::encodeName(sPath);
        switch (ePlant) {
        case PLANT_NOTHING:
            return true;
        case PLANT_REGULAR: {
            QFile oFile(sPath);
            return oFile.open(QIODevice::WriteOnly) && oFile.write("old contents\n") == 13;
        }
        case PLANT_LINK_TO_FILE:
            return ::symlink(QFile::encodeName(sVictim).constData(), baPath.constData()) == 0;
        case PLANT_DANGLING_LINK:
            return ::symlink(QFile::encodeName(sNowhere).constData(), baPath.constData()) == 0;
        case PLANT_FOLDER:
            return ::mkdir(baPath.constData(), 0755) == 0;
        case PLANT_FIFO:
            return ::mkfifo(baPath.constData(), 0666) == 0;
        case PLANT_LINK_TO_FIFO:
            return ::symlink(QFile::encodeName(sFifo).constData(), baPath.constData()) == 0;
        case PLANT_LINK_TO_DEVICE:
            return ::symlink("/dev/zero", baPath.constData()) == 0;
        case PLANT_DEVICE:
            // A device node needs the right to make one; a link to one
            // stands in elsewhere.
            return ::mknod(baPath.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
        }
        return false;
    }

    // Everything outside the folder is as it was, and the folder holds
    // nothing but what was planted (no temporary file left behind).
    void vVerifyUntouched(const QStringList& asExpectedInFolder) const
    {
        QFile oVictim(sVictim);
        QVERIFY(oVictim.open(QIODevice::ReadOnly));
        QCOMPARE(oVictim.readAll(), s_baVictim);
        QVERIFY2(!QFileInfo::exists(sNowhere), "a dangling link created its target");
        struct stat oFifo
        {
        };
        QVERIFY(::lstat(QFile::encodeName(sFifo).constData(), &oFifo) == 0 && S_ISFIFO(oFifo.st_mode));
        QCOMPARE(QDir(sFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
                 asExpectedInFolder);
    }
};

mode_t dwModeOf(const QString& sPath)
{
    struct stat oStat
    {
    };
    return ::lstat(QFile::encodeName(sPath).constData(), &oStat) == 0 ? oStat.st_mode : 0;
}

} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!TestPaths::tempDir().isEmpty()); }

    void writeRefusesAnythingButARegularFile_data()
    {
        QTest::addColumn<int>("plant");
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to an existing file") << int(PLANT_LINK_TO_FILE) << "a symbolic link";
        QTest::newRow("dangling link") << int(PLANT_DANGLING_LINK) << "a symbolic link";
        QTest::newRow("folder") << int(PLANT_FOLDER) << "a folder";
        QTest::newRow("FIFO") << int(PLANT_FIFO) << "a FIFO";
        QTest::newRow("link to a FIFO") << int(PLANT_LINK_TO_FIFO) << "a symbolic link";
        QTest::newRow("link to a device") << int(PLANT_LINK_TO_DEVICE) << "a symbolic link";
    }

    void writeRefusesAnythingButARegularFile()
    {
        QFETCH(int, plant);
        QFETCH(QString, kind);
        const Scene oScene(QStringLiteral("write-refused"));
        QVERIFY(oScene.bPlant(Plant(plant)));
        const mode_t dwBefore = dwModeOf(oScene.sPath);

        // All three ways in refuse the same.
        for (int lWay = 0; lWay < 3; ++lWay) {
            QString sError;
            bool bWritten = false;
            if (lWay == 0) {
                bWritten = SafeFile::bWriteFile(oScene.sPath, "zip data", &sError);
            } else if (lWay == 1) {
                bool bCalled = false;
                bWritten = SafeFile::bWriteWith(
                    oScene.sPath,
                    [&bCalled](QIODevice& oDevice) {
                        bCalled = true;
                        return oDevice.write("png") == 3;
                    },
                    &sError);
                QVERIFY2(!bCalled, "the writer ran although the path was refused");
            } else {
                QVERIFY(!SafeFile::bCheckWritable(oScene.sPath, &sError));
            }
            QVERIFY(!bWritten);
            QVERIFY2(sError.contains(oScene.sPath), qPrintable(sError));
            QVERIFY2(sError.contains(kind), qPrintable(sError));
        }
        QCOMPARE(dwModeOf(oScene.sPath), dwBefore);
        oScene.vVerifyUntouched({QStringLiteral("report.zip")});
    }

    // A link planted between the check and the rename is replaced itself,
    // its target is never written; a folder planted then makes it fail.
    void writeRacedByAPlantAfterTheCheck_data()
    {
        QTest::addColumn<int>("plant");
        QTest::newRow("link to an existing file") << int(PLANT_LINK_TO_FILE);
        QTest::newRow("dangling link") << int(PLANT_DANGLING_LINK);
        QTest::newRow("folder") << int(PLANT_FOLDER);
        QTest::newRow("FIFO") << int(PLANT_FIFO);
    }

    void writeRacedByAPlantAfterTheCheck()
    {
        QFETCH(int, plant);
        const Scene oScene(QStringLiteral("write-raced"));
        SafeFile::Writer oWriter(oScene.sPath);
        QString sError;
        QVERIFY2(oWriter.bOpen(&sError), qPrintable(sError));
        QCOMPARE(oWriter.poDevice()->write("zip data"), qint64(8));
        QVERIFY(oScene.bPlant(Plant(plant)));
        QVERIFY(!oWriter.bCommit(&sError));
        QVERIFY2(sError.contains(oScene.sPath), qPrintable(sError));
        oScene.vVerifyUntouched({QStringLiteral("report.zip")});
    }

    void writeCreatesOrReplacesARegularFile_data()
    {
        QTest::addColumn<int>("plant");
        QTest::addColumn<int>("oldMode");
        QTest::addColumn<int>("askedMode");
        QTest::addColumn<int>("expectedMode");
        QTest::newRow("new file, umask 022") << int(PLANT_NOTHING) << 0 << SafeFile::MODE_DEFAULT << 0644;
        QTest::newRow("new file, private") << int(PLANT_NOTHING) << 0 << 0600 << 0600;
        QTest::newRow("replaced file keeps its mode") << int(PLANT_REGULAR) << 0640 << SafeFile::MODE_DEFAULT << 0640;
        QTest::newRow("replaced file, asked mode") << int(PLANT_REGULAR) << 0644 << 0600 << 0600;
    }

    void writeCreatesOrReplacesARegularFile()
    {
        QFETCH(int, plant);
        QFETCH(int, oldMode);
        QFETCH(int, askedMode);
        QFETCH(int, expectedMode);
        const mode_t dwOldUmask = ::umask(022);
        const Scene oScene(QStringLiteral("write-ok"));
        QVERIFY(oScene.bPlant(Plant(plant)));
        if (oldMode)
            QVERIFY(::chmod(QFile::encodeName(oScene.sPath).constData(), static_cast<mode_t>(oldMode)) == 0);
        QString sError;
        const QByteArray baData(100000, 'x');
        // While the data is written, the only file in the folder is the
        // temporary one beside the target, private to this user.
        const bool bWritten = SafeFile::bWriteWith(
            oScene.sPath,
            [&](QIODevice& oDevice) {
                const QStringList asTemp =
                    QDir(oScene.sFolder).entryList({QStringLiteral(".report.zip.*")}, QDir::Files | QDir::Hidden);
                if (asTemp.size() != 1 || (dwModeOf(oScene.sFolder + QLatin1Char('/') + asTemp[0]) & 0777) != 0600)
                    return false;
                return oDevice.write(baData) == baData.size();
            },
            &sError, askedMode);
        ::umask(dwOldUmask);
        QVERIFY2(bWritten, qPrintable(sError));
        QFile oFile(oScene.sPath);
        QVERIFY(oFile.open(QIODevice::ReadOnly));
        QCOMPARE(oFile.readAll(), baData);
        QCOMPARE(int(dwModeOf(oScene.sPath) & 07777), expectedMode);
        oScene.vVerifyUntouched({QStringLiteral("report.zip")});
    }

    void writeFailureLeavesNothing_data()
    {
        QTest::addColumn<int>("plant");
        QTest::newRow("no file before") << int(PLANT_NOTHING);
        QTest::newRow("a file before") << int(PLANT_REGULAR);
    }

    void writeFailureLeavesNothing()
    {
        QFETCH(int, plant);
        const Scene oScene(QStringLiteral("write-failed"));
        QVERIFY(oScene.bPlant(Plant(plant)));
        const QStringList asBefore = QDir(oScene.sFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QString sError;
        QVERIFY(!SafeFile::bWriteWith(
            oScene.sPath, [](QIODevice& oDevice) { return oDevice.write("half") == 4 && false; }, &sError));
        QVERIFY2(sError.contains(oScene.sPath), qPrintable(sError));
        {
            SafeFile::Writer oWriter(oScene.sPath);
            QVERIFY(oWriter.bOpen(&sError));
            oWriter.poDevice()->write("abandoned");
        }
        oScene.vVerifyUntouched(asBefore);
        if (plant == PLANT_REGULAR) {
            QFile oFile(oScene.sPath);
            QVERIFY(oFile.open(QIODevice::ReadOnly));
            QCOMPARE(oFile.readAll(), QByteArray("old contents\n"));
        }
        // A folder that does not exist is named with the path.
        const QString sMissing = oScene.sFolder + QStringLiteral("/no/such/folder/out.json");
        QVERIFY(!SafeFile::bWriteFile(sMissing, "{}", &sError));
        QVERIFY2(sError.contains(sMissing), qPrintable(sError));
    }

    void readTakesOnlyRegularFiles_data()
    {
        QTest::addColumn<int>("plant");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("why");
        QTest::newRow("FIFO") << int(PLANT_FIFO) << int(SafeFile::ReadStatus::Refused) << "a FIFO";
        QTest::newRow("link to a FIFO") << int(PLANT_LINK_TO_FIFO) << int(SafeFile::ReadStatus::Refused)
                                        << "a symbolic link";
        QTest::newRow("link to a device")
            << int(PLANT_LINK_TO_DEVICE) << int(SafeFile::ReadStatus::Refused) << "a symbolic link";
        QTest::newRow("device") << int(PLANT_DEVICE) << int(SafeFile::ReadStatus::Refused) << "a device";
        QTest::newRow("link to a file") << int(PLANT_LINK_TO_FILE) << int(SafeFile::ReadStatus::Refused)
                                        << "a symbolic link";
        QTest::newRow("folder") << int(PLANT_FOLDER) << int(SafeFile::ReadStatus::Refused) << "a folder";
        QTest::newRow("nothing") << int(PLANT_NOTHING) << int(SafeFile::ReadStatus::Missing) << "no file at";
    }

    void readTakesOnlyRegularFiles()
    {
        QFETCH(int, plant);
        QFETCH(int, status);
        QFETCH(QString, why);
        const Scene oScene(QStringLiteral("read-refused"));
        if (!oScene.bPlant(Plant(plant)))
            QSKIP("this user cannot make that file type here");
        QByteArray baData = "stale";
        QString sError;
        SafeFile::ReadStatus eStatus = SafeFile::ReadStatus::Read;
        // A FIFO opened for reading would wait for a writer for ever; the
        // test would then time out instead of passing.
        QVERIFY(!SafeFile::bReadFile(oScene.sPath, 1 << 20, &baData, &sError, &eStatus, SafeFile::READ_TAIL));
        QCOMPARE(int(eStatus), status);
        QVERIFY(baData.isEmpty());
        QVERIFY2(sError.contains(oScene.sPath) && sError.contains(why), qPrintable(sError));
    }

    void readIsBounded_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("firstByte");
        QTest::addColumn<int>("expectedSize");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("below the bound") << 1000 << 4096 << int(SafeFile::READ_HEAD) << 0 << 1000 << false;
        QTest::newRow("at the bound") << 4096 << 4096 << int(SafeFile::READ_HEAD) << 0 << 4096 << false;
        QTest::newRow("head of a longer file") << 10000 << 4096 << int(SafeFile::READ_HEAD) << 0 << 4096 << true;
        QTest::newRow("tail of a longer file")
            << 10000 << 4096 << int(SafeFile::READ_TAIL) << (10000 - 4096) << 4096 << true;
        QTest::newRow("empty file") << 0 << 4096 << int(SafeFile::READ_TAIL) << 0 << 0 << false;
        QTest::newRow("zero bound") << 10 << 0 << int(SafeFile::READ_HEAD) << 0 << 0 << true;
    }

    void readIsBounded()
    {
        QFETCH(int, size);
        QFETCH(int, bound);
        QFETCH(int, flags);
        QFETCH(int, firstByte);
        QFETCH(int, expectedSize);
        QFETCH(bool, truncated);
        const Scene oScene(QStringLiteral("read-bounded"));
        QByteArray baFile;
        for (int i = 0; i < size; ++i)
            baFile.append(char('a' + (i % 26)));
        QFile oFile(oScene.sPath);
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write(baFile);
        oFile.close();
        QByteArray baData;
        QString sError;
        bool bTruncated = !truncated;
        SafeFile::ReadStatus eStatus = SafeFile::ReadStatus::Failed;
        QVERIFY2(SafeFile::bReadFile(oScene.sPath, bound, &baData, &sError, &eStatus, flags, &bTruncated),
                 qPrintable(sError));
        QCOMPARE(int(eStatus), int(SafeFile::ReadStatus::Read));
        QCOMPARE(baData, baFile.mid(firstByte, expectedSize));
        QCOMPARE(bTruncated, truncated);
    }

    // Files under /proc report a size of 0 and are read to their end.
    void readProcFile()
    {
        QByteArray baData;
        QString sError;
        QVERIFY2(SafeFile::bReadFile(QStringLiteral("/proc/self/status"), 1 << 20, &baData, &sError),
                 qPrintable(sError));
        QVERIFY(baData.contains("Umask:"));
    }

    // In a folder open to all (sticky, as the temporary folder) only this
    // user's own files are read; elsewhere the owner does not matter.
    void readInASharedFolder_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<bool>("read");
        QTest::newRow("sticky, own file") << 01777 << false << true;
        QTest::newRow("sticky, another user's file") << 01777 << true << false;
        QTest::newRow("open to all, another user's file") << 0777 << true << false;
        QTest::newRow("private folder, another user's file") << 0755 << true << true;
    }

    void readInASharedFolder()
    {
        QFETCH(int, folderMode);
        QFETCH(bool, otherOwner);
        QFETCH(bool, read);
        const Scene oScene(QStringLiteral("read-shared"));
        QVERIFY(oScene.bPlant(PLANT_REGULAR));
        if (otherOwner && ::chown(QFile::encodeName(oScene.sPath).constData(), 65534, 65534) != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(::chmod(QFile::encodeName(oScene.sFolder).constData(), static_cast<mode_t>(folderMode)) == 0);
        QByteArray baData;
        QString sError;
        SafeFile::ReadStatus eStatus = SafeFile::ReadStatus::Failed;
        QCOMPARE(SafeFile::bReadFile(oScene.sPath, 1 << 20, &baData, &sError, &eStatus), read);
        if (read) {
            QCOMPARE(baData, QByteArray("old contents\n"));
        } else {
            QCOMPARE(int(eStatus), int(SafeFile::ReadStatus::Refused));
            QVERIFY2(sError.contains(oScene.sPath) && sError.contains(QLatin1String("another user")),
                     qPrintable(sError));
        }
    }

    void appendOwnLog_data()
    {
        QTest::addColumn<int>("plant");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<bool>("opened");
        QTest::newRow("new file") << int(PLANT_NOTHING) << false << true;
        QTest::newRow("own file") << int(PLANT_REGULAR) << false << true;
        QTest::newRow("another user's file") << int(PLANT_REGULAR) << true << false;
        QTest::newRow("link to a file") << int(PLANT_LINK_TO_FILE) << false << false;
        QTest::newRow("dangling link") << int(PLANT_DANGLING_LINK) << false << false;
        QTest::newRow("FIFO") << int(PLANT_FIFO) << false << false;
        QTest::newRow("link to a FIFO") << int(PLANT_LINK_TO_FIFO) << false << false;
        QTest::newRow("folder") << int(PLANT_FOLDER) << false << false;
    }

    void appendOwnLog()
    {
        QFETCH(int, plant);
        QFETCH(bool, otherOwner);
        QFETCH(bool, opened);
        const Scene oScene(QStringLiteral("append"));
        QVERIFY(::chmod(QFile::encodeName(oScene.sFolder).constData(), 01777) == 0);
        QVERIFY(oScene.bPlant(Plant(plant)));
        const QByteArray baPath = QFile::encodeName(oScene.sPath);
        if (plant == PLANT_REGULAR)
            QVERIFY(::chmod(baPath.constData(), 0644) == 0);
        if (otherOwner && ::chown(baPath.constData(), 65534, 65534) != 0)
            QSKIP("giving a file to another user needs root");
        const mode_t dwOldUmask = ::umask(0);
        const int lFd = SafeFile::lOpenOwnForAppend(baPath.constData());
        ::umask(dwOldUmask);
        QCOMPARE(lFd >= 0, opened);
        if (lFd >= 0) {
            QCOMPARE(::write(lFd, "line\n", 5), ssize_t(5));
            ::close(lFd);
            // Created or found in a folder open to all: private.
            QCOMPARE(int(dwModeOf(oScene.sPath) & 0777), 0600);
            QFile oFile(oScene.sPath);
            QVERIFY(oFile.open(QIODevice::ReadOnly));
            QVERIFY(oFile.readAll().endsWith("line\n"));
        }
        oScene.vVerifyUntouched({QStringLiteral("report.zip")});
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "test_safe_file.moc"
