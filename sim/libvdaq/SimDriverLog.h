// The driver's own log file. Every line is written with one append, so lines
// of several threads never mix and nothing is lost when a process dies.
#ifndef SIMDRIVERLOG_H
#define SIMDRIVERLOG_H

#include <QString>
#include <atomic>
#include <mutex>

class SimDriverLog
{
public:
    SimDriverLog();
    ~SimDriverLog();

    // Chooses the file: sEnvPath when set, else sLogFolder when it exists,
    // else the temporary folder. bAppend keeps the old content.
    void vOpen(const QString& sEnvPath, const QString& sLogFolder, bool bAppend);
    QString sFileName() const;

    // Call lines follow the log level unless the program asked not to be logged.
    void vSetCallsSuppressed(bool bSuppressed) { m_bSuppressed = bSuppressed; }
    void vSetLevel(int32_t lLevel) { m_lLevel = lLevel; }
    int32_t lLevel() const { return m_lLevel; }
    bool bCallsEnabled() const { return !m_bSuppressed && m_lLevel.load(std::memory_order_relaxed) != 0; }

    void vLine(const char* szText);
    void vLine(const QString& sText) { vLine(sText.toUtf8().constData()); }

private:
    mutable std::mutex m_oMutex;
    int m_iFd = -1;
    long m_llPrefixSecond = -1;
    char m_acPrefix[80] = {};
    QString m_sFileName;
    std::atomic<bool> m_bSuppressed{false};
    std::atomic<int32_t> m_lLevel{1};
};

#endif
