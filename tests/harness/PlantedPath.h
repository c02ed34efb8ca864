// What another user plants at a path the programs write or read, in a
// test's own folder: a "shared" folder holding the path under test, and a
// "home" folder beside it with the files a planted link points to.
#ifndef PLANTEDPATH_H
#define PLANTEDPATH_H

#include <QString>
#include <QStringList>

class PlantedPath
{
public:
    enum Kind
    {
        NOTHING,
        REGULAR,       // a file of this user with "old contents\n"
        LINK_TO_FILE,  // to the victim file in "home"
        DANGLING_LINK, // to a name in "home" that does not exist
        FOLDER,
        FIFO,
        LINK_TO_FIFO,   // to a FIFO in "home"
        LINK_TO_DEVICE, // to /dev/zero
        DEVICE,         // a character device node (needs the right to make one)
    };

    // A fresh scene under the test's folder; sName is the planted file's name.
    PlantedPath(const QString& sCase, const QString& sName);

    // Plants eKind at sPath(); false when it could not.
    bool bPlant(Kind eKind);
    QString sPath() const { return m_sPath; }
    QString sShared() const { return m_sShared; }
    // How the programs name what was planted ("a symbolic link", "a folder", "a FIFO").
    static QString sKindWords(Kind eKind);

    // Empty when nothing outside the shared folder changed (the victim
    // file, the FIFO, no file made through a dangling link), the shared
    // folder holds nothing but asExpected (no temporary file left) and the
    // planted thing is still what it was; else what changed.
    QString sUntouched(const QStringList& asExpected) const;
    QString sUntouched() const;

private:
    QString m_sShared;
    QString m_sPath;
    QString m_sVictim;
    QString m_sNowhere;
    QString m_sFifo;
    Kind m_ePlanted = NOTHING;
};

#endif
