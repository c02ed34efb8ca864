/*
 * Lists the check boxes of the demo dialog's feature groups with the bit each one sets, its
 * default caption and its object name. paoBoxes hands out the whole array and, when asked for it,
 * its length.
 */
#include "control/demo/DemoFeatureBits.h"

namespace {

using F = DemoFeatureBits;

// Basic and extended masks overlap in value (MULTI and SEGMENT_STATISTICS are both 0x1), so only
// bExtended tells which word a box acts on. LANBAY and the custom modification bits get no box
// here.
constexpr DemoFeatureBox s_aoBoxes[] = {
    {F::MULTI, false, "&Multiple Recording", "m_poMulti"},
    {F::GATE, false, "&Gated Sampling", "m_poGate"},
    {F::DIGITAL, false, "&Digital Inputs/Outputs", "m_poDigital"},
    {F::TIMESTAMP, false, "&Timestamp", "m_poTimestamp"},
    {F::STARHUB5, false, "Star-Hub 5 Cards", "m_poStarhub5"},
    {F::STARHUB16, false, "Star-Hub 16 Cards", "m_poStarhub16"},
    {F::ABA, false, "ABA M&ode", "m_poABA"},
    {F::BASEXIO, false, "&BaseXIO", "m_poBaseXIO"},
    {F::AMPLIFIER, false, "10V Amplifier Card", "m_poAmplifier"},
    {F::SSH_MASTER, false, "System Star-Hub Master", "m_poSSHMaster"},
    {F::SEQUENCE, false, "Se&quence Mode", "m_poSequence"},
    {F::AMP_MODULE, false, "10V Amplifier Module", "m_poAmpModule"},
    {F::SSH_SLAVE, false, "System Star-Hub Slave", "m_poSSHSlave"},
    {F::REMOTE_SERVER, false, "&Remote Server", "m_poRemoteServer"},
    {F::DIGITAL_SMB, false, "Digital I/O (SMB)", "m_poDigitalSMB"},
    {F::DIGITAL_FX2, false, "Digital I/O (FX2)", "m_poDigitalFX2"},
    {F::SEGMENT_STATISTICS, true, "Block Statistics", "m_poSegmentStatistics"},
    {F::AVERAGING, true, "Block Averaging", "m_poAveraging"},
    {F::BOXCAR, true, "Boxcar Averaging", "m_poBoxcar"},
    {F::PULSE_GEN, true, "Pulse Generators", "m_poPulseGen"},
    {F::DDS20, true, "DDS (20 tones)", "m_poCheckBoxDDS20"},
    {F::DDS50, true, "DDS (50 tones)", "m_poCheckBoxDDS50"},
    {F::AWG, true, "AWG", "m_poCheckBoxAWG"},
};

} // namespace

const DemoFeatureBox* DemoFeatureBits::paoBoxes(int32_t* plCount)
{
    // The count pointer may be null; the count is 23, sixteen basic boxes followed by seven
    // extended ones.
    if (plCount)
        *plCount = static_cast<int32_t>(sizeof s_aoBoxes / sizeof s_aoBoxes[0]);
    return s_aoBoxes;
}
