// A device that answers the state query with whatever a test wants: scripted
// datagrams, from its own address or another one, at once or late. It runs
// on a thread of its own, because the query blocks its caller.
#ifndef FAKELANBAY_H
#define FAKELANBAY_H

#include <QByteArray>
#include <QString>
#include <QVector>
#include <atomic>
#include <mutex>
#include <thread>

class FakeLanbay
{
public:
    struct Answer
    {
        QByteArray baData;
        int lDelayMs = 0;
        bool bFromOtherAddress = false;
        bool bFromOtherPort = false; // the device's address, another port than 9758
    };

    // In an answer, stands for the address the request came from, as a device
    // sees the PC that asks.
    static constexpr const char* REQUESTER = "%REQUESTER%";

    // Listens on sAddress:9758; sOtherAddress is where "other" answers come from.
    FakeLanbay(const QString& sAddress, const QString& sOtherAddress);
    ~FakeLanbay();

    bool bListening() const { return m_lSocket >= 0 && m_lOther >= 0 && m_lOtherPort >= 0; }
    // Answers the next request with these datagrams, in order.
    void vScript(const QVector<Answer>& aoAnswers);
    QByteArray baLastRequest() const;

private:
    void vRun();

    int m_lSocket = -1;
    int m_lOther = -1;
    int m_lOtherPort = -1;
    int m_aiWake[2] = {-1, -1};
    mutable std::mutex m_oMutex;
    QVector<Answer> m_aoAnswers;
    QByteArray m_baRequest;
    std::atomic<bool> m_bStop{false};
    std::thread m_oThread;
};

#endif
