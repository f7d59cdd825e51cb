/*
 * Records what callers ask of the MMU, the cache and the EDMA driver instead of acting on it, and
 * gives those records out for inspection. The recording calls append to lists under one lock, and
 * the query calls return copies of them until a reset empties them. EDMA setup succeeds unless a
 * failure was requested beforehand. Separately, a fixed address range can be backed with ordinary
 * memory, whose address and size are kept until it is unmapped; a reset leaves it mapped.
 */
#include "HostPcieBoard.h"

#include <sys/mman.h>

#include <cstring>
#include <mutex>

#include <ti/sdo/edma3/drv/sample/bios6_edma3_drv_sample.h>
#include <ti/sysbios/hal/Cache.h>

namespace {

std::mutex                         g_oLock;
std::vector<HostMmuFirstLevelDesc> g_aDescs;
std::vector<HostCacheWriteBack>    g_aWriteBacks;
bool                               g_bEdmaFail = false;
void*                              g_pvWindow  = nullptr;
size_t                             g_nWindow   = 0;
/* the second-level tables the module state points at */
uint64_t                           g_aaTables[4][512];
int                                g_iEdmaHandle = 0;

} // namespace

Mmu_Module_State ti_sysbios_family_arm_a15_Mmu_Module__state__V = {
    {g_aaTables[0], g_aaTables[1], g_aaTables[2], g_aaTables[3]}};

void Mmu_initDescAttrs(Mmu_DescriptorAttrs* attrs)
{
    std::memset(attrs, 0, sizeof(*attrs));
    attrs->type       = Mmu_DescriptorType_TABLE;
    attrs->accessFlag = TRUE;
    attrs->shareable  = 3;
}

void Mmu_setFirstLevelDesc(Ptr virtualAddr, UInt64 phyAddr, Mmu_DescriptorAttrs* attrs)
{
    std::lock_guard<std::mutex> g(g_oLock);
    g_aDescs.push_back({reinterpret_cast<uintptr_t>(virtualAddr), phyAddr, *attrs});
}

void Cache_wb(Ptr blockPtr, SizeT byteCnt, Bits16 type, Bool wait)
{
    std::lock_guard<std::mutex> g(g_oLock);
    g_aWriteBacks.push_back({reinterpret_cast<uintptr_t>(blockPtr), byteCnt, type, wait != FALSE});
}

EDMA3_DRV_Handle edma3init(unsigned int edma3Id, EDMA3_DRV_Result* errorCode)
{
    (void)edma3Id;
    std::lock_guard<std::mutex> g(g_oLock);
    // The request is used up by this call: after one HostEdmaFailNext the next edma3init fails and
    // the one after succeeds. Two requests in a row still give one failure, as it is a flag and
    // not a count.
    const bool bFail = g_bEdmaFail;
    g_bEdmaFail = false;
    if (errorCode != nullptr) {
        *errorCode = bFail ? -1 : EDMA3_DRV_SOK;
    }
    return bFail ? nullptr : &g_iEdmaHandle;
}

std::vector<HostMmuFirstLevelDesc> HostMmuFirstLevelDescs()
{
    std::lock_guard<std::mutex> g(g_oLock);
    return g_aDescs;
}

std::vector<HostCacheWriteBack> HostCacheWriteBacks()
{
    std::lock_guard<std::mutex> g(g_oLock);
    return g_aWriteBacks;
}

void HostPcieBoardReset()
{
    std::lock_guard<std::mutex> g(g_oLock);
    g_aDescs.clear();
    g_aWriteBacks.clear();
    g_bEdmaFail = false;
}

void HostEdmaFailNext()
{
    std::lock_guard<std::mutex> g(g_oLock);
    g_bEdmaFail = true;
}

bool HostPcieWindowMap(uintptr_t uAddr, size_t nBytes, uint8_t byFill)
{
    void* pvWant = reinterpret_cast<void*>(uAddr);
    // MAP_FIXED_NOREPLACE makes the call fail if something is already mapped in the range, where
    // MAP_FIXED would silently replace it.
    void* pvGot  = mmap(pvWant, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (pvGot == MAP_FAILED) {
        return false;
    }
    // A kernel that does not know the flag takes the address as a hint and may map elsewhere.
    if (pvGot != pvWant) {
        munmap(pvGot, nBytes);
        return false;
    }
    std::memset(pvGot, byFill, nBytes);
    g_pvWindow = pvGot;
    g_nWindow  = nBytes;
    return true;
}

void HostPcieWindowUnmap()
{
    if (g_pvWindow != nullptr) {
        munmap(g_pvWindow, g_nWindow);
        g_pvWindow = nullptr;
        g_nWindow  = 0;
    }
}
