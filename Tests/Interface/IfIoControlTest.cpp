/*
 * The io-control dispatcher on an instance without a link: the checks every
 * code shares, the feature-field settings and their queries, the
 * notification masks, clients, the time-outs, the cyclic frame layout, the
 * debug message, the forwarding to the link and the codes without a case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcIoctlCodes.h"
#include "EcMaster.h"
#include "EcSdoServ.h"
#include "IfStubInstance.h"

namespace {

// Count and answer words are pre-filled with this pattern. It is neither 0 nor 1, so a 0 found
// after a call proves that the dispatcher wrote it, and an answer it left alone can't pass for
// EC_FALSE or EC_TRUE.
const EC_T_DWORD C_dwUntouched = 0xA5A5A5A5;

// Gives each test an instance of its own, since gtest builds a new fixture per test; settings,
// masks and clients of one test don't reach the next. A test sends a code through Ioctl, SetWord
// or GetWord and then looks past the dispatcher, at the descriptor behind m_pIf, at Master() or at
// Ff(), to see what the call really changed.
class IfIoControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
        m_pHeld.reset(new HeldInstance(&oParms, EC_FALSE));
        m_pIf = m_pHeld->pIf;
        // A fatal failure here makes gtest skip the test body, so the tests and helpers can
        // dereference m_pIf without a check of their own. TearDown still runs.
        ASSERT_NE(nullptr, m_pIf);
    }
    // Releases the holder before the fixture's members are destroyed. m_pIf isn't cleared with it
    // and must not be used from here on.
    void TearDown() override { m_pHeld.reset(); }

    /* one call with the buffers given (NULL and 0 for none); *pdwNumOut as the dispatcher left it */
    EC_T_DWORD Ioctl(EC_T_DWORD dwCode, const void* pvIn, size_t nIn, void* pvOut = nullptr, size_t nOut = 0,
                     EC_T_DWORD* pdwNumOut = nullptr)
    {
        // The dispatcher gets this local, not the caller's word. Whatever a test stored in its own
        // count beforehand has no influence, and a count the dispatcher doesn't touch comes back
        // as the pattern.
        EC_T_DWORD      dwNumOut = C_dwUntouched;
        // The block is filled by position: input, its size, output, its size, count. One pointer
        // type serves both directions, so the cast drops const from the input; some tests pass
        // const objects, which a code must therefore not write to.
        EC_T_IOCTLPARMS oParms   = {(EC_T_BYTE*)pvIn, (EC_T_DWORD)nIn, (EC_T_BYTE*)pvOut, (EC_T_DWORD)nOut, &dwNumOut};
        EC_T_DWORD      dwRes    = m_pIf->IoControl(dwCode, &oParms);
        // Tests that care only about the status leave the pointer out.
        if (pdwNumOut != nullptr) {
            *pdwNumOut = dwNumOut;
        }
        return dwRes;
    }
    /* a code that takes one word */
    EC_T_DWORD SetWord(EC_T_DWORD dwCode, EC_T_DWORD dwValue) { return Ioctl(dwCode, &dwValue, sizeof(dwValue)); }
    /* a code that answers one word: the word, with the call's status and count checked */
    EC_T_DWORD GetWord(EC_T_DWORD dwCode, const void* pvIn = nullptr, size_t nIn = 0)
    {
        // Starts as the pattern, so a code that reports success without writing its answer fails
        // the caller's comparison, even when the expected answer is EC_FALSE.
        EC_T_DWORD dwValue  = C_dwUntouched;
        EC_T_DWORD dwNumOut = 0;
        // EXPECT and not ASSERT: gtest's fatal assertions return without a value and don't compile
        // in a function that returns one. After a failure the test goes on with the word as it
        // stands.
        EXPECT_EQ(EC_E_NOERROR, Ioctl(dwCode, pvIn, nIn, &dwValue, sizeof(dwValue), &dwNumOut));
        EXPECT_EQ(sizeof(dwValue), dwNumOut);
        return dwValue;
    }
    // A reference into the running master, for reading results and for planting a starting state
    // that no code used here produces.
    CZentrel&                  Master() { return *m_pIf->m_oVelEcatDesc.poMaster; }
    // The live feature field, not a copy: a value read through it after a call is the new one. To
    // compare before and after, copy first, as Snapshot does.
    EC_T_INTFEATUREFIELD_DESC& Ff() { return Master().m_FeatureField; }

    // Owns the instance; m_pIf points into it.
    std::unique_ptr<HeldInstance> m_pHeld;
    // Borrowed from m_pHeld, valid from SetUp to TearDown.
    CQuorInterface*               m_pIf = nullptr;
};

// One row per code for the buffer checks. A size of 0 means that the code has no record in that
// direction, and the test then leaves out the calls that would shorten or remove it.
struct CodeSizes
{
    EC_T_DWORD dwCode;
    // The least input accepted. The test claims one byte less and expects a refusal: for one word
    // of 4 bytes it claims 3.
    size_t     nIn;
    size_t     nOut;
};

// A word in this file is an EC_T_DWORD. The one row whose input is narrower spells out
// sizeof(EC_T_WORD) instead.
const size_t C_nWord = sizeof(EC_T_DWORD);

/* every code that takes or gives a record, with the least it takes and the least room it needs */
const CodeSizes C_aSizes[] = {
    {EC_IOCTL_REGISTERCLIENT, sizeof(EC_T_REGISTERPARMS), sizeof(EC_T_REGISTERRESULTS)},
    {EC_IOCTL_UNREGISTERCLIENT, C_nWord, 0},
    {EC_IOCTL_ISLINK_CONNECTED, 0, C_nWord},
    {EC_IOCTL_SET_FRAME_RESPONSE_ERROR_NOTIFY_MASK, C_nWord, 0},
    {EC_IOCTL_LINKLAYER_DBG_MSG, sizeof(EC_T_LINKLAYER_DBG_MSG_DESC), 0},
    {EC_IOCTL_RESET_SLAVE, C_nWord, 0},
    {EC_IOCTL_SLAVE_LINKMESSAGES, sizeof(EC_T_SLAVE_LINKMSG_DESC), 0},
    {EC_IOCTL_GET_CYCLIC_CONFIG_INFO, C_nWord, sizeof(EC_T_CYC_CONFIG_DESC)},
    {EC_IOCTL_GET_LINKLAYER_MODE, 0, sizeof(EC_T_LINKLAYER_MODE_DESC)},
    {EC_IOCTL_IS_SLAVETOSLAVE_COMM_CONFIGURED, 0, C_nWord},
    {EC_IOCTL_REGISTER_CYCFRAME_RX_CB, sizeof(EC_T_CYCFRAME_RX_CBDESC), 0},
    {EC_IOCTL_IS_MAIN_LINK_CONNECTED, 0, C_nWord},
    {EC_IOCTL_ADD_COE_INITCMD, sizeof(EC_T_ADD_COE_INITCMD_DESC), 0},
    {EC_IOCTL_GET_PDMEMORYSIZE, 0, sizeof(EC_T_MEMREQ_DESC)},
    {EC_IOCTL_REGISTER_PDMEMORYPROVIDER, sizeof(EC_T_MEMPROV_DESC), 0},
    {EC_IOCTL_SET_SLVSTAT_PERIOD, C_nWord, 0},
    {EC_IOCTL_GET_SLVSTATISTICS, C_nWord, sizeof(EC_T_SLVSTATISTICS_DESC)},
    {EC_IOCTL_SET_MBX_RETRYACCESS_COUNT, 6, 0},
    {EC_IOCTL_SET_MBX_RETRYACCESS_PERIOD, 6, 0},
    {EC_IOCTL_ALL_SLAVES_MUST_REACH_MASTER_STATE, C_nWord, 0},
    {EC_IOCTL_MASTEROD_SET_VALUE, sizeof(EC_T_MASTEROD_OBJECT_PARMS), 0},
    {EC_IOCTL_SET_CYCFRAME_LAYOUT, C_nWord, 0},
    {EC_IOCTL_SET_NOTIFICATION_ENABLED, sizeof(EC_T_SET_NOTIFICATION_ENABLED_PARMS), 0},
    {EC_IOCTL_GET_NOTIFICATION_ENABLED, sizeof(EC_T_GET_NOTIFICATION_ENABLED_PARMS), C_nWord},
    {EC_IOCTL_SET_COPYINFO_IN_SENDCYCFRAMES, C_nWord, 0},
    {EC_IOCTL_SET_BUS_CYCLE_TIME, C_nWord, 0},
    {EC_IOCTL_ADDITIONAL_VARIABLES_FOR_SPECIFIC_DATA_TYPES, C_nWord, 0},
    {EC_IOCTL_SET_IGNORE_INPUTS_ON_WKC_ERROR, C_nWord, 0},
    {EC_IOCTL_SET_GENENI_ASSIGN_EEPROM_BACK_TO_ECAT, C_nWord, 0},
    {EC_IOCTL_SET_AUTO_ACK_AL_STATUS_ERROR_ENABLED, C_nWord, 0},
    {EC_IOCTL_SET_AUTO_ADJUST_CYCCMD_WKC_ENABLED, C_nWord, 0},
    {EC_IOCTL_CLEAR_MASTER_INFO_COUNTERS, sizeof(EC_T_CLEAR_MASTER_INFO_COUNTERS_PARMS), 0},
    {EC_IOCTL_SET_SPLITTED_FRAME_PROCESSING_ENABLED, C_nWord, 0},
    {EC_IOCTL_SET_ADJUST_CYCFRAMES_AFTER_SLAVES_STATE_CHANGE, C_nWord, 0},
    {EC_IOCTL_GET_SLVSTAT_PERIOD, 0, C_nWord},
    {EC_IOCTL_SET_EOE_DEFFERED_SWITCHING_ENABLED, C_nWord, 0},
    {EC_IOCTL_SET_NEW_BUSSLAVES_TO_INIT, C_nWord, 0},
    {EC_IOCTL_SET_ZERO_INPUTS_ON_WKC_ZERO, C_nWord, 0},
    {EC_IOCTL_DC_SLV_SYNC_STATUS_GET, 0, sizeof(EC_T_DC_SYNC_NTFY_DESC)},
    {EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_SET, C_nWord, 0},
    {EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_GET, 0, C_nWord},
    {EC_IOCTL_DC_SHIFT_SYSTIME, sizeof(EC_T_DC_SHIFTSYSTIME_DESC), 0},
    {EC_IOCTL_DC_SETSYNCSTARTOFFSET, sizeof(EC_T_DC_STARTCYCSAFETY_DESC), 0},
    {EC_IOCTL_DC_FIRST_DC_SLV_AS_REF_CLOCK, C_nWord, 0},
    {EC_IOCTL_SB_STATUS_GET, 0, sizeof(EC_T_SB_STATUS_NTFY_DESC)},
    {EC_IOCTL_SB_SET_BUSCNF_VERIFY, C_nWord, 0},
    {EC_IOCTL_SB_SET_BUSCNF_VERIFY_PROP, sizeof(EC_T_SCANBUS_PROP_DESC), 0},
    {EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO, sizeof(EC_T_WORD), sizeof(EC_T_SB_SLAVEINFO_DESC)},
    {EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EEP, sizeof(EC_T_SB_SLAVEINFO_EEP_REQ_DESC), sizeof(EC_T_SB_SLAVEINFO_EEP_RES_DESC)},
    {EC_IOCTL_SB_ENABLE, C_nWord, 0},
    {EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EX, sizeof(EC_T_SB_SLAVEINFO_REQ_DESC), sizeof(EC_T_SB_SLAVEINFO_RES_DESC)},
    {EC_IOCTL_SB_SET_BUSCNF_READ_PROP, sizeof(EC_T_SCANBUS_PROP_DESC), 0},
    {EC_IOCTL_SB_SET_TOPOLOGY_CHANGED_DELAY, C_nWord, 0},
    {EC_IOCTL_SB_SET_ERROR_ON_CROSSED_LINES, C_nWord, 0},
    {EC_IOCTL_SB_SET_TOPOLOGY_CHANGE_AUTO_MODE, C_nWord, 0},
    {EC_IOCTL_SB_NOTIFY_UNEXPECTED_BUS_SLAVES, C_nWord, 0},
    {EC_IOCTL_SB_SET_RED_ENHANCED_LINE_CROSSED_DETECTION_ENABLED, C_nWord, 0},
    {EC_IOCTL_SB_SET_NOTIFY_NOT_CONNECTED_PORT_A, C_nWord, 0},
    {EC_IOCTL_SB_SET_NOTIFY_UNEXPECTED_CONNECTED_PORT, C_nWord, 0},
    {EC_IOCTL_SB_SET_JUNCTION_REDUNDANCY_ENABLED, C_nWord, 0},
    {EC_IOCTL_SB_GET_BUS_SLAVE_PORTS_INFO, C_nWord, sizeof(EC_T_BUS_SLAVE_PORTS_INFO)},
    {EC_IOCTL_SB_SET_ERROR_ON_LINE_BREAK, C_nWord, 0},
    {EC_IOCTL_HC_SETMODE, C_nWord, 0},
    {EC_IOCTL_HC_GETMODE, 0, C_nWord},
    {EC_IOCTL_HC_CONFIGURETIMEOUTS, sizeof(EC_T_HC_CONFIGURETIMEOUTS_DESC), 0},
    {EC_IOCTL_DCM_REGISTER_TIMESTAMP, sizeof(EC_T_REGISTER_TSPARMS), sizeof(EC_T_REGISTER_TSRESULTS)},
    {EC_IOCTL_DCM_REGISTER_STARTSO_CALLBACK, sizeof(EC_T_DC_SYNCSO_REGDESC), 0},
    {EC_IOCTL_DCM_GET_LOG, 0, sizeof(EC_T_DCM_LOG)},
    {EC_IOCTL_SET_FRAME_LOSS_SIMULATION, 4 * C_nWord, 0},
    {EC_IOCTL_SET_RXFRAME_LOSS_SIMULATION, 4 * C_nWord, 0},
    {EC_IOCTL_SET_TXFRAME_LOSS_SIMULATION, 4 * C_nWord, 0},
    {EC_IOCTL_GET_FAST_CONTEXT, 0, sizeof(EC_T_FAST_MASTER_DESC)},
};

/* what a refused call must leave as it was */
struct Snapshot
{
    // Copies the state at the moment of construction, so an object made before a call can be held
    // against one made after it.
    explicit Snapshot(CQuorInterface* pIf)
        : oFf(pIf->m_oVelEcatDesc.poMaster->m_FeatureField),
          byClients(pIf->m_oVelEcatDesc.byNumRegisteredClnts),
          dwOrderId(pIf->m_oVelEcatDesc.dwOrderId)
    {
    }
    bool operator==(const Snapshot& o) const
    {
        // The field is compared as raw bytes, so a member added to it later is covered without a
        // change here.
        return (memcmp(&oFf, &o.oFf, sizeof(oFf)) == 0) && (byClients == o.byClients) && (dwOrderId == o.dwOrderId);
    }
    // Held by value; a reference would follow the live field and compare equal to it whatever a
    // call had changed.
    EC_T_INTFEATUREFIELD_DESC oFf;
    EC_T_BYTE                 byClients;
    EC_T_DWORD                dwOrderId;
};

} // namespace

/* Each missing or short buffer is refused with 0x9811000B before anything happens, and the count of output
 * bytes reads 0 whatever it held before. */
TEST_F(IfIoControlTest, MissingOrShortBuffersAreRefusedAndChangeNothing)
{
    // The calls below claim the sizes of the table for these buffers, so a row with a record above
    // 512 bytes needs larger ones here.
    std::vector<EC_T_BYTE> aIn(512, 0);
    std::vector<EC_T_BYTE> aOut(512, 0);
    for (const CodeSizes& c : C_aSizes) {
        // All rows share the same assertions; without the trace a failure would not tell which
        // code it belongs to.
        SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << c.dwCode);
        // One call that has to be refused. With bBlock false the dispatcher gets a null block and
        // the four buffer fields are not used.
        struct Call
        {
            const char* szCase;
            bool        bBlock;
            const void* pvIn;
            size_t      nIn;
            void*       pvOut;
            size_t      nOut;
        };
        // A row with both records gives five calls: no block, two with a bad input, two with a bad
        // output. A row that takes one word and answers nothing gives three.
        std::vector<Call> aCalls = {{"no parameter block", false, nullptr, 0, nullptr, 0}};
        // Without this test nIn - 1 would wrap from 0 to the largest size_t, and the call would
        // claim a huge input instead of a short one.
        if (c.nIn != 0) {
            // The size stays right and the output is complete, so the null pointer is the one
            // reason left for a refusal.
            aCalls.push_back({"no input buffer", true, nullptr, c.nIn, aOut.data(), c.nOut});
            // The buffer behind the pointer is full-sized; just the claimed length is short, so
            // the check has to go by the length.
            aCalls.push_back({"input one byte short", true, aIn.data(), c.nIn - 1, aOut.data(), c.nOut});
        }
        // Here the input is complete, which leaves the output as the cause. For a code without
        // input the pointer is set but its length is 0.
        if (c.nOut != 0) {
            aCalls.push_back({"no output buffer", true, aIn.data(), c.nIn, nullptr, c.nOut});
            aCalls.push_back({"output one byte short", true, aIn.data(), c.nIn, aOut.data(), c.nOut - 1});
        }
        for (const Call& oCall : aCalls) {
            SCOPED_TRACE(oCall.szCase);
            // Taken anew for each call and not once per code, so a change is reported under the
            // case that made it.
            const Snapshot oBefore(m_pIf);
            EC_T_DWORD     dwNumOut = C_dwUntouched;
            // Ioctl builds a block on each call and can't pass a null one. The other branch
            // therefore calls IoControl itself, and there is no count to look at.
            if (oCall.bBlock) {
                EXPECT_EQ(EC_E_INVALIDPARM, Ioctl(c.dwCode, oCall.pvIn, oCall.nIn, oCall.pvOut, oCall.nOut, &dwNumOut));
                EXPECT_EQ(0u, dwNumOut);
            } else {
                EXPECT_EQ(EC_E_INVALIDPARM, m_pIf->IoControl(c.dwCode, nullptr));
            }
            EXPECT_TRUE(Snapshot(m_pIf) == oBefore);
        }
    }
}

/* The codes that take nothing run without a parameter block; code 25 gets as far as its redundancy check. */
TEST_F(IfIoControlTest, CodesWithoutRecordsRunWithoutAParameterBlock)
{
    const EC_T_DWORD adwCodes[] = {EC_IOCTL_INITIATE_UPDATE_ALL_SLAVE_STATE, EC_IOCTL_ADD_BRD_SYNC_WINDOW_MONITORING,
                                   EC_IOCTL_ONLY_PROCESS_DATA_IN_IMAGE, EC_IOCTL_SET_PD_OFFSET_COMPAT_MODE,
                                   EC_IOCTL_FORCE_BROADCAST_DESTINATION, EC_IOCTL_FORCE_SLVSTAT_COLLECTION,
                                   EC_IOCTL_CLR_SLVSTATISTICS,
                                   EC_IOCTL_SET_MASTER_DEFAULT_TIMEOUTS, EC_IOCTL_REG_DC_SLV_SYNC_NTFY,
                                   EC_IOCTL_UNREG_DC_SLV_SYNC_NTFY, EC_IOCTL_SB_RESTART, EC_IOCTL_SLV_ALIAS_ENABLE,
                                   EC_IOCTL_SB_ACCEPT_TOPOLOGY_CHANGE, EC_IOCTL_DCM_UNREGISTER_TIMESTAMP};
    // The codes run one after another on the same instance and just their status is checked. What
    // the feature-field switches among them store is checked in the tests further down.
    for (EC_T_DWORD dwCode : adwCodes) {
        SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << dwCode);
        EXPECT_EQ(EC_E_NOERROR, m_pIf->IoControl(dwCode, nullptr));
    }
    EXPECT_EQ(EC_E_NOTSUPPORTED, m_pIf->IoControl(EC_IOCTL_IS_RED_LINK_CONNECTED, nullptr))
        << "no cable redundancy: refused before the missing output is looked at";
}

/* Code 21 with no block at all switches the option on; a block without input is a missing input. */
TEST_F(IfIoControlTest, OnlyProcessDataInImageTellsANullBlockFromAMissingInput)
{
    // The block exists but its input pointer is null, with a size claimed. This runs first, while
    // the option is still off, so the next line would show a refusal that switched it on all the
    // same.
    EXPECT_EQ(EC_E_INVALIDPARM, Ioctl(EC_IOCTL_ONLY_PROCESS_DATA_IN_IMAGE, nullptr, 4));
    EXPECT_EQ(EC_FALSE, Ff().bOnlyProcDataInImage);
    EXPECT_EQ(EC_E_NOERROR, m_pIf->IoControl(EC_IOCTL_ONLY_PROCESS_DATA_IN_IMAGE, nullptr));
    EXPECT_EQ(EC_TRUE, Ff().bOnlyProcDataInImage);
    // With an input the word decides, so 0 takes back what the null block switched on.
    EXPECT_EQ(EC_E_NOERROR, SetWord(EC_IOCTL_ONLY_PROCESS_DATA_IN_IMAGE, 0));
    EXPECT_EQ(EC_FALSE, Ff().bOnlyProcDataInImage);
}

/* Every setting of the feature field: a word of 7 stores 1 for a switch and 7 for a value, 0 stores 0. */
TEST_F(IfIoControlTest, EveryFeatureFieldCodeSetsItsMember)
{
    // A code with the way to read back the member it sets. The members differ in type and name, so
    // each row carries a small reader; a lambda without captures converts to the plain function
    // pointer.
    struct Setting
    {
        EC_T_DWORD dwCode;
        EC_T_DWORD (*pfnGet)(const EC_T_INTFEATUREFIELD_DESC&);
        // True where the code reduces the word to 0 or 1, false where it stores the word as given.
        // Go by the row and not by the member's name: several members with a b prefix keep the 7.
        bool bZeroOne;
    };
// The cast brings switches and numbers to one return type, so that one pointer type fits all rows.
#define EC_FF(member) [](const EC_T_INTFEATUREFIELD_DESC& f) { return (EC_T_DWORD)f.member; }
    const Setting aSettings[] = {
        {EC_IOCTL_SET_FRAME_RESPONSE_ERROR_NOTIFY_MASK, EC_FF(dwFrameResponseErrorNotifyMask), false},
        {EC_IOCTL_ONLY_PROCESS_DATA_IN_IMAGE, EC_FF(bOnlyProcDataInImage), true},
        {EC_IOCTL_ALL_SLAVES_MUST_REACH_MASTER_STATE, EC_FF(bAllSlavesMustReachState), true},
        {EC_IOCTL_SET_COPYINFO_IN_SENDCYCFRAMES, EC_FF(bCopyInfoInSendCycFrames), true},
        {EC_IOCTL_ADDITIONAL_VARIABLES_FOR_SPECIFIC_DATA_TYPES, EC_FF(bAddVarsForSpecificDataTypes), true},
        {EC_IOCTL_SET_IGNORE_INPUTS_ON_WKC_ERROR, EC_FF(bIgnoreInputsOnWkcError), true},
        {EC_IOCTL_SET_GENENI_ASSIGN_EEPROM_BACK_TO_ECAT, EC_FF(bGenEniAssignEepromBackToEcat), true},
        {EC_IOCTL_SET_AUTO_ACK_AL_STATUS_ERROR_ENABLED, EC_FF(bAutoAckAlStatusError), true},
        {EC_IOCTL_SET_AUTO_ADJUST_CYCCMD_WKC_ENABLED, EC_FF(bAutoAdjustCycCmdWkc), true},
        {EC_IOCTL_SET_SPLITTED_FRAME_PROCESSING_ENABLED, EC_FF(bSplittedFrameProcessing), true},
        {EC_IOCTL_SET_ADJUST_CYCFRAMES_AFTER_SLAVES_STATE_CHANGE, EC_FF(bAdjustCycFramesAfterslavesStateChange), true},
        {EC_IOCTL_SET_EOE_DEFFERED_SWITCHING_ENABLED, EC_FF(bEoeDeferredSwitching), true},
        {EC_IOCTL_SET_NEW_BUSSLAVES_TO_INIT, EC_FF(bNewBusSlavesToInit), true},
        {EC_IOCTL_SET_ZERO_INPUTS_ON_WKC_ZERO, EC_FF(bZeroInputsOnWkcZero), true},
        {EC_IOCTL_DC_FIRST_DC_SLV_AS_REF_CLOCK, EC_FF(bFirstDcSlaveAsRefClock), true},
        {EC_IOCTL_SB_SET_TOPOLOGY_CHANGED_DELAY, EC_FF(dwTopologyChangeDelay), false},
        {EC_IOCTL_SB_SET_ERROR_ON_CROSSED_LINES, EC_FF(bErrorOnLineCrossed), false},
        {EC_IOCTL_SB_SET_TOPOLOGY_CHANGE_AUTO_MODE, EC_FF(bTopologyChangeAutoMode), false},
        {EC_IOCTL_SB_NOTIFY_UNEXPECTED_BUS_SLAVES, EC_FF(bNotifyUnexpectedBusSlaves), false},
        {EC_IOCTL_SB_SET_RED_ENHANCED_LINE_CROSSED_DETECTION_ENABLED, EC_FF(bRedEnhancedLineCrossedDetectionEnabled),
         false},
        {EC_IOCTL_SB_SET_NOTIFY_NOT_CONNECTED_PORT_A, EC_FF(bNotifyNotConnectedPortA), false},
        {EC_IOCTL_SB_SET_NOTIFY_UNEXPECTED_CONNECTED_PORT, EC_FF(bNotifyUnexpectedConnectedPort), false},
        {EC_IOCTL_SB_SET_JUNCTION_REDUNDANCY_ENABLED, EC_FF(bJunctionRedundancyEnabled), false},
        {EC_IOCTL_SB_SET_ERROR_ON_LINE_BREAK, EC_FF(bErrorOnLineBreak), false},
    };
    for (const Setting& s : aSettings) {
        SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << s.dwCode);
        // 7 tells the two kinds apart, which 1 could not: a switch turns it into 1, a value keeps
        // 7.
        EXPECT_EQ(EC_E_NOERROR, SetWord(s.dwCode, 7));
        EXPECT_EQ(s.bZeroOne ? 1u : 7u, s.pfnGet(Ff()));
        // Besides testing 0, this clears the member before the next row. Some settings switch
        // others off, such as ignoring and zeroing the inputs, and with each row back at 0 the
        // order of the table doesn't matter.
        EXPECT_EQ(EC_E_NOERROR, SetWord(s.dwCode, 0));
        EXPECT_EQ(0u, s.pfnGet(Ff()));
    }
    /* the switches that take no input switch on */
    const Setting aOn[] = {
        {EC_IOCTL_ADD_BRD_SYNC_WINDOW_MONITORING, EC_FF(bAddBrdSyncWindowMonitoring), true},
        {EC_IOCTL_SLV_ALIAS_ENABLE, EC_FF(bSlaveAliasAddressing), true},
        {EC_IOCTL_SET_PD_OFFSET_COMPAT_MODE, EC_FF(bPdOffsetCompMode), true},
    };
#undef EC_FF
    // A value other than 0, so that the check after the loop shows a reset by the compatibility
    // code and not just an initial 0.
    Master().m_dwCopyOffset = 3;
    for (const Setting& s : aOn) {
        SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << s.dwCode);
        // These members must start at 0, or the 1 read after the call would prove nothing. They
        // were left out of the first table because their codes take no word.
        EXPECT_EQ(0u, s.pfnGet(Ff()));
        // A block without buffers, where CodesWithoutRecordsRunWithoutAParameterBlock sends no
        // block at all; the codes have to accept both.
        EXPECT_EQ(EC_E_NOERROR, Ioctl(s.dwCode, nullptr, 0));
        EXPECT_EQ(1u, s.pfnGet(Ff()));
    }
    EXPECT_EQ(0u, Master().m_dwCopyOffset) << "the offset compatibility mode copies without offset";
}

/* The settings that tie members together, and the settings with a value of their own. */
TEST_F(IfIoControlTest, SettingsThatChangeOtherMembers)
{
    // The pair is followed through four calls: ignore on; zero on, which clears ignore; ignore on,
    // which clears zero; zero off, which leaves ignore on. The exclusion thus works both ways, but
    // only when a switch is turned on.
    SetWord(EC_IOCTL_SET_IGNORE_INPUTS_ON_WKC_ERROR, 1);
    SetWord(EC_IOCTL_SET_ZERO_INPUTS_ON_WKC_ZERO, 1);
    EXPECT_EQ(EC_FALSE, Ff().bIgnoreInputsOnWkcError) << "zeroing and ignoring exclude each other";
    SetWord(EC_IOCTL_SET_IGNORE_INPUTS_ON_WKC_ERROR, 1);
    EXPECT_EQ(EC_FALSE, Ff().bZeroInputsOnWkcZero);
    SetWord(EC_IOCTL_SET_ZERO_INPUTS_ON_WKC_ZERO, 0);
    EXPECT_EQ(EC_TRUE, Ff().bIgnoreInputsOnWkcError) << "switching one off leaves the other";

    // Both notifications are switched on first, so that the junction setting has something to
    // clear. The status of these calls is covered by EveryFeatureFieldCodeSetsItsMember.
    SetWord(EC_IOCTL_SB_SET_NOTIFY_NOT_CONNECTED_PORT_A, 1);
    SetWord(EC_IOCTL_SB_SET_NOTIFY_UNEXPECTED_CONNECTED_PORT, 1);
    SetWord(EC_IOCTL_SB_SET_JUNCTION_REDUNDANCY_ENABLED, 1);
    EXPECT_EQ(EC_FALSE, Ff().bNotifyNotConnectedPortA) << "junction redundancy leaves ports open on purpose";
    EXPECT_EQ(EC_FALSE, Ff().bNotifyUnexpectedConnectedPort);

    // Read from the instance instead of written as a number, so the check holds for whatever
    // default the master starts with.
    const EC_T_DWORD dwScanTimeout = Ff().dwSBTimeout;
    EXPECT_EQ(EC_E_NOERROR, SetWord(EC_IOCTL_SB_ENABLE, 0));
    EXPECT_EQ(dwScanTimeout, Ff().dwSBTimeout) << "0 keeps the bus-scan time-out";
    EXPECT_EQ(EC_E_NOERROR, SetWord(EC_IOCTL_SB_ENABLE, 4321));
    EXPECT_EQ(4321u, Ff().dwSBTimeout);

    // The fixture's address serves as a context that is easy to recognise, and the callback is
    // empty: this test checks that both pointers arrive in the field, not that a frame triggers
    // them.
    EC_T_CYCFRAME_RX_CBDESC oCb = {(EC_T_VOID*)this, [](EC_T_DWORD, EC_T_VOID*) {}};
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_REGISTER_CYCFRAME_RX_CB, &oCb, sizeof(oCb)));
    EXPECT_EQ(oCb.pfnCallback, Ff().oCycFrameRxCallbackDesc.pfnCallback);
    EXPECT_EQ(oCb.pCallbackContext, Ff().oCycFrameRxCallbackDesc.pCallbackContext);
}

/* The queries: what a setting stored is what its query answers. */
TEST_F(IfIoControlTest, QueriesAnswerWhatWasSet)
{
    EXPECT_EQ(EC_E_NOERROR, SetWord(EC_IOCTL_SET_SLVSTAT_PERIOD, 250));
    EXPECT_EQ(250u, GetWord(EC_IOCTL_GET_SLVSTAT_PERIOD));
    EXPECT_EQ(EC_E_NOERROR, SetWord(EC_IOCTL_HC_SETMODE, echm_manual));
    EXPECT_EQ((EC_T_DWORD)echm_manual, GetWord(EC_IOCTL_HC_GETMODE));
    // Only the first time-out is followed into the feature field; the other members are 0 and are
    // not checked.
    EC_T_HC_CONFIGURETIMEOUTS_DESC oHc = {1234, 0, {0, 0}};
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_HC_CONFIGURETIMEOUTS, &oHc, sizeof(oHc)));
    EXPECT_EQ(1234u, Ff().dwHCDetectionTimeout);
    // GetWord starts from the pattern, so these three answers of EC_FALSE were really written by
    // their codes.
    EXPECT_EQ((EC_T_DWORD)EC_FALSE, GetWord(EC_IOCTL_IS_MAIN_LINK_CONNECTED)) << "no link";
    EXPECT_EQ((EC_T_DWORD)EC_FALSE, GetWord(EC_IOCTL_ISLINK_CONNECTED));
    EXPECT_EQ((EC_T_DWORD)EC_FALSE, GetWord(EC_IOCTL_IS_SLAVETOSLAVE_COMM_CONFIGURED));
}

/* The scan's verification switch (1 only turns it on) and its EEPROM entries reach the bus topology; an entry
 * the scan does not know is refused. */
TEST_F(IfIoControlTest, ScanSettingsReachTheTopology)
{
    CEcBusTopology* pTopology = Master().m_pBusTopology;
    ASSERT_NE(nullptr, pTopology);
    // The order counts: 1 switches the verification on, 2 has to switch it off again, 0 keeps it
    // off. If 2 came first, a code that simply ignored 2 would pass as well.
    for (EC_T_DWORD dwValue : {(EC_T_DWORD)1, (EC_T_DWORD)2, (EC_T_DWORD)0}) {
        EXPECT_EQ(EC_E_NOERROR, SetWord(EC_IOCTL_SB_SET_BUSCNF_VERIFY, dwValue));
        EXPECT_EQ(dwValue == 1, (bool)pTopology->m_bTopologyVerificationEnabled) << dwValue;
    }
    // The code names the entry by eEEP_SerialNumber while the topology is asked by
    // ECBT_EEP_IDX_SERIAL, so the query below also checks that one numbering is translated into
    // the other.
    EC_T_SCANBUS_PROP_DESC oProp = {eEEP_SerialNumber, 1};
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_SB_SET_BUSCNF_VERIFY_PROP, &oProp, sizeof(oProp)));
    EXPECT_EQ(eCheckEEPROMEntry_EQUAL, pTopology->CheckEEPromContentEntryCriterion(nullptr, ECBT_EEP_IDX_SERIAL));
    oProp = {eEEP_MbxProtocol, 0};
    // For the read property this test looks at the status alone.
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_SB_SET_BUSCNF_READ_PROP, &oProp, sizeof(oProp)));
    // A value outside the enumeration in a record of the right size. Both codes answer EC_E_ERROR,
    // which keeps an unknown entry apart from a bad buffer with its EC_E_INVALIDPARM.
    oProp = {(EC_T_eEEPENTRY)99, 1};
    EXPECT_EQ(EC_E_ERROR, Ioctl(EC_IOCTL_SB_SET_BUSCNF_READ_PROP, &oProp, sizeof(oProp)));
    EXPECT_EQ(EC_E_ERROR, Ioctl(EC_IOCTL_SB_SET_BUSCNF_VERIFY_PROP, &oProp, sizeof(oProp)));
}

/* Code 51 writes an entry of the master object dictionary with force: the identity, which no plain write may
 * change; an object the dictionary lacks is refused. */
TEST_F(IfIoControlTest, MasterObjectDictionaryValueIsWrittenWithForce)
{
    EC_T_DWORD                 dwVendor = 0x12345678;
    // Entry 0x1018 subindex 1 is the vendor ID of the CoE identity object. The record carries a
    // pointer to the data, so dwVendor has to stay alive for the calls that use oParms.
    EC_T_MASTEROD_OBJECT_PARMS oParms   = {0x1018, 1, 0, (EC_T_BYTE*)&dwVendor, sizeof(dwVendor), 0};
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_MASTEROD_SET_VALUE, &oParms, sizeof(oParms)));
    EC_T_DWORD dwRead = 0;
    // Read back through the SDO service and not through the dispatcher, so the check doesn't rest
    // on the code under test.
    ASSERT_EQ(EC_E_NOERROR, Master().m_pSDOService->Read(0x1018, 1, sizeof(dwRead), nullptr, (EC_T_WORD*)&dwRead,
                                                         EC_FALSE));
    EXPECT_EQ(dwVendor, dwRead);
    // Just the index changes; data and length remain valid, so the refusal comes from the lookup
    // of the object.
    oParms.wIndex = 0x5FFF;
    EXPECT_EQ(EC_E_INVALIDINDEX, Ioctl(EC_IOCTL_MASTEROD_SET_VALUE, &oParms, sizeof(oParms)));
    // The index goes back to the one that worked, which leaves the null data pointer as the only
    // fault. The outer record has its full size, so this is a check of its contents.
    oParms.wIndex  = 0x1018;
    oParms.pbyData = nullptr;
    EXPECT_EQ(EC_E_INVALIDPARM, Ioctl(EC_IOCTL_MASTEROD_SET_VALUE, &oParms, sizeof(oParms)));
}

/* Code 63 clears the bus diagnosis counters and the mailbox statistics the mask names. */
TEST_F(IfIoControlTest, MasterInfoCountersAreCleared)
{
    // Two rows with different values: one is to be cleared and the other shows that its neighbour
    // is left alone.
    Master().m_MailboxStatistics[0].Read.Cnt.dwTotal = 5;
    Master().m_MailboxStatistics[1].Read.Cnt.dwTotal = 6;
    EC_T_CLEAR_MASTER_INFO_COUNTERS_PARMS oParms;
    // All masks start empty, so the bit set next is the sole counter asked for.
    memset(&oParms, 0, sizeof(oParms));
    oParms.qwMailboxStatisticsClearCounters = 0x1; /* row 0, counter 0 */
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_CLEAR_MASTER_INFO_COUNTERS, &oParms, sizeof(oParms)));
    EXPECT_EQ(0u, Master().m_MailboxStatistics[0].Read.Cnt.dwTotal);
    // Row 1 still has its 6, so the code went by the bit in the mask and did not wipe the whole
    // table.
    EXPECT_EQ(6u, Master().m_MailboxStatistics[1].Read.Cnt.dwTotal);
}

/* Code 55 takes a record of time-outs (0 takes the default) or none at all (every default). */
TEST_F(IfIoControlTest, DefaultTimeoutsWithAndWithoutARecord)
{
    EC_T_MASTERDEFAULTTIMEOUTS_DESC oDesc;
    // Zero asks for the default, so after the memset just the two members filled in below carry a
    // value of their own.
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.dwMasterStateChange = 3000;
    oDesc.dwMbxPolling        = 4;
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_SET_MASTER_DEFAULT_TIMEOUTS, &oDesc, sizeof(oDesc)));
    EXPECT_EQ(3000u, Ff().dwStateChangeDefaultTimeout);
    EXPECT_EQ(4u, Ff().dwDefaultMbxPolling);
    // This member was left at 0 in the record, and the default arrives in its place.
    EXPECT_EQ(EC_FF_DEFAULT_INITCMD_RETRY_TIMEOUT, Ff().dwInitCmdRetryTimeout);
    // The record is optional, but one that is given has to be complete. As an empty input is
    // allowed, this code has no row in C_aSizes and its short input is tested here.
    EXPECT_EQ(EC_E_INVALIDPARM, Ioctl(EC_IOCTL_SET_MASTER_DEFAULT_TIMEOUTS, &oDesc, sizeof(oDesc) - 1));
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_SET_MASTER_DEFAULT_TIMEOUTS, nullptr, 0)) << "a block without a record";
    // The 3000 and the 4 from the first call are gone: a call without a record sets the defaults
    // and doesn't keep earlier values.
    EXPECT_EQ(EC_FF_DEFAULT_STATECHANGE_TIMEOUT, Ff().dwStateChangeDefaultTimeout);
    EXPECT_EQ(EC_FF_DEFAULT_MBX_POLLING, Ff().dwDefaultMbxPolling);
}

/* Code 57: the order time-out follows the bus cycle, 15 ms per µs; a cycle of 0 is refused; a long cycle does
 * not wrap the product. */
TEST_F(IfIoControlTest, BusCycleTimeSetsTheOrderTimeout)
{
    struct Case
    {
        EC_T_DWORD dwCycleUs;
        EC_T_DWORD dwRes;
        EC_T_DWORD dwOrderTimeout;
    };
    // The factor is 15: 1000 gives 15000, 125 gives 1875, 500000 gives 7500000. The last result
    // fits a 32-bit word, but a product with 15000 taken before a division by 1000 would be
    // 7500000000, above 4294967295. The row with 0 expects the time-out of the row before it, so
    // the order of the rows matters.
    const Case aCases[] = {{1000, EC_E_NOERROR, 15000},
                           {125, EC_E_NOERROR, 1875},
                           {500000, EC_E_NOERROR, 7500000},
                           {0, EC_E_INVALIDPARM, 7500000}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dwCycleUs);
        EXPECT_EQ(c.dwRes, SetWord(EC_IOCTL_SET_BUS_CYCLE_TIME, c.dwCycleUs));
        EXPECT_EQ(c.dwOrderTimeout, m_pIf->m_oVelEcatDesc.dwOrderTimeout);
    }
    // The refused 0 came last, so this also shows that it did not replace the cycle time accepted
    // before it.
    EXPECT_EQ(500000u, m_pIf->m_oVelEcatDesc.pInitMasterParms->dwBusCycleTimeUsec);
}

/* Code 52: STANDARD and DYNAMIC always; FIXED not with trace data or the sync-window read; IN_DMA without those
 * checks; a layout the master does not know is refused and the old one kept. */
TEST_F(IfIoControlTest, CycFrameLayoutIsCheckedAndBounded)
{
    // One layout request with the two settings that can stand against it. The layout is a plain
    // word, so that values outside the enumeration can be sent too.
    struct Case
    {
        const char* szCase;
        EC_T_DWORD  dwLayout;
        EC_T_WORD   wTraceDataSize;
        EC_T_BOOL   bSyncWindow;
        EC_T_DWORD  dwRes;
    };
    // FIXED is tried with trace data alone and with the sync-window read alone, so each of the two
    // has to be enough for a refusal. The other known layouts are tried with both set, where
    // neither may matter.
    const Case aCases[] = {
        {"standard", eCycFrameLayout_STANDARD, 4, EC_TRUE, EC_E_NOERROR},
        {"dynamic", eCycFrameLayout_DYNAMIC, 4, EC_TRUE, EC_E_NOERROR},
        {"fixed", eCycFrameLayout_FIXED, 0, EC_FALSE, EC_E_NOERROR},
        {"fixed with trace data", eCycFrameLayout_FIXED, 4, EC_FALSE, EC_E_NOTSUPPORTED},
        {"fixed with the sync-window read", eCycFrameLayout_FIXED, 0, EC_TRUE, EC_E_NOTSUPPORTED},
        {"in DMA with both", eCycFrameLayout_IN_DMA, 4, EC_TRUE, EC_E_NOERROR},
        {"past the known layouts", 4, 0, EC_FALSE, EC_E_INVALIDPARM},
        {"far past them", 0xFFFFFFFF, 0, EC_FALSE, EC_E_INVALIDPARM},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCase);
        // Put back before each row, so a refused layout can be seen to leave DYNAMIC in place and
        // no row depends on the one before.
        Ff().eCycFrameLayout             = eCycFrameLayout_DYNAMIC;
        Ff().wTraceDataSize              = c.wTraceDataSize;
        // Written straight into the field because the code for this switch takes no input and can
        // just turn it on, while some rows need it off.
        Ff().bAddBrdSyncWindowMonitoring = c.bSyncWindow;
        EXPECT_EQ(c.dwRes, SetWord(EC_IOCTL_SET_CYCFRAME_LAYOUT, c.dwLayout));
        // An accepted layout is expected in the field; after a refusal it is the DYNAMIC set
        // above.
        EXPECT_EQ((c.dwRes == EC_E_NOERROR) ? c.dwLayout : (EC_T_DWORD)eCycFrameLayout_DYNAMIC,
                  (EC_T_DWORD)Ff().eCycFrameLayout);
    }
}

/* Codes 53 and 54 on the master's mask and on a client's: set, clear, back to the default (which leaves a bit
 * that is off by default as it is), all bits, and the refusals. */
TEST_F(IfIoControlTest, NotificationMasksOfTheMasterAndOfAClient)
{
    EC_T_REGISTERRESULTS oResults;
    // A registration made directly, not through its code. The callback does nothing; the test
    // needs the client's id, and without one the rest makes no sense, hence the ASSERT.
    ASSERT_EQ(EC_E_NOERROR, m_pIf->RegisterClient([](EC_T_DWORD, EC_T_NOTIFYPARMS*) -> EC_T_DWORD { return 0; },
                                                  nullptr, &oResults));
    const EC_T_DWORD dwSlaveStateBit = EcNotificationMaskBit(EC_NOTIFY_SLAVE_STATECHANGED);
    // The sequence below rests on a notification that is off by default. If the default mask ever
    // gains this bit, another notification has to take its place here.
    ASSERT_EQ(0u, EC_NOTIFICATION_MASK_DEFAULT & dwSlaveStateBit) << "off by default";
    // Client 0 stands for the master's own mask, the id from the registration for that client's
    // mask. Both go through the same sequence.
    for (EC_T_DWORD dwClient : {(EC_T_DWORD)0, oResults.dwClntId}) {
        SCOPED_TRACE(dwClient);
        // The third member picks the action: 0 clears the bit, 1 sets it, 2 goes back to the
        // default, and anything else, such as the 3 below, is refused.
        auto Set = [&](EC_T_DWORD dwCode, EC_T_DWORD dwEnabled) {
            EC_T_SET_NOTIFICATION_ENABLED_PARMS oParms = {dwClient, dwCode, dwEnabled};
            return Ioctl(EC_IOCTL_SET_NOTIFICATION_ENABLED, &oParms, sizeof(oParms));
        };
        // GetWord expects success, so this helper fits known clients only. The query for an
        // unknown client at the end of the test calls Ioctl itself.
        auto Get = [&](EC_T_DWORD dwCode) {
            EC_T_GET_NOTIFICATION_ENABLED_PARMS oParms = {dwClient, dwCode};
            return GetWord(EC_IOCTL_GET_NOTIFICATION_ENABLED, &oParms, sizeof(oParms));
        };
        EXPECT_EQ((EC_T_DWORD)EC_FALSE, Get(EC_NOTIFY_SLAVE_STATECHANGED));
        EXPECT_EQ((EC_T_DWORD)EC_TRUE, Get(EC_NOTIFY_STATECHANGED));
        EXPECT_EQ(EC_E_NOERROR, Set(EC_NOTIFY_SLAVE_STATECHANGED, 1));
        EXPECT_EQ((EC_T_DWORD)EC_TRUE, Get(EC_NOTIFY_SLAVE_STATECHANGED));
        // The bit was set one step earlier. Going to the default switches on what the default mask
        // contains and clears nothing, so the bit stays and needs an explicit 0 to go off.
        EXPECT_EQ(EC_E_NOERROR, Set(EC_NOTIFY_SLAVE_STATECHANGED, 2));
        EXPECT_EQ((EC_T_DWORD)EC_TRUE, Get(EC_NOTIFY_SLAVE_STATECHANGED)) << "the default leaves an off-bit alone";
        EXPECT_EQ(EC_E_NOERROR, Set(EC_NOTIFY_SLAVE_STATECHANGED, 0));
        EXPECT_EQ((EC_T_DWORD)EC_FALSE, Get(EC_NOTIFY_SLAVE_STATECHANGED));
        EXPECT_EQ(EC_E_ERROR, Set(EC_NOTIFY_STATECHANGED, 3)) << "no such switch";
        EXPECT_EQ((EC_T_DWORD)EC_TRUE, Get(EC_NOTIFY_STATECHANGED));
        // Clears all the bits at once, which gives the return to the default on the same selector
        // an empty mask to start from.
        EXPECT_EQ(EC_E_NOERROR, Set(EC_NOTIFICATION_MASK_ALL, 0));
        EXPECT_EQ((EC_T_DWORD)EC_FALSE, Get(EC_NOTIFICATION_MASK_ALL));
        EXPECT_EQ(EC_E_NOERROR, Set(EC_NOTIFICATION_MASK_ALL, 2));
        EXPECT_EQ((EC_T_DWORD)EC_TRUE, Get(EC_NOTIFY_STATECHANGED));
        // An unknown notification and an unknown action are told apart: the first gives
        // EC_E_NOTSUPPORTED, the 3 above gave EC_E_ERROR.
        EXPECT_EQ(EC_E_NOTSUPPORTED, Set(0x7777, 1)) << "not a maskable notification";
    }
    // After both passes the master's mask is exactly the default: it was cleared whole and then
    // restored, and the pass on the client left nothing behind in it.
    EXPECT_EQ(EC_NOTIFICATION_MASK_DEFAULT, Ff().dwNotificationMask);

    // One past the only registered id, so no client has it. The two codes report this differently:
    // setting gives EC_E_NOTFOUND, asking gives EC_E_INVALIDPARM.
    EC_T_SET_NOTIFICATION_ENABLED_PARMS oSet = {oResults.dwClntId + 1, EC_NOTIFY_STATECHANGED, 1};
    EXPECT_EQ(EC_E_NOTFOUND, Ioctl(EC_IOCTL_SET_NOTIFICATION_ENABLED, &oSet, sizeof(oSet)));
    EC_T_GET_NOTIFICATION_ENABLED_PARMS oGet = {oResults.dwClntId + 1, EC_NOTIFY_STATECHANGED};
    EC_T_DWORD dwOut = 0;
    EXPECT_EQ(EC_E_INVALIDPARM, Ioctl(EC_IOCTL_GET_NOTIFICATION_ENABLED, &oGet, sizeof(oGet), &dwOut, sizeof(dwOut)));
}

/* Codes 2 and 3: the registration's results come back whole; a client unregistered is gone. */
TEST_F(IfIoControlTest, RegisterAndUnregisterAClient)
{
    EC_T_REGISTERPARMS oParms = {(EC_T_PVOID)this,
                                 [](EC_T_DWORD, EC_T_NOTIFYPARMS*) -> EC_T_DWORD { return 0; }};
    EC_T_REGISTERRESULTS oResults;
    // Filled with ones so that an id the code failed to write would not look like a plausible
    // small number.
    memset(&oResults, 0xFF, sizeof(oResults));
    EC_T_DWORD dwNumOut = 0;
    ASSERT_EQ(EC_E_NOERROR,
              Ioctl(EC_IOCTL_REGISTERCLIENT, &oParms, sizeof(oParms), &oResults, sizeof(oResults), &dwNumOut));
    EXPECT_EQ(sizeof(oResults), dwNumOut);
    EXPECT_TRUE(m_pIf->IsClientRegistered(oResults.dwClntId));
    // The fixture registers no client, so this one is the first.
    EXPECT_EQ(1, m_pIf->m_oVelEcatDesc.byNumRegisteredClnts);

    // The record has its full size, but without a callback the client could not be notified. The
    // refusal must also report no output, although the result buffer is large enough.
    EC_T_REGISTERPARMS oNoCallback = {nullptr, nullptr};
    EXPECT_EQ(EC_E_INVALIDPARM,
              Ioctl(EC_IOCTL_REGISTERCLIENT, &oNoCallback, sizeof(oNoCallback), &oResults, sizeof(oResults), &dwNumOut));
    EXPECT_EQ(0u, dwNumOut);

    EXPECT_EQ(EC_E_NOERROR, SetWord(EC_IOCTL_UNREGISTERCLIENT, oResults.dwClntId));
    EXPECT_FALSE(m_pIf->IsClientRegistered(oResults.dwClntId));
    // The same id a second time: the client is gone, so the call reports that and doesn't succeed
    // quietly.
    EXPECT_EQ(EC_E_NOTFOUND, SetWord(EC_IOCTL_UNREGISTERCLIENT, oResults.dwClntId));
}

/* Code 10 logs the caller's text as it stands, at level 4 and up only; a missing text is refused. */
TEST_F(IfIoControlTest, DebugMessageIsLoggedAsText)
{
    // INFO lets the message through and WARNING is the level just too low. The call reports
    // success both times, so a caller can't tell from the status whether the text was logged.
    for (EC_T_DWORD dwLevel : {(EC_T_DWORD)EC_LOG_LEVEL_INFO, (EC_T_DWORD)EC_LOG_LEVEL_WARNING}) {
        SCOPED_TRACE(dwLevel);
        LogSink oSink(dwLevel);
        m_pIf->m_oLogParms = oSink.Parms();
        // The conversions are there on purpose. Used as a format string, this text would make the
        // logger fetch arguments that don't exist, so it has to turn up unchanged, percent signs
        // included.
        EC_T_LINKLAYER_DBG_MSG_DESC oMsg = {0x88, 0xA4, 0, "load %s%s%n at 100%"};
        EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_LINKLAYER_DBG_MSG, &oMsg, sizeof(oMsg)));
        EXPECT_EQ(dwLevel >= EC_LOG_LEVEL_INFO, oSink.Has("load %s%s%n at 100%"));
        oMsg.szMsg = nullptr;
        // Refused at both levels, so the pointer is checked even where the text would not be
        // logged.
        EXPECT_EQ(EC_E_INVALIDPARM, Ioctl(EC_IOCTL_LINKLAYER_DBG_MSG, &oMsg, sizeof(oMsg)));
        // The sink is destroyed at the end of this pass while the instance lives on until
        // TearDown. Without this line a later log call would reach a sink that no longer exists.
        m_pIf->m_oLogParms.pfLogMsg = nullptr;
    }
}

/* Codes without a case, code 50, the codes whose subsystem is not built yet after their checks, and the
 * redundant link range without a redundant device are not supported; each call ends with a trace line at
 * level 5. */
TEST_F(IfIoControlTest, CodesWithoutACaseAreNotSupported)
{
    // The trace lines come at the most detailed level, so the sink has to be opened that far.
    LogSink oSink(EC_LOG_LEVEL_VERBOSE);
    m_pIf->m_oLogParms = oSink.Parms();
    // Both buffers are present and have room, so that codes which check their records first get
    // past those checks and the answer is EC_E_NOTSUPPORTED instead of EC_E_INVALIDPARM.
    std::vector<EC_T_BYTE> aIn(128, 0);
    std::vector<EC_T_BYTE> aOut(128, 0);
    // The start of the main link range is in the list too: that range is forwarded, but its first
    // code with nothing added is still expected to come back as unsupported.
    const EC_T_DWORD adwCodes[] = {0,
                                   1,
                                   EC_IOCTL_SET_NOTIFICATION_CTL,
                                   0x46,
                                   0x30008,
                                   EC_IOCTL_LINKLAYER_MAIN,
                                   EC_IOCTL_LINKLAYER_RED,
                                   EC_IOCTL_LINKLAYER_RED + EC_LINKIOCTL_SET_LINKENABLED,
                                   0xCC000001};
    for (EC_T_DWORD dwCode : adwCodes) {
        SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << dwCode);
        EC_T_DWORD dwNumOut = 0;
        EXPECT_EQ(EC_E_NOTSUPPORTED, Ioctl(dwCode, aIn.data(), aIn.size(), aOut.data(), aOut.size(), &dwNumOut));
        EXPECT_EQ(0u, dwNumOut);
    }
    EXPECT_TRUE(oSink.Has("EC_IOCTL_SET_NOTIFICATION_CTL: "));
    // The status of the refused calls as it appears in the trace text.
    EXPECT_TRUE(oSink.Has("(0x98110001)"));
    // Counted before a call that succeeds. That call must add a line with its own name but none
    // with this status, so the number has to stay the same.
    const size_t nTraced = oSink.Count("(0x98110001)");
    EXPECT_EQ(EC_E_NOERROR, SetWord(EC_IOCTL_SB_SET_ERROR_ON_LINE_BREAK, 1));
    EXPECT_TRUE(oSink.Has("EC_IOCTL_SB_SET_ERROR_ON_LINE_BREAK: "));
    EXPECT_EQ(nTraced, oSink.Count("(0x98110001)"));
    // oSink is a local and is gone before TearDown releases the instance, so the instance must not
    // keep its callback.
    m_pIf->m_oLogParms.pfLogMsg = nullptr;
}

/* The main link range reaches the link device's own io-control with the low 24 bits and the same buffers. */
TEST_F(IfIoControlTest, MainLinkRangeReachesTheLinkDevice)
{
    CEcDevice* poDevice = m_pIf->m_oVelEcatDesc.poEcDevice;
    // Mode 1 runs first and turns sending on, so mode 3 has to turn it off again; receiving stays
    // on in both. The input is a single byte, not a word.
    for (EC_T_BYTE byMode : {(EC_T_BYTE)1, (EC_T_BYTE)3}) {
        SCOPED_TRACE((int)byMode);
        EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_LINKLAYER_MAIN + EC_LINKIOCTL_SET_LINKENABLED, &byMode, sizeof(byMode)));
        EXPECT_EQ(byMode == 1, (bool)poDevice->IsSendEnabled()) << "1: on, 3: receive only";
        EXPECT_TRUE(poDevice->IsReceiveEnabled());
    }
    // The dispatcher passes even a null block on for this range instead of refusing it itself.
    EXPECT_EQ(EC_E_INVALIDPARM, m_pIf->IoControl(EC_IOCTL_LINKLAYER_MAIN + EC_LINKIOCTL_SET_LINKENABLED, nullptr))
        << "the link's own checks answer";
}

/* The frame-loss codes set the receive, the transmit or both simulators of the main link. */
TEST_F(IfIoControlTest, FrameLossSimulationReachesTheLinkDevice)
{
    CEcDevice*       poDevice    = m_pIf->m_oVelEcatDesc.poEcDevice;
    // Any setting that turns a simulator on will do here; four zeros, as in adwOff below, turn it
    // off.
    const EC_T_DWORD adwParms[4] = {0, 0, 5, 1};
    struct Case
    {
        EC_T_DWORD dwCode;
        bool       bRx;
        bool       bTx;
    };
    const Case aCases[] = {{EC_IOCTL_SET_RXFRAME_LOSS_SIMULATION, true, false},
                           {EC_IOCTL_SET_TXFRAME_LOSS_SIMULATION, false, true},
                           {EC_IOCTL_SET_FRAME_LOSS_SIMULATION, true, true}};
    const EC_T_DWORD adwOff[4] = {0, 0, 0, 0};
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << c.dwCode);
        // Both simulators are switched off before each row. Otherwise the receive side, left on by
        // the first row, would still be on in the second, which expects the transmit side alone.
        EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_SET_FRAME_LOSS_SIMULATION, adwOff, sizeof(adwOff)));
        EXPECT_EQ(EC_E_NOERROR, Ioctl(c.dwCode, adwParms, sizeof(adwParms)));
        EXPECT_EQ(c.bRx, (bool)poDevice->RxFrameLoss()->IsOn());
        EXPECT_EQ(c.bTx, (bool)poDevice->TxFrameLoss()->IsOn());
    }
}

/* The clocks' codes: the slave-sync record, the deviation limit as an exponent, the shift and the start-time
 * safety margin (a 64-bit time in two words) */
TEST_F(IfIoControlTest, ClockCodesSetAndReadTheClocks)
{
    CEcDistributedClocks& d = *m_pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks;
    EC_T_DWORD dwNumOut = C_dwUntouched;
    // Planted directly, as no slaves are there to produce a deviation. The values differ from the
    // zeroed record below, so they can only have come through the call.
    d.m_oSlaveSyncNotification.IsInSync    = EC_TRUE;
    d.m_oSlaveSyncNotification.dwDeviation = 77;
    EC_T_DC_SYNC_NTFY_DESC oSync;
    memset(&oSync, 0, sizeof(oSync));
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_DC_SLV_SYNC_STATUS_GET, nullptr, 0, &oSync, sizeof(oSync), &dwNumOut));
    EXPECT_EQ(sizeof(oSync), dwNumOut);
    EXPECT_TRUE(oSync.IsInSync);
    EXPECT_EQ(77u, oSync.dwDeviation);
    EXPECT_EQ(EC_E_NOERROR, SetWord(EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_SET, 12));
    // The exponent 12 is stored as a limit of 2^12 - 1 = 4095.
    EXPECT_EQ(4095u, d.m_dwDeviationLimit);
    EC_T_DWORD dwExp = 0;
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_GET, nullptr, 0, &dwExp, sizeof(dwExp), &dwNumOut));
    // The query turns the stored 4095 back into the exponent, so the caller gets 12 and not the
    // limit itself.
    EXPECT_EQ(12u, dwExp);
    // A negative shift, to show that the sign survives the way through the byte buffer.
    const EC_T_DC_SHIFTSYSTIME_DESC oShift = {3, -500};
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_DC_SHIFT_SYSTIME, &oShift, sizeof(oShift)));
    EXPECT_EQ(3u, d.m_oDcShiftConfig.dwCyclesToShift);
    EXPECT_EQ(-500, d.m_oDcShiftConfig.nShiftTime);
    const EC_T_DC_STARTCYCSAFETY_DESC oSafety = {0x10, 0x2};
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_DC_SETSYNCSTARTOFFSET, &oSafety, sizeof(oSafety)));
    // The first word is the low half: 0x10 + (0x2 << 32) = 0x200000010. With the halves swapped it
    // would read 0x1000000002.
    EXPECT_EQ(0x200000010ull, d.m_qwDcStartTimeSafetyNsec);
}

/* Without a controller nothing is registered and there is no log: 0, nothing written, nothing reported. The fast
 * context needs the IN_DMA layout on a configured master with active jobs. */
TEST_F(IfIoControlTest, ControllerAndFastContextCodesWithoutWhatTheyNeed)
{
    EC_T_DCM_LOG oLog;
    // A recognisable filling: the member read below still shows 0x5A5A5A5A, so the record was not
    // touched.
    memset(&oLog, 0x5A, sizeof(oLog));
    EC_T_DWORD dwNumOut = C_dwUntouched;
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_DCM_GET_LOG, nullptr, 0, &oLog, sizeof(oLog), &dwNumOut));
    // The status alone doesn't say that there is a log. A caller has to look at the count before
    // reading the record.
    EXPECT_EQ(0u, dwNumOut);
    EXPECT_EQ(0x5A5A5A5Au, oLog.dwMsecCounter);
    EXPECT_EQ(EC_E_NOERROR, m_pIf->IoControl(EC_IOCTL_DCM_UNREGISTER_TIMESTAMP, nullptr));

    EC_T_FAST_MASTER_DESC oFast;
    // The buffer is large enough, so the refusal is about the master's state and not about the
    // parameters. The record stays unfilled and nothing here reads it.
    EXPECT_EQ(EC_E_INVALIDSTATE, Ioctl(EC_IOCTL_GET_FAST_CONTEXT, nullptr, 0, &oFast, sizeof(oFast), &dwNumOut));
    EXPECT_EQ(0u, dwNumOut);
}

namespace {
// The least a time-stamp function has to do: give a stamp and report success. The test needs its
// address for the registration, not a real time.
EC_T_DWORD StampNothing(EC_T_PVOID, EC_T_DWORD* pdwTimeStamp)
{
    *pdwTimeStamp = 0;
    return EC_E_NOERROR;
}
// A start-time callback that leaves its parameter as it is and reports success.
EC_T_DWORD StartTimeNone(EC_T_DC_SYNCSO_CB_PARM*)
{
    return EC_E_NOERROR;
}
} // namespace

/* The application's time-stamp function and start-time callback: the controller that takes them replaces mode
 * Off, the shared record's address comes back in the result, and a registration without callback is refused. */
TEST_F(IfIoControlTest, TheApplicationsCallbacksRegisterThroughTheirCodes)
{
    CEcDistributedClocks&   oClocks = *Master().m_pDistributedClks;
    EC_T_REGISTER_TSPARMS   oParms  = {};
    EC_T_REGISTER_TSRESULTS oRes    = {};
    EC_T_DWORD              dwNumOut = C_dwUntouched;
    // Both buffers are right and just the function pointer in the zeroed record is null, so this
    // refusal comes from the registration itself.
    EXPECT_EQ(EC_E_INVALIDPARM, Ioctl(EC_IOCTL_DCM_REGISTER_TIMESTAMP, &oParms, sizeof(oParms), &oRes, sizeof(oRes), &dwNumOut));
    EXPECT_EQ(0u, dwNumOut);
    oParms.pfTimeStamp        = StampNothing;
    oParms.dwUpdateMultiplier = 1;
    // A marker: the result record is filled member by member, and this one is expected to keep its
    // value even though the count covers the whole record.
    oRes.dwHardRealtimeEnabled = 0x5A;
    ASSERT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_DCM_REGISTER_TIMESTAMP, &oParms, sizeof(oParms), &oRes, sizeof(oRes), &dwNumOut));
    EXPECT_EQ(sizeof(oRes), dwNumOut);
    EXPECT_EQ(eDcmMode_MasterShiftByApp, oClocks.m_eDcmMode);
    // The caller receives a pointer into the clocks' own object, not a copy. It follows the live
    // values and is valid no longer than that object.
    EXPECT_EQ(&oClocks.m_oDcmActualValues, oRes.pActualValues);
    EXPECT_EQ(0x5Au, oRes.dwHardRealtimeEnabled) << "not written";

    EC_T_DC_SYNCSO_REGDESC oReg = {};
    EXPECT_EQ(EC_E_INVALIDPARM, Ioctl(EC_IOCTL_DCM_REGISTER_STARTSO_CALLBACK, &oReg, sizeof(oReg)));
    EC_T_DC_SYNCSO_CB_PARM oParm = {};
    oReg                         = {&oParm, StartTimeNone};
    // Comes after the time-stamp registration, when the controller that takes callbacks is already
    // in place of mode Off.
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_DCM_REGISTER_STARTSO_CALLBACK, &oReg, sizeof(oReg)));
    EXPECT_EQ(EC_E_NOERROR, m_pIf->IoControl(EC_IOCTL_DCM_UNREGISTER_TIMESTAMP, nullptr));
    // The controller object is still there after the unregistration, but it has no time stamp to
    // offer any more.
    EXPECT_FALSE(oClocks.m_poDcm->CheckForStamp(nullptr));
}
