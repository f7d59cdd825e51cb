/*
 * The io-control dispatcher's own parts: one call as a code family's handler
 * sees it once the common checks have passed, and the handlers of the
 * families. EcIfIoControl.cpp holds the entry, the table of codes with their
 * buffer sizes and the common rules; EcIfIoControlMaster.cpp the general
 * codes; EcIfIoControlFeature.cpp the settings of the feature field;
 * EcIfIoControlBus.cpp bus scan and hot connect, EcIfIoControlClocks.cpp the
 * clocks, their controller and the test codes.
 */
#ifndef EC_IFIOCONTROL_H
#define EC_IFIOCONTROL_H

#include <string.h>

#include "EcError.h"
#include "EcIf.h"

/* one checked call: the input holds at least the table's input size, the output room at least its output
 * size; pbyIn is NULL for a code without input, or with optional input that was not given */
class CEcIoctlCall
{
public:
    CEcIoctlCall(EC_T_DWORD dwCode, const EC_T_BYTE* pbyIn, EC_T_BYTE* pbyOut)
        : m_dwCode(dwCode), m_pbyIn(pbyIn), m_pbyOut(pbyOut)
    {
    }

    EC_T_DWORD Code() const { return m_dwCode; }
    EC_T_BOOL  HasInput() const { return (m_pbyIn != EC_NULL) ? EC_TRUE : EC_FALSE; }
    /* the input record, copied out: the caller's buffer need not be aligned */
    template <class T>
    T In(EC_T_DWORD dwOffset = 0) const
    {
        T oValue;
        memcpy(&oValue, m_pbyIn + dwOffset, sizeof(T));
        return oValue;
    }
    /* the input's first word, for the settings that take one */
    EC_T_DWORD InWord() const { return In<EC_T_DWORD>(); }
    /* the output record as the caller handed it in, for a code whose record carries the room it offers */
    template <class T>
    T OutRecord() const
    {
        T oValue;
        memcpy(&oValue, m_pbyOut, sizeof(T));
        return oValue;
    }
    /* the record written to the output, reported as its size */
    template <class T>
    EC_T_VOID Out(const T& oValue)
    {
        memcpy(m_pbyOut, &oValue, sizeof(T));
        m_dwNumOut = (EC_T_DWORD)sizeof(T);
    }
    /* the record written when dwRes is success; dwRes */
    template <class T>
    EC_T_DWORD OutOnSuccess(EC_T_DWORD dwRes, const T& oValue)
    {
        if (dwRes == EC_E_NOERROR) {
            Out(oValue);
        }
        return dwRes;
    }
    EC_T_DWORD NumOut() const { return m_dwNumOut; }

private:
    EC_T_DWORD       m_dwCode;
    const EC_T_BYTE* m_pbyIn;
    EC_T_BYTE*       m_pbyOut;
    EC_T_DWORD       m_dwNumOut = 0;
};

/* the handler of a code family: the call's status */
typedef EC_T_DWORD (*EC_PF_IOCTL_FAMILY)(CQuorInterface& oIf, CEcIoctlCall& oCall);

EC_T_DWORD EcIoctlMaster(CQuorInterface& oIf, CEcIoctlCall& oCall);
EC_T_DWORD EcIoctlFeature(CQuorInterface& oIf, CEcIoctlCall& oCall);
EC_T_DWORD EcIoctlBus(CQuorInterface& oIf, CEcIoctlCall& oCall);
EC_T_DWORD EcIoctlClocks(CQuorInterface& oIf, CEcIoctlCall& oCall);
EC_T_DWORD EcIoctlTest(CQuorInterface& oIf, CEcIoctlCall& oCall);

/* master redundancy (a second master on standby) is on */
EC_T_BOOL EcIoctlMasterRedEnabled(const CQuorInterface& oIf);

#endif /* EC_IFIOCONTROL_H */
