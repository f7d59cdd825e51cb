/*
 * The registered process-data memory provider as every thread sees it. A
 * writer (an API thread registering a provider, the link device handing over
 * its image) publishes a whole new record while the job task keeps reading
 * the published one: no lock on the read side, no allocation, and a reader
 * never sees a record half written, also on a weakly ordered CPU.
 *
 * Three records and one word of users per record: the readers on it, a flag
 * while it is the published one and a flag while a writer fills it. A writer
 * claims only a record without users, which is neither published nor read;
 * only the claiming writer publishes it, after filling it. A reader counts
 * itself on the record it found published and reads it only when that record
 * is still the published one afterwards. All of it is sequentially consistent:
 * either a writer's claim sees the reader's count and fails, or the reader's
 * second look comes after the claim, and then it sees the record published
 * only once the writer has filled it.
 */
#ifndef EC_MEMPROVIDERHANDOVER_H
#define EC_MEMPROVIDERHANDOVER_H

#include <atomic>
#include <utility>

#include "EcProcessImage.h"
#include "EcType.h"

class CEcMemProviderHandOver
{
public:
    CEcMemProviderHandOver();

    /* replaces the published record by a copy of *pDesc; waits (sleeping) only
     * while other writers or late readers hold every spare record */
    EC_T_VOID Publish(const EC_T_MEMPROV_DESC* pDesc);

    /* what fnRead takes from the published record, read whole */
    template <typename FnRead>
    auto Read(FnRead fnRead) const -> decltype(fnRead(std::declval<const EC_T_MEMPROV_DESC&>()))
    {
        const EC_T_DWORD dwIdx = EnterPublished();
        auto oRead = fnRead(m_aoRecord[dwIdx].oDesc);
        m_aoRecord[dwIdx].dwUsers.fetch_sub(1);
        return oRead;
    }

    /* counts the publications: what a reader took from one stays valid while the count is unchanged */
    EC_T_DWORD Generation() const { return m_dwGeneration.load(); }

    CEcMemProviderHandOver(const CEcMemProviderHandOver&)            = delete;
    CEcMemProviderHandOver& operator=(const CEcMemProviderHandOver&) = delete;

private:
    static const EC_T_DWORD C_dwNumRecords = 3;
    static const EC_T_DWORD C_dwPublished  = 0x40000000; /* users: the published record */
    static const EC_T_DWORD C_dwFilling    = 0x80000000; /* users: a writer fills it */

    struct Record
    {
        EC_T_MEMPROV_DESC               oDesc;
        mutable std::atomic<EC_T_DWORD> dwUsers;
    };

    /* counts the caller on the published record and returns its index */
    EC_T_DWORD EnterPublished() const;
    /* a record nobody uses, claimed for filling; C_dwNumRecords when none is free */
    EC_T_DWORD ClaimSpare();

    Record                  m_aoRecord[C_dwNumRecords];
    std::atomic<EC_T_DWORD> m_dwPublishedIdx;
    std::atomic<EC_T_DWORD> m_dwGeneration;
};

#endif /* EC_MEMPROVIDERHANDOVER_H */
