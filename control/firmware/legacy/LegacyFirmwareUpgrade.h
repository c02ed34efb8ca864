#ifndef LEGACYFIRMWAREUPGRADE_H
#define LEGACYFIRMWAREUPGRADE_H

#include <QString>
#include <cstdint>
#include <memory>

#include "control/firmware/legacy/IspChain.h"
#include "control/firmware/legacy/IspProgrammer.h"

namespace vdaqctrlcenter {
class CKernelHandleBase;
}

// The progress object of a legacy update: the text of the component being
// written ("Writing %s ...").
struct LegacyProgress
{
    QString sText;
};

// Firmware of an older card (Ark, Bex) over its ISP chain: finds the chain's
// devices, reads their versions, finds newer files in the firmware folder and
// programs them with verification.
class LegacyFirmwareUpgrade
{
public:
    enum Component
    {
        CONTROL,
        CLOCK,
        MODULE_A,
        MODULE_B,
        EXTRA,
        COMPONENTS
    };

    struct ComponentInfo
    {
        const char* szName;  // in messages
        const char* szLabel; // in the status text
        int32_t lReadPosition;
        int32_t lProgramPosition;
    };
    static const ComponentInfo& oComponent(int lComponent);

    static constexpr const char* kNoError = "no error";
    static constexpr uint32_t kSignatureType2 = 0;
    static constexpr uint32_t kSignatureType3 = 64;
    static constexpr uint32_t kSignatureInvalid = 4032;

    // Resets the JTAG interface, identifies it and scans the chain; a failure
    // leaves its text in sMessage() and bReady() false.
    LegacyFirmwareUpgrade(vdaqctrlcenter::CKernelHandleBase* poKernel, int32_t lBoardRevision,
                          uint32_t* pdwSignature = nullptr);
    ~LegacyFirmwareUpgrade();

    void vSetCardType(int32_t lCardType, uint32_t dwFeatures, uint32_t dwFunctionType);
    void vSetFirmwarePath(const QString& sFolder) { m_sFolder = sFolder; }
    // Milliseconds waited before a programmed device is read back (tests shorten it).
    void vSetSettleMs(int32_t lMs) { m_lSettleMs = lMs; }

    bool bReady() const { return m_bReady; }
    const QString& sMessage() const { return m_sMessage; }
    // The message buffer holds something other than its initial text (a
    // ready object may carry a notice, such as an empty Control).
    bool bHasMessage() const { return m_sMessage != QLatin1String(kNoError); }
    uint32_t dwSignature() const { return m_dwSignature; }
    IspChain* poChain() { return m_poChain.get(); }

    bool bPresent(int lComponent) const { return m_abPresent[lComponent]; }
    uint32_t dwCurrent(int lComponent) const { return m_adwCurrent[lComponent]; }
    uint32_t dwNew(int lComponent) const { return m_adwNew[lComponent]; }
    // A present component whose device holds no firmware (its user code reads
    // all ones): it needs programming whatever version a file carries.
    bool bBlank(int lComponent) const
    {
        return m_abPresent[lComponent] && m_adwCurrent[lComponent] == IspChain::kNoVersion;
    }
    // The current version of a present component is known to be on the card:
    // read from it, or programmed and read back as expected. Only these
    // versions go into the EEPROM record.
    bool bVerified(int lComponent) const { return m_abPresent[lComponent] && m_abVerified[lComponent]; }
    void vSetNew(int lComponent, uint32_t dwWord, const QString& sPath = QString());

    // Firmware type code of a component for this card; 0 when the family
    // has no such file.
    uint32_t dwFirmwareType(int lComponent) const;

    // "Firmware version Status:" and one line per present component; with
    // bSearch the new versions are first found in the folder. Returns whether
    // any component needs an update.
    bool bStatusText(QString& sText, bool bSearch);

    // Programs every component whose new version differs from the current
    // one (all present ones with bForce). bReloadedChanged tells that the
    // running Control firmware differs from the one just written (or a module
    // reloaded another version): the card needs a cold start. The result is
    // the AND of all components.
    bool bUpdate(bool& bReloadedChanged, LegacyProgress* poProgress, IspProgressFunction fnProgress, bool bForce);

private:
    void vFail(const QString& sText);
    // Device code at the component's programming position; -1 when none.
    int32_t lDeviceAt(int lComponent) const;

    vdaqctrlcenter::CKernelHandleBase* m_poKernel;
    std::unique_ptr<IspChain> m_poChain;
    bool m_bReady = false;
    QString m_sMessage = QLatin1String(kNoError);
    bool m_bFailed = false;
    uint32_t m_dwSignature = 0;
    int32_t m_lCardType = 0;
    uint32_t m_dwFeatures = 0;
    uint32_t m_dwFunctionType = 0;
    QString m_sFolder;
    int32_t m_lSettleMs = 1000;
    bool m_abPresent[COMPONENTS] = {};
    bool m_bConfigMemoryPresent = false;
    uint32_t m_adwCurrent[COMPONENTS] = {};
    bool m_abVerified[COMPONENTS] = {};
    uint32_t m_adwNew[COMPONENTS] = {};
    QString m_asNewPath[COMPONENTS];
};

#endif
