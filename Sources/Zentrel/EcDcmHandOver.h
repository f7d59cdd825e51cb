/*
 * A synchronisation controller that an API thread prepared, handed to the job
 * task, which uses the current one without a lock: the job task puts it in
 * place between two cycles and hands back the one it replaced, which the API
 * thread then frees. One replacement at a time: the API thread that reserved
 * the hand-over offers, waits and collects. An offer the job task has not
 * taken up can be withdrawn (the job task does not run); once it is claimed,
 * the replaced controller follows within the job task's next few
 * instructions. The job task's side is one load per cycle while nothing is
 * offered, and no allocation.
 */
#ifndef EC_DCMHANDOVER_H
#define EC_DCMHANDOVER_H

#include "EcDcmBase.h"
#include "EcType.h"

#include <atomic>

class CEcDcmHandOver
{
public:
    CEcDcmHandOver();

    /* ---- the API thread's side ---- */
    /* the hand-over for the caller's replacement; FALSE while another thread's replacement runs */
    EC_T_BOOL Reserve();
    EC_T_VOID Release();
    /* a replacement is to be offered rather than put in place at once */
    EC_T_BOOL IsReserved() const { return m_bReserved.load(); }
    /* poDcm of mode eMode offered to the job task */
    EC_T_VOID Offer(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode);
    /* the caller's replacement made an offer (since its reservation) */
    EC_T_BOOL HasOffered() const { return m_bOffered; }
    /* the job task has handed back the controller it replaced */
    EC_T_BOOL IsTakenUp() const { return m_poReplaced.load() != EC_NULL; }
    /* the offer taken back when the job task has not claimed it (its mode in *peMode); NULL when it has */
    CEcDcmBase* Withdraw(EC_T_DCM_MODE* peMode);
    /* the replaced controller, once the job task has handed it back; NULL until then */
    CEcDcmBase* TakeReplaced();

    /* ---- the job task's side ---- */
    EC_T_BOOL HasOffer() const { return m_poOffered.load(std::memory_order_relaxed) != EC_NULL; }
    /* the offered controller (its mode in *peMode), claimed; NULL when none is offered or it was withdrawn */
    CEcDcmBase* Claim(EC_T_DCM_MODE* peMode);
    EC_T_VOID   HandBack(CEcDcmBase* poReplaced);

    CEcDcmHandOver(const CEcDcmHandOver&)            = delete;
    CEcDcmHandOver& operator=(const CEcDcmHandOver&) = delete;

private:
    std::atomic<EC_T_BOOL>   m_bReserved;
    /* the reserving thread's own note */
    EC_T_BOOL                m_bOffered;
    /* written before the offer is published, read after it is claimed */
    EC_T_DCM_MODE            m_eOfferedMode;
    std::atomic<CEcDcmBase*> m_poOffered;
    std::atomic<CEcDcmBase*> m_poReplaced;
};

#endif /* EC_DCMHANDOVER_H */
