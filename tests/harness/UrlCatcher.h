#ifndef URLCATCHER_H
#define URLCATCHER_H

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop's browser and file manager: what the code hands
// to QDesktopServices for these schemes is recorded, not opened, as long as
// the catcher lives.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(const QStringList& asSchemes = {QStringLiteral("http"), QStringLiteral("https")});
    ~UrlCatcher() override;

    QList<QUrl> aoUrls;

public slots:
    void open(const QUrl& oUrl);

private:
    QStringList m_asSchemes;
};

#endif
