/*
 * The synchronisation controller between the threads that use it. The job
 * task (and, in interrupt mode, the receive side under the frame-processing
 * lock) uses the controller in place without a lock of its own; API threads
 * read it through this object.
 *
 * A change, prepared by an API thread, is handed to the job task, which puts
 * it in place between two cycles: a new controller (the one it replaced is
 * handed back for the API thread to free) or a change of the controller in
 * place, such as new settings or the application's callbacks (its answer is
 * handed back). One change at a time: the
 * API thread that reserved the hand-over offers, waits and collects. An offer
 * the job task has not claimed can be withdrawn (the job task does not run);
 * once claimed, it is taken up within the job task's next few instructions.
 * The job task's side is one load per cycle while nothing is offered, and no
 * allocation.
 *
 * The API readers count themselves on one of two slots, each the controller
 * and its mode as published: a reader counts itself on the published slot
 * and reads it only when it is still the published one afterwards. Whoever
 * puts a controller in place publishes it in the other slot; the replaced
 * controller is freed only once its slot has no reader left, so a reader is
 * never inside a controller that is freed, and a writer never fills a slot
 * that is read. All of it is sequentially consistent.
 */
#ifndef EC_DCMHANDOVER_H
#define EC_DCMHANDOVER_H

#include "EcDcmBase.h"
#include "EcType.h"

#include <atomic>

/* a change of the controller in place: its answer */
typedef EC_T_DWORD (*EC_PF_DCM_CHANGE)(CEcDcmBase* poDcm, EC_T_PVOID pvContext);

class CEcDcmHandOver
{
public:
    CEcDcmHandOver();

    /* ---- the API thread's side of a change ---- */
    /* the hand-over for the caller's change; FALSE while another thread's change runs */
    EC_T_BOOL Reserve();
    EC_T_VOID Release();
    /* a change is to be offered rather than put in place at once */
    EC_T_BOOL IsReserved() const { return m_bReserved.load(); }
    /* poDcm of mode eMode offered to the job task, to replace the controller in place */
    EC_T_VOID Offer(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode);
    /* pfnChange(controller in place, pvContext) offered to the job task; the context stays the caller's until the
     * offer has ended */
    EC_T_VOID OfferChange(EC_PF_DCM_CHANGE pfnChange, EC_T_PVOID pvContext);
    /* the caller's change made an offer (since its reservation) */
    EC_T_BOOL HasOffered() const { return m_bOffered; }
    /* the job task has taken the offer up */
    EC_T_BOOL IsTakenUp() const { return m_dwState.load() == C_dwTakenUp; }
    /* TRUE: the offer taken back before the job task claimed it, for the caller to put in place or drop;
     * FALSE: claimed, taken up within the job task's next few instructions */
    EC_T_BOOL Withdraw();
    /* the offered controller (its mode in *peMode), NULL for an offered change of the one in place */
    CEcDcmBase*      OfferedDcm(EC_T_DCM_MODE* peMode) const;
    EC_PF_DCM_CHANGE OfferedChange(EC_T_PVOID* ppvContext) const;
    /* once taken up: the controller replaced (NULL for a change in place) and the answer */
    CEcDcmBase* Replaced() const { return m_poReplaced; }
    EC_T_DWORD  Result() const { return m_dwResult; }

    /* ---- the job task's side ---- */
    EC_T_BOOL HasOffer() const { return m_dwState.load(std::memory_order_relaxed) == C_dwOffered; }
    /* the offer claimed: FALSE when none is offered or it was withdrawn */
    EC_T_BOOL Claim();
    /* the claimed offer (or, by the API thread, the withdrawn one) has been put in place */
    EC_T_VOID HandBack(CEcDcmBase* poReplaced, EC_T_DWORD dwResult);

    /* ---- the API readers ---- */
    /* fnRead's answer from the controller in place and its mode, the controller kept while it runs */
    template <class F> EC_T_DWORD Read(F fnRead) const
    {
        const EC_T_DWORD dwSlot = EnterPublished();
        const Slot&      oSlot  = m_aoSlot[dwSlot];
        const EC_T_DWORD dwRes  = fnRead(oSlot.poDcm, oSlot.eMode);
        oSlot.dwReaders.fetch_sub(1);
        return dwRes;
    }
    /* ---- whoever puts a controller in place (one at a time) ---- */
    EC_T_VOID Publish(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode);
    /* a reader may still be inside the controller published before the last Publish */
    EC_T_BOOL IsPreviousRead() const;

    CEcDcmHandOver(const CEcDcmHandOver&)            = delete;
    CEcDcmHandOver& operator=(const CEcDcmHandOver&) = delete;

private:
    static const EC_T_DWORD C_dwIdle     = 0;
    static const EC_T_DWORD C_dwOffered  = 1;
    static const EC_T_DWORD C_dwClaimed  = 2;
    static const EC_T_DWORD C_dwTakenUp  = 3;
    static const EC_T_DWORD C_dwNumSlots = 2;

    struct Slot
    {
        CEcDcmBase*                     poDcm;
        EC_T_DCM_MODE                   eMode;
        mutable std::atomic<EC_T_DWORD> dwReaders;
    };

    /* counts the caller on the published slot and returns its index */
    EC_T_DWORD EnterPublished() const;

    std::atomic<EC_T_BOOL>  m_bReserved;
    /* the reserving thread's own note */
    EC_T_BOOL               m_bOffered;
    /* the offer, written before it is published by m_dwState, read after it is claimed or withdrawn */
    CEcDcmBase*             m_poOfferedDcm;
    EC_T_DCM_MODE           m_eOfferedMode;
    EC_PF_DCM_CHANGE        m_pfnOfferedChange;
    EC_T_PVOID              m_pvOfferedContext;
    /* written before the offer is marked taken up */
    CEcDcmBase*             m_poReplaced;
    EC_T_DWORD              m_dwResult;
    std::atomic<EC_T_DWORD> m_dwState;

    Slot                    m_aoSlot[C_dwNumSlots];
    std::atomic<EC_T_DWORD> m_dwPublished;
};

#endif /* EC_DCMHANDOVER_H */
