// The stay-awake lock against a logind of our own on a private message bus:
// the lock is asked for with the right arguments, held as the descriptor
// logind hands out, and given back at the end of the run, also when the run
// ends before logind answered.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QtTest>

#include "control/jobs/StayAwake.h"

#include <poll.h>
#include <unistd.h>

class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    QStringList asRequest;
    QList<int> alReadEnds; // one per lock handed out
    int lDelayMs = 0;

    // The lock is given back when every copy of the write end is closed.
    bool bReleased(int i) const
    {
        pollfd oPoll{alReadEnds.at(i), POLLIN, 0};
        return ::poll(&oPoll, 1, 0) == 1 && (oPoll.revents & POLLHUP);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& sWhat, const QString& sWho, const QString& sWhy,
                                    const QString& sMode)
    {
        asRequest = QStringList{sWhat, sWho, sWhy, sMode};
        if (lDelayMs)
            QThread::msleep(static_cast<unsigned long>(lDelayMs));
        int alPipe[2];
        if (::pipe(alPipe) != 0)
            return QDBusUnixFileDescriptor();
        alReadEnds << alPipe[0];
        QDBusUnixFileDescriptor oFd(alPipe[1]);
        ::close(alPipe[1]);
        return oFd;
    }
};

class TestStayAwake : public QObject
{
    Q_OBJECT

    QProcess m_oBus;
    FakeLogind m_oLogind;

private slots:
    void initTestCase()
    {
        m_oBus.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_oBus.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_oBus.waitForReadyRead(5000));
        const QByteArray baAddress = m_oBus.readLine().trimmed();
        QVERIFY(!baAddress.isEmpty());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", baAddress);
        QDBusConnection oService = QDBusConnection::connectToBus(QString::fromLatin1(baAddress), "logind");
        QVERIFY(oService.isConnected());
        QVERIFY(oService.registerService(QStringLiteral("org.freedesktop.login1")));
        QVERIFY(oService.registerObject(QStringLiteral("/org/freedesktop/login1"), &m_oLogind,
                                        QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        m_oBus.kill();
        m_oBus.waitForFinished();
    }

    void heldFromAcquireToRelease()
    {
        StayAwake oLock;
        oLock.vAcquire();
        QTRY_VERIFY(oLock.bHeld());
        QCOMPARE(m_oLogind.asRequest,
                 (QStringList{"sleep:idle", "Veltrona Control Center", "A card function is running", "block"}));
        const int i = m_oLogind.alReadEnds.size() - 1;
        QVERIFY(!m_oLogind.bReleased(i));
        // A second acquire of the same run asks for no second lock.
        oLock.vAcquire();
        QTest::qWait(50);
        QCOMPARE(m_oLogind.alReadEnds.size(), i + 1);
        oLock.vRelease();
        QVERIFY(!oLock.bHeld());
        QTRY_VERIFY(m_oLogind.bReleased(i));
    }

    // A run cancelled before logind answered never keeps the lock.
    void releasedBeforeTheAnswer()
    {
        StayAwake oLock;
        const int i = m_oLogind.alReadEnds.size();
        oLock.vAcquire();
        oLock.vRelease();
        QTRY_COMPARE(m_oLogind.alReadEnds.size(), i + 1);
        QTRY_VERIFY(m_oLogind.bReleased(i));
        QVERIFY(!oLock.bHeld());
    }

    // The lock ends with its owner.
    void destroyedWhileHeld()
    {
        const int i = m_oLogind.alReadEnds.size();
        {
            StayAwake oLock;
            oLock.vAcquire();
            QTRY_VERIFY(oLock.bHeld());
        }
        QTRY_VERIFY(m_oLogind.bReleased(i));
    }
};

QTEST_MAIN(TestStayAwake)
#include "test_stay_awake.moc"
