// The devices the simulated driver lists, built from the scenario and the
// driver settings store. Device names: the installed cards in the order of
// the device mapping, then the mapped remote cards, then the demo cards; one
// sync device per card with a star-hub, in list order.
#ifndef SIMDEVICETABLE_H
#define SIMDEVICETABLE_H

#include "SimCard.h"
#include "SimDemoStore.h"
#include "SimScenario.h"

#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

struct SimDeviceTable
{
    QVector<SimCardSpec> aoSpecs; // installed cards (mapped), then demo cards
    int32_t lInstalled = 0;
    QStringList asRemoteMap; // the mapped remote cards' resource names
    std::vector<std::shared_ptr<SimCard>> aoLocal;
    std::vector<std::shared_ptr<SimCard>> aoSync;

    // The cards and their names; problems of the mapping go to asErrors.
    static SimDeviceTable oPlan(const SimScenario& oScenario, const SimStoreContent& oStore, QStringList& asErrors);
    // Builds the devices. A card of aoOld whose spec did not change keeps its
    // state (configuration blocks, firmware).
    void vBuild(const std::vector<std::shared_ptr<SimCard>>& aoOld);
    // The device number of a card of aoSpecs: the remote cards sit between
    // the installed and the demo cards.
    int32_t lDeviceIndex(int32_t lSpec) const;

    static QVector<SimCardSpec> aoApplyMapping(const QVector<SimCardSpec>& aoSpecs, const SimStoreContent& oStore,
                                               QStringList& asErrors);
};

#endif
