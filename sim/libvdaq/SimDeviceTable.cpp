#include "SimDeviceTable.h"

#include "SimCardBuilder.h"
#include "SimRegisters.h"

SimDeviceTable SimDeviceTable::oPlan(const SimScenario& oScenario, const SimStoreContent& oStore, QStringList& asErrors)
{
    // Device names: the installed cards in the order of the device mapping,
    // then the mapped remote cards (named as the mapping tab shows them:
    // after the installed cards), then the demo cards, which the mapping
    // does not cover. So no two devices ever share a name.
    SimDeviceTable oTable;
    oTable.aoSpecs = aoApplyMapping(oScenario.aoCards, oStore, asErrors);
    oTable.lInstalled = oTable.aoSpecs.size();
    oTable.asRemoteMap = oStore.bMapping ? oStore.asRemoteMap : QStringList();
    oTable.aoSpecs += oStore.aoDemoCards;
    // Every card's handle answers the driver version too.
    for (SimCardSpec& oSpec : oTable.aoSpecs)
        oSpec.dwDriverVersion = oScenario.oDriver.dwVersion;

    return oTable;
}

void SimDeviceTable::vBuild(const std::vector<std::shared_ptr<SimCard>>& aoOld)
{
    aoLocal.clear();
    aoSync.clear();
    aoLocal.reserve(static_cast<size_t>(aoSpecs.size()));
    for (int i = 0; i < aoSpecs.size(); ++i) {
        // A card that did not change keeps its state (configuration blocks, firmware).
        const size_t uIndex = static_cast<size_t>(i);
        if (uIndex < aoOld.size() && aoOld[uIndex]->oSpec() == aoSpecs.at(i))
            aoLocal.push_back(aoOld[uIndex]);
        else
            aoLocal.push_back(SimCardBuilder::poBuild(aoSpecs.at(i), lDeviceIndex(i)));
    }

    // One sync device per card with a star-hub, in list order. Its members
    // are given by the card or, for demo cards, by the shared sync group.
    for (int i = 0; i < aoSpecs.size(); ++i) {
        const SimCardSpec& oCarrier = aoSpecs.at(i);
        if (!oCarrier.bHasStarhub)
            continue;
        SimCardSpec oSync;
        oSync.eKind = SimCardSpec::SYNC;
        oSync.sOrigin = QStringLiteral("sync%1 (star-hub on %2)").arg(aoSync.size()).arg(oCarrier.sOrigin);
        oSync.sKey = QStringLiteral("sync:") + oCarrier.sKey;
        oSync.dwOpenError = oCarrier.oStarhub.dwOpenError;
        oSync.sOpenErrorText = oCarrier.oStarhub.sOpenErrorText;
        if (!oCarrier.oStarhub.alMembers.isEmpty()) {
            oSync.alSyncMembers = oCarrier.oStarhub.alMembers;
            oSync.alSyncConnectors = oCarrier.oStarhub.alConnectors;
        } else if (oCarrier.bDemo && oCarrier.lSyncGroup >= 0) {
            for (int j = 0; j < aoSpecs.size() && oSync.alSyncMembers.size() < SimReg::SYNC_MAX_MEMBERS; ++j) {
                if (aoSpecs.at(j).bDemo && aoSpecs.at(j).lSyncGroup == oCarrier.lSyncGroup &&
                    !aoSpecs.at(j).dwOpenError)
                    oSync.alSyncMembers.append(lDeviceIndex(j));
            }
        } else {
            oSync.alSyncMembers.append(lDeviceIndex(i));
        }
        if (oSync.alSyncConnectors.isEmpty()) {
            for (int k = 0; k < oSync.alSyncMembers.size(); ++k)
                oSync.alSyncConnectors.append(k);
        }
        aoSync.push_back(SimCardBuilder::poBuild(oSync, static_cast<int32_t>(aoSync.size())));
    }
}

int32_t SimDeviceTable::lDeviceIndex(int32_t lSpec) const
{
    return lSpec < lInstalled ? lSpec : lSpec + asRemoteMap.size();
}

QVector<SimCardSpec> SimDeviceTable::aoApplyMapping(const QVector<SimCardSpec>& aoSpecs, const SimStoreContent& oStore,
                                                    QStringList& asErrors)
{
    if (!oStore.bMapping || oStore.aoLocalMap.isEmpty())
        return aoSpecs;
    // Each mapped name takes the card of its original name; cards no entry
    // names keep their order in the places left.
    QVector<int32_t> alSource(aoSpecs.size(), -1);
    QVector<bool> abUsed(aoSpecs.size(), false);
    for (const auto& oEntry : oStore.aoLocalMap) {
        if (oEntry.first >= aoSpecs.size() || oEntry.second >= aoSpecs.size() || abUsed[oEntry.second] ||
            alSource[oEntry.first] >= 0) {
            asErrors.append(QStringLiteral("device mapping vdaq%1 -> vdaq%2 does not fit the %3 local devices; "
                                           "mapping not applied")
                                .arg(oEntry.first)
                                .arg(oEntry.second)
                                .arg(aoSpecs.size()));
            return aoSpecs;
        }
        alSource[oEntry.first] = oEntry.second;
        abUsed[oEntry.second] = true;
    }
    int32_t lNext = 0;
    for (int32_t& lSource : alSource) {
        if (lSource >= 0)
            continue;
        while (abUsed[lNext])
            ++lNext;
        lSource = lNext;
        abUsed[lNext] = true;
    }
    QVector<int32_t> alNewIndex(aoSpecs.size());
    for (int i = 0; i < alSource.size(); ++i)
        alNewIndex[alSource[i]] = i;
    QVector<SimCardSpec> aoMapped;
    for (int i = 0; i < alSource.size(); ++i) {
        SimCardSpec oSpec = aoSpecs.at(alSource[i]);
        if (alSource[i] != i)
            oSpec.lMappingState = 1;
        for (int32_t& lMember : oSpec.oStarhub.alMembers) {
            if (lMember >= 0 && lMember < alNewIndex.size())
                lMember = alNewIndex[lMember];
        }
        aoMapped.append(oSpec);
    }
    return aoMapped;
}
