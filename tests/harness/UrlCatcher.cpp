#include "UrlCatcher.h"

#include <QDesktopServices>

UrlCatcher::UrlCatcher(const QStringList& asSchemes) : m_asSchemes(asSchemes)
{
    for (const QString& s : m_asSchemes)
        QDesktopServices::setUrlHandler(s, this, "open");
}

UrlCatcher::~UrlCatcher()
{
    for (const QString& s : m_asSchemes)
        QDesktopServices::unsetUrlHandler(s);
}

void UrlCatcher::open(const QUrl& oUrl)
{
    aoUrls << oUrl;
}
