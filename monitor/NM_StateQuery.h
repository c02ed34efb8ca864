// Runs the state query off the GUI thread, one at a time, so the window
// never waits for the network. A result of an address that was replaced
// while its query ran is dropped.
#ifndef NM_STATEQUERY_H
#define NM_STATEQUERY_H

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

class NM_StateQuery : public QObject
{
    Q_OBJECT

public:
    static constexpr uint32_t TIMEOUT_MS = 1000;

    struct Result
    {
        uint32_t dwResult = 0;
        int32_t lState = 0;
        QByteArray baName;
    };

    explicit NM_StateQuery(QObject* poParent = nullptr);
    ~NM_StateQuery() override;

    void vSetAddress(const QString& sAddress);
    const QString& sAddress() const { return m_sAddress; }

    // Starts a query unless one is running: its answer will come, and when
    // it was for an older address, a query of the current one follows at once.
    void vQuery();
    bool bBusy() const { return m_oWatcher.isRunning(); }

    // The query itself, on the calling thread.
    static Result oRun(const QByteArray& baAddress, uint32_t dwTimeoutMs);

signals:
    void sigResult(const NM_StateQuery::Result& oResult);

private slots:
    void slFinished();

private:
    QFutureWatcher<Result> m_oWatcher;
    QString m_sAddress;
    QString m_sRunningAddress;
};

Q_DECLARE_METATYPE(NM_StateQuery::Result)

#endif
