/*
 * FIFO, list and hash table: the documented edge cases and seeded random
 * operation sequences checked against a std container.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EcError.h"
#include "EcFiFo.h"
#include "EcHashTable.h"
#include "EcList.h"
#include "EcMemLog.h"
#include "EcOs.h"

/* ---- FIFO ------------------------------------------------------------------ */

TEST(EcFiFo, CapacityThreeAndIndexWrap)
{
    // A size of 3 must hold three values, not two. The indices run from 0 to 3, so the ring has
    // one slot more than its capacity, which lets a full ring be told from an empty one.
    CFiFoListDyn<int> fifo;
    ASSERT_EQ(fifo.InitInstance(3), EC_E_NOERROR);
    EXPECT_EQ(fifo.GetSize(), 3u);
    EXPECT_TRUE(fifo.Add(1));
    EXPECT_TRUE(fifo.Add(2));
    EXPECT_TRUE(fifo.Add(3));
    EXPECT_TRUE(fifo.IsFull());
    EXPECT_FALSE(fifo.Add(4));
    EXPECT_EQ(fifo.GetCount(), 3u);

    int v = 0;
    ASSERT_TRUE(fifo.Remove(v));
    EXPECT_EQ(v, 1);
    // The first three adds used slots 0 to 2. This one fills slot 3, and the next free index
    // becomes 0, the slot that the removal of 1 has released.
    EXPECT_TRUE(fifo.Add(4)); /* the free slot index wraps from 3 to 0 */
    EXPECT_FALSE(fifo.Add(5));
    for (int expected : {2, 3, 4}) {
        // Peeking must leave the value in place: the removal right after it has to deliver the
        // same one.
        ASSERT_TRUE(fifo.PeakNoLock(v));
        EXPECT_EQ(v, expected);
        ASSERT_TRUE(fifo.RemoveNoLock(v));
        EXPECT_EQ(v, expected);
    }
    EXPECT_FALSE(fifo.Remove(v));
    EXPECT_EQ(fifo.GetCount(), 0u);
}

// Without InitInstance there is no storage, and each call has to refuse without touching the
// caller's variable, hence the check that v is still 77. IsFull reports false even though Add
// fails, so it cannot serve as a test for whether an add will succeed.
TEST(EcFiFo, UninitialisedFifoRefusesEverything)
{
    CFiFoList<int> fifo;
    int            v = 77;
    EXPECT_FALSE(fifo.Add(1));
    EXPECT_FALSE(fifo.Remove(v));
    EXPECT_FALSE(fifo.PeakNoLock(v));
    EXPECT_EQ(v, 77);
    EXPECT_EQ(fifo.GetCount(), 0u);
    EXPECT_FALSE(fifo.IsFull());
    fifo.ClearNoLock();
}

TEST(EcFiFo, SizeThatWouldWrapIsRefused)
{
    CFiFoListDyn<int> fifo;
    // One slot is needed beyond the requested size, and 0xFFFFFFFF + 1 wraps to 0 in 32 bits. The
    // size has to be refused before it reaches the allocation, and the object then behaves like an
    // uninitialised one.
    EXPECT_EQ(fifo.InitInstance(0xFFFFFFFFu), EC_E_NOMEMORY);
    EXPECT_FALSE(fifo.Add(1));
}

TEST(EcFiFo, SlotsOfOwningAndAlignedTypesLiveInTheBlock)
{
    /* strings past the small-string buffer own heap memory: a slot not destroyed leaks (ASan run) */
    const std::string a(64, 'a'), b(64, 'b');
    CFiFoListDyn<std::string> fifo;
    ASSERT_EQ(fifo.InitInstance(2), EC_E_NOERROR);
    EXPECT_TRUE(fifo.Add(a));
    EXPECT_TRUE(fifo.Add(b));
    EXPECT_FALSE(fifo.Add(a));
    std::string s;
    ASSERT_TRUE(fifo.Remove(s));
    EXPECT_EQ(s, a);
    ASSERT_EQ(fifo.InitInstance(3), EC_E_NOERROR); /* starts afresh; the string still held goes */
    EXPECT_EQ(fifo.GetCount(), 0u);
    EXPECT_EQ(fifo.GetSize(), 3u);
    // Three adds succeed where the earlier size took two, so the second InitInstance really
    // replaced the block and did not just reset the indices.
    for (const std::string& x : {b, a, b}) {
        EXPECT_TRUE(fifo.Add(x));
    }
    for (const std::string& x : {b, a, b}) {
        ASSERT_TRUE(fifo.Remove(s));
        EXPECT_EQ(s, x);
    }

    // Slots of this type have to start on 16-byte boundaries. Placing or reading an object at a
    // lesser alignment is undefined behaviour, so the block's layout must follow the element type.
    struct alignas(16) Wide
    {
        long double v;
    };
    CFiFoListDyn<Wide> wide;
    ASSERT_EQ(wide.InitInstance(4), EC_E_NOERROR);
    EXPECT_TRUE(wide.Add(Wide{1.5L}));
    Wide w{0};
    ASSERT_TRUE(wide.PeakNoLock(w));
    EXPECT_EQ(w.v, 1.5L);
}

// The deque is the reference for order and count. The seed is fixed, so a failing step number
// comes up again on the next run.
TEST(EcFiFo, RandomOperationsMatchADeque)
{
    struct Frame
    {
        EC_T_DWORD dwSize;
        EC_T_BYTE* pbyData;
    };
    std::mt19937        rng(1234);
    CFiFoListDyn<Frame> fifo;
    const EC_T_DWORD    dwCapacity = 7;
    ASSERT_EQ(fifo.InitInstance(dwCapacity), EC_E_NOERROR);
    std::deque<EC_T_DWORD> ref;
    for (int step = 0; step < 20000; step++) {
        // Adds are drawn twice as often as removals, which keeps the FIFO near its limit of 7 and
        // exercises the refusal. A clear comes about once in 200 steps (1/4 times 1/50) and brings
        // back the empty state.
        switch (rng() % 4) {
        case 0:
        case 1: {
            EC_T_DWORD dwVal = rng();
            EC_T_BOOL  bOk   = fifo.Add(Frame{dwVal, nullptr});
            // The reference size is read before the push below, so it is still the fill level that
            // Add itself met.
            ASSERT_EQ(bOk != EC_FALSE, ref.size() < dwCapacity) << "step " << step;
            if (bOk) {
                ref.push_back(dwVal);
            }
            break;
        }
        case 2: {
            Frame     f{0, nullptr};
            EC_T_BOOL bOk = fifo.Remove(f);
            ASSERT_EQ(bOk != EC_FALSE, !ref.empty()) << "step " << step;
            if (bOk) {
                ASSERT_EQ(f.dwSize, ref.front());
                ref.pop_front();
            }
            break;
        }
        default:
            if (rng() % 50 == 0) {
                fifo.ClearNoLock();
                ref.clear();
            }
            break;
        }
        ASSERT_EQ(fifo.GetCount(), ref.size());
        ASSERT_EQ(fifo.IsFull() != EC_FALSE, ref.size() == dwCapacity);
    }
}

TEST(EcFiFo, LockedFifoHandsOutEveryValueOnceAcrossThreads)
{
    EC_T_VOID* pvLock = OsCreateLockTyped(eLockType_SPIN);
    ASSERT_NE(pvLock, nullptr);
    {
        // The caller owns the lock and the FIFO merely uses it. The inner scope destroys the FIFO
        // first, so that nothing can still refer to the lock when OsDeleteLock runs.
        CFiFoListDyn<int> fifo(pvLock);
        ASSERT_EQ(fifo.InitInstance(16), EC_E_NOERROR);
        constexpr int     kPerProducer = 5000;
        std::atomic<bool> bProducersDone{false};
        std::vector<int>  received;
        auto producer = [&](int base) {
            for (int i = 0; i < kPerProducer; i++) {
                // 10000 values pass through 16 slots, so a producer has to expect a full FIFO. It
                // retries the same value until it is accepted; moving on would lose it.
                while (!fifo.Add(base + i)) {
                    std::this_thread::yield();
                }
            }
        };
        std::thread consumer([&] {
            int v = 0;
            // The flag has to be read before the count. Once it is set no more values can arrive,
            // so a count of 0 is final. The other way round, a producer could add its last value
            // and finish between the two reads, and the consumer would leave with that value still
            // queued.
            while (!bProducersDone || fifo.GetCount() != 0) {
                if (fifo.Remove(v)) {
                    received.push_back(v);
                } else {
                    std::this_thread::yield();
                }
            }
        });
        // The bases 0 and 5000 give the ranges 0 to 4999 and 5000 to 9999, so a value alone tells
        // which producer sent it.
        std::thread p1(producer, 0);
        std::thread p2(producer, kPerProducer);
        p1.join();
        p2.join();
        bProducersDone = true;
        consumer.join();

        // Only the consumer thread touches the vector until it is joined, so it can be read here
        // without a lock. The size together with the two running counters below rules out lost and
        // repeated values.
        ASSERT_EQ(received.size(), 2u * kPerProducer);
        /* each producer's values arrive in its own order */
        int next1 = 0, next2 = kPerProducer;
        for (int v : received) {
            if (v < kPerProducer) {
                ASSERT_EQ(v, next1++);
            } else {
                ASSERT_EQ(v, next2++);
            }
        }
    }
    OsDeleteLock(pvLock);
}

/* ---- list ------------------------------------------------------------------ */

namespace {

using IntList = CList<int, int>;

/* walks the list forwards and backwards; both must match the reference */
void ExpectSameOrder(const IntList& list, const std::list<int>& ref)
{
    // A failed ASSERT leaves just this helper, not the test that called it; the caller has to ask
    // HasFatalFailure.
    ASSERT_EQ(list.GetCount(), (EC_T_INT)ref.size());
    std::vector<int> forward;
    IntList::CNode*  pLast = nullptr;
    for (IntList::CNode* pos = list.GetFirstNode(); pos != nullptr;) {
        // GetNext returns the data and moves pos on, to null after the last node, so the node must
        // be saved before the call.
        pLast = pos;
        forward.push_back(list.GetNext(pos));
    }
    EXPECT_EQ(forward, std::vector<int>(ref.begin(), ref.end()));
    std::vector<int> backward;
    // Starts from the last node of the forward walk and follows the back links by hand. An insert
    // or removal that repaired only pNext would pass the forward comparison and fail here.
    for (IntList::CNode* pNode = pLast; pNode != nullptr; pNode = pNode->pPrev) {
        backward.push_back(pNode->data);
    }
    EXPECT_EQ(backward, std::vector<int>(ref.rbegin(), ref.rend()));
}

} // namespace

TEST(EcList, GetNextOnTheLastNodeEndsTheWalk)
{
    IntList list;
    EXPECT_TRUE(list.IsEmpty());
    IntList::CNode* pNode = list.AddTail(5);
    ASSERT_NE(pNode, nullptr);
    IntList::CNode* pos = list.GetFirstNode();
    EXPECT_EQ(list.GetNext(pos), 5);
    EXPECT_EQ(pos, nullptr);

    // Removing the sole node has to reset the head as well as the count.
    list.RemoveAt(pNode);
    EXPECT_EQ(list.GetFirstNode(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
}

// An empty list answers with a null pointer, and its count must stay at 0 instead of dropping to
// -1. The second round checks the same after the list has held an element.
TEST(EcList, RemoveTailOfAnEmptyListLeavesItEmpty)
{
    CList<int*, int*> list;
    EXPECT_EQ(list.RemoveTail(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    int a = 1;
    list.AddTail(&a);
    EXPECT_EQ(list.RemoveTail(), &a);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFirstNode(), nullptr);
}

TEST(EcList, RandomOperationsMatchAStdList)
{
    std::mt19937   rng(42);
    IntList        list;
    std::list<int> ref;
    for (int step = 0; step < 5000; step++) {
        // Twenty possible values make duplicates frequent, which the searches below depend on.
        int val = (int)(rng() % 20);
        switch (rng() % 6) {
        case 0:
            list.AddTail(val);
            ref.push_back(val);
            break;
        case 1:
            list.AddHead(val);
            ref.push_front(val);
            break;
        case 2: {
            // For int an empty list yields 0, the same as a stored 0. The result alone cannot tell
            // the two apart; the comparison of count and order after the switch does.
            int expected = ref.empty() ? 0 : ref.back();
            EXPECT_EQ(list.RemoveTail(), expected);
            if (!ref.empty()) {
                ref.pop_back();
            }
            break;
        }
        case 3: {
            auto it = std::find(ref.begin(), ref.end(), val);
            // With duplicates the occurrence nearest the head has to go, as std::find picks it;
            // removing a later one would show up as a different order.
            EXPECT_EQ(list.FindAndDelete(val) != EC_FALSE, it != ref.end());
            if (it != ref.end()) {
                ref.erase(it);
            }
            break;
        }
        case 4: {
            /* second occurrence through Find with a start node, removed with RemoveAt */
            IntList::CNode* pFirst = list.Find(val);
            // A search with a start node begins behind that node. In 3, 7, 3 the first Find gives
            // the first node and this one the third; if the start node were included, it would
            // return pFirst again.
            IntList::CNode* pNode  = (pFirst != nullptr) ? list.Find(val, pFirst) : nullptr;
            auto            it     = std::find(ref.begin(), ref.end(), val);
            if (it != ref.end()) {
                it = std::find(std::next(it), ref.end(), val);
            }
            ASSERT_EQ(pNode != nullptr, it != ref.end());
            if (pNode != nullptr) {
                EXPECT_EQ(list.GetAt(pNode), val);
                list.RemoveAt(pNode);
                ref.erase(it);
            }
            break;
        }
        default:
            break;
        }
        ExpectSameOrder(list, ref);
        if (HasFatalFailure()) {
            return;
        }
    }
}

/* ---- hash table ------------------------------------------------------------ */

TEST(EcHashTable, BucketCountIsTheNextHigherPrime)
{
    using Table = CHashTableDyn<unsigned int, int*>;
    struct
    {
        EC_T_INT n;
        EC_T_INT nPrime;
    } const cases[] = {{0, 3}, {3, 5}, {53, 101}, {100, 101}, {101, 151}, {65536, 65537}, {166560, 166561}, {166561, 0}};
    // The result is strictly greater than the argument and comes from a list with gaps: 53 leads
    // to 101 although 59 is prime too. 166561 is the largest entry, so asking for more than that
    // gives 0.
    for (const auto& c : cases) {
        EXPECT_EQ(Table::NextHigherPrime(c.n), c.nPrime) << c.n;
    }

    EC_T_MEMORY_LOGGER log = {0, 0};
    {
        Table table(&log);
        ASSERT_EQ(table.Initinstance(100), EC_E_NOERROR);
        // The bucket is the key modulo the bucket count. A size of 100 gets 101 buckets, so key
        // 100 lands in bucket 100 and key 101 wraps to bucket 0.
        EXPECT_EQ(table.GetHashValue(100), 100u);
        EXPECT_EQ(table.GetHashValue(101), 0u);
        // Storage is booked up front: 101 bucket heads and a pool of 100 entries. Adding keys
        // later draws on that pool.
        EXPECT_EQ(log.nCurrUsage, 101 * sizeof(Table::HashEntry*) + 100 * sizeof(Table::HashEntry));
        // Unlike the FIFO, an initialised table refuses a second initialisation.
        EXPECT_EQ(table.Initinstance(100), EC_E_INVALIDSTATE);
    }
    EXPECT_EQ(log.nCurrUsage, 0u) << "the destructor takes both bookings back";
    EXPECT_GT(log.nMaxUsage, 0u);
}

TEST(EcHashTable, InitinstanceRefusals)
{
    // Declared before the tables so that it outlives them: their destructors still write to it.
    EC_T_MEMORY_LOGGER                  log = {0, 0};
    CHashTableDyn<unsigned short, int*> table(&log);
    EXPECT_EQ(table.Initinstance(0), EC_E_INVALIDPARM);
    EXPECT_EQ(table.Initinstance(-5), EC_E_INVALIDPARM);
    // No prime above 166561 is available, so the table cannot be sized. A refusal must book
    // nothing, not even in the maximum.
    EXPECT_EQ(table.Initinstance(166561), EC_E_NOMEMORY);
    EXPECT_EQ(log.nCurrUsage, 0u);
    EXPECT_EQ(log.nMaxUsage, 0u);
    int* p = nullptr;
    EXPECT_FALSE(table.Add(1, p));
    EXPECT_FALSE(table.Lookup(1, p));
    EXPECT_FALSE(table.Remove(1));
    // The earlier refusals must leave the table fit for a valid call. The key type has 16 bits but
    // the bucket count 65537 does not fit in them: narrowed, it would become 1 and send each key
    // to bucket 0.
    ASSERT_EQ(table.Initinstance(65535), EC_E_NOERROR);
    EXPECT_EQ(table.GetHashValue(65535), 65535u) << "65537 buckets";

    CHashTableDyn<unsigned int, int*> large(&log);
    ASSERT_EQ(large.Initinstance(166560), EC_E_NOERROR);
    EXPECT_EQ(large.GetHashValue(166560), 166560u);
    EXPECT_EQ(large.GetHashValue(166561), 0u);
}

TEST(EcHashTable, DuplicateKeyPoolExhaustionAndFreeList)
{
    CHashTableDyn<unsigned int, int> table(nullptr);
    ASSERT_EQ(table.Initinstance(3), EC_E_NOERROR);
    EXPECT_TRUE(table.Add(7, 1));
    // A known key has its value replaced and takes no new entry, so the count stays at 1.
    EXPECT_TRUE(table.Add(7, 2));
    EXPECT_EQ(table.KeyCount(), 1);
    int v = 0;
    ASSERT_TRUE(table.Lookup(7, v));
    EXPECT_EQ(v, 2);

    EXPECT_TRUE(table.Add(12, 3)); /* same bucket as 7 with five buckets */
    EXPECT_TRUE(table.Add(2, 4));  /* and again */
    // 99 modulo 5 is bucket 4, which is still empty. The refusal therefore comes from the used-up
    // pool of three entries, not from the length of a chain.
    EXPECT_FALSE(table.Add(99, 5)) << "nSize + 1 distinct keys";
    EXPECT_EQ(table.KeyCount(), 3);

    EXPECT_FALSE(table.Remove(99));
    unsigned int key = 0;
    // 7, 12 and 2 all leave remainder 2 with five buckets and share one chain. New entries go to
    // its head, so 2, added last, comes out first.
    ASSERT_TRUE(table.RemoveFirstEntry(key, v));
    EXPECT_EQ(key, 2u) << "newest first";
    table.RemoveAll();
    EXPECT_EQ(table.KeyCount(), 0);
    EXPECT_EQ(table.GetFirstEntry(), nullptr);
    /* every entry is back on the free list */
    for (unsigned int k = 100; k < 103; k++) {
        EXPECT_TRUE(table.Add(k, (int)k));
    }
    EXPECT_FALSE(table.Add(103, 0));
}

TEST(EcHashTable, RandomOperationsMatchAMap)
{
    EC_T_VOID* pvLock = OsCreateLock();
    ASSERT_NE(pvLock, nullptr);
    {
        std::mt19937                     rng(7);
        const EC_T_INT                   nSize = 40;
        CHashTableDyn<unsigned int, int> table(nullptr);
        ASSERT_EQ(table.Initinstance(nSize, pvLock), EC_E_NOERROR);
        std::map<unsigned int, int> ref;
        for (int step = 0; step < 20000; step++) {
            /* keys spread over few buckets so that chains get long */
            unsigned int key = (rng() % 60) * 53 + rng() % 3;
            int          val = (int)rng();
            switch (rng() % 4) {
            case 0:
            case 1: {
                // Worked out before the call: a key already present is accepted even when the
                // table is full, a new one only while an entry is free.
                bool bFits = ref.count(key) != 0 || (EC_T_INT)ref.size() < nSize;
                ASSERT_EQ(table.Add(key, val) != EC_FALSE, bFits);
                if (bFits) {
                    ref[key] = val;
                }
                break;
            }
            case 2:
                ASSERT_EQ(table.Remove(key) != EC_FALSE, ref.erase(key) != 0);
                break;
            default: {
                int v = 0;
                ASSERT_EQ(table.Lookup(key, v) != EC_FALSE, ref.count(key) != 0);
                // The guard matters, because ref[key] would insert a missing key and falsify the
                // reference.
                if (ref.count(key) != 0) {
                    ASSERT_EQ(v, ref[key]);
                }
                ASSERT_EQ(table.KeyInUse(key) != EC_FALSE, ref.count(key) != 0);
                break;
            }
            }
            ASSERT_EQ(table.KeyCount(), (EC_T_INT)ref.size());
        }
        std::map<unsigned int, int> walked;
        for (auto* pEntry = table.GetFirstEntry(); pEntry != nullptr; pEntry = table.GetNextEntry(pEntry)) {
            EXPECT_TRUE(walked.emplace(pEntry->key, pEntry->value).second) << "entry listed twice";
        }
        EXPECT_EQ(walked, ref);
        std::map<unsigned int, int> visited;
        // Assigning by key would hide an entry visited twice; the walk above detects that through
        // emplace.
        table.ForEach([&](unsigned int k, int v) { visited[k] = v; });
        EXPECT_EQ(visited, ref);
    }
    OsDeleteLock(pvLock);
}
