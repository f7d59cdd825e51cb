/*
 * A topology with configured slaves written by hand (ENI records of the
 * fields identification and the notifications read) and bus slaves linked
 * into a tree by hand, as topology building leaves them.
 */
#ifndef HAND_BUS_RIG_H
#define HAND_BUS_RIG_H

#include "TopologyRig.h"

#include <cstring>
#include <deque>

struct EniEntry
{
    EC_T_WORD  wPhysAddr;
    EC_T_WORD  wPrevAddr = 0; /* 0: no previous port */
    EC_T_WORD  wPrevPort = 0;
    EC_T_DWORD dwProductCode = 0x07D43052;
};

class HandBusRig : public TopologyRig
{
public:
    /* the notification features as a new instance has them */
    HandBusRig() : TopologyRig(false)
    {
        pMaster->m_FeatureField.bNotifyUnexpectedBusSlaves     = EC_TRUE;
        pMaster->m_FeatureField.bNotifyNotConnectedPortA       = EC_TRUE;
        pMaster->m_FeatureField.bNotifyUnexpectedConnectedPort = EC_TRUE;
    }
    /* the master's slaves point into aEni: the master goes first */
    ~HandBusRig() { pMaster.reset(); }

    /* a configured slave; its identity is compared on vendor and product code */
    CEcSlave* AddCfg(const EniEntry& e)
    {
        aEni.emplace_back();
        EC_T_ENI_SLAVE& o = aEni.back();
        memset(&o, 0, sizeof(o));
        o.wPhysAddr             = e.wPhysAddr;
        o.dwVendorId            = 2;
        o.dwProductCode         = e.dwProductCode;
        o.aeCheckEEPROMEntry[0] = eCheckEEPROMEntry_EQUAL;
        o.aeCheckEEPROMEntry[1] = eCheckEEPROMEntry_EQUAL;
        o.wJunctionRedPort      = EC_BS_NO_PORT;
        if (e.wPrevAddr != 0) {
            o.wNumPreviousPorts                = 1;
            o.aoPreviousPort[0].wSlaveAddress = e.wPrevAddr;
            o.aoPreviousPort[0].wPortNumber   = e.wPrevPort;
        }
        CEcSlave* p     = AddCfgSlave(&o);
        p->m_wFixedAddr = e.wPhysAddr;
        return p;
    }

    /* a bus slave with an EEPROM identity, at the end of the list */
    CEcBusSlave* Bus(EC_T_WORD wStation, EC_T_DWORD dwProductCode = 0x07D43052)
    {
        CEcBusSlave* p    = AppendBusSlave(wStation);
        p->m_dwVendorId    = 2;
        p->m_dwProductCode = dwProductCode;
        return p;
    }

    /* pChild's port wChildPort is cabled to pParent's port wParentPort, pParent nearer the master */
    static void Link(CEcBusSlave* pParent, EC_T_WORD wParentPort, CEcBusSlave* pChild, EC_T_WORD wChildPort)
    {
        pParent->m_apBusSlaveChildren[wParentPort] = pChild;
        pParent->m_awLinkPort[wParentPort] |= EC_BSPORT_CONNECTED | EC_BSPORT_TAKEN;
        pChild->m_apBusSlaveChildren[wChildPort] = pParent;
        pChild->m_awLinkPort[wChildPort] |= EC_BSPORT_CONNECTED | EC_BSPORT_TAKEN;
        pChild->m_wInputPort    = wChildPort;
        pChild->m_wParentPort   = wChildPort;
        pChild->m_wPortAtParent = wParentPort;
    }

    std::deque<EC_T_ENI_SLAVE> aEni; /* a deque: the slaves keep pointers to their records */
};

#endif /* HAND_BUS_RIG_H */
