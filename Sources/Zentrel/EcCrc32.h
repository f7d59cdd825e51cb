/*
 * Running CRC-32 (reflected, polynomial 0xEDB88320) over the bytes of a
 * configuration document. There is no final inversion: the value kept is the
 * running register, the complement of the common CRC-32.
 */
#ifndef EC_CRC32_H
#define EC_CRC32_H

#include "EcType.h"

class CEcCRC32
{
public:
    CEcCRC32() : m_dwCrcSum(0xFFFFFFFF), m_dwStartingValue(0xFFFFFFFF) {}

    EC_T_VOID  Init(EC_T_DWORD dwStartingValue) { m_dwStartingValue = dwStartingValue; m_dwCrcSum = dwStartingValue; }
    EC_T_VOID  AddData(const EC_T_BYTE* pbyData, EC_T_DWORD dwLen);
    EC_T_DWORD GetSum() const { return m_dwCrcSum; }
    EC_T_VOID  SetSum(EC_T_DWORD dwSum) { m_dwCrcSum = dwSum; }

private:
    EC_T_DWORD m_dwCrcSum;
    EC_T_DWORD m_dwStartingValue;
};

#endif /* EC_CRC32_H */
