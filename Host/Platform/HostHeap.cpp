/* The board's runtime heap on the host (HostHeap.h). */
#include "HostHeap.h"

#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

/* blocks up to this size come from the heap itself: the allocator's most */
constexpr int kHeapBlockMax = 32 << 20;
/* the commit's own blocks, well below that */
constexpr size_t kCommitBlock = size_t(1) << 20;

} // namespace

bool HostHeapCommit(size_t nBytes)
{
    static std::mutex oLock;
    static size_t     nCommitted = 0;
    std::lock_guard<std::mutex> oGuard(oLock);
    if (nCommitted >= nBytes) {
        return true;
    }
    /* one heap, large blocks from it, nothing handed back */
    if ((mallopt(M_ARENA_MAX, 1) == 0) || (mallopt(M_MMAP_THRESHOLD, kHeapBlockMax) == 0) ||
        (mallopt(M_TRIM_THRESHOLD, INT_MAX) == 0)) {
        return false;
    }
    const size_t       nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<void*> apBlocks;
    apBlocks.reserve(nBytes / kCommitBlock + 1);
    bool bAll = true;
    for (size_t nTaken = 0; nTaken < nBytes; nTaken += kCommitBlock) {
        void* pvBlock = std::malloc(kCommitBlock);
        if (pvBlock == nullptr) {
            bAll = false;
            break;
        }
        /* one write a page brings it in; volatile so that it is not left out */
        for (size_t nOffset = 0; nOffset < kCommitBlock; nOffset += nPage) {
            static_cast<volatile char*>(pvBlock)[nOffset] = 0;
        }
        apBlocks.push_back(pvBlock);
    }
    for (void* pvBlock : apBlocks) {
        std::free(pvBlock);
    }
    if (bAll) {
        nCommitted = nBytes;
    }
    return bAll;
}
