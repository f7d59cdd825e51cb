/* CEcIoImage and the bit copy shared by the process-data transformations */
#include "EcProcessImage.h"

#include "EcCfgMem.h"

CEcIoImage* CEcIoImage::CreateInstance(EC_T_DWORD nInSize, EC_T_DWORD nOutSize, EC_T_MEMORY_LOGGER* pMLog)
{
    CEcIoImage* pImage = (CEcIoImage*)EcCfgAlloc(pMLog, sizeof(CEcIoImage));
    if (pImage == EC_NULL) {
        return EC_NULL;
    }
    pImage->m_pIn      = (nInSize == 0) ? EC_NULL : (EC_T_BYTE*)EcCfgAlloc(pMLog, nInSize);
    pImage->m_pOut     = (nOutSize == 0) ? EC_NULL : (EC_T_BYTE*)EcCfgAlloc(pMLog, nOutSize);
    // A size is recorded only for a buffer that exists, and before the check below, because
    // DestroyInstance hands these sizes back when it frees.
    pImage->m_nInSize  = (pImage->m_pIn == EC_NULL) ? 0 : nInSize;
    pImage->m_nOutSize = (pImage->m_pOut == EC_NULL) ? 0 : nOutSize;
    if (((nInSize != 0) && (pImage->m_pIn == EC_NULL)) || ((nOutSize != 0) && (pImage->m_pOut == EC_NULL))) {
        // One buffer may exist without the other: the common path frees just what was allocated.
        DestroyInstance(pImage, pMLog);
        return EC_NULL;
    }
    return pImage;
}

EC_T_VOID CEcIoImage::DestroyInstance(CEcIoImage* pImage, EC_T_MEMORY_LOGGER* pMLog)
{
    if (pImage == EC_NULL) {
        return;
    }
    if (pImage->m_pIn != EC_NULL) {
        EcCfgFree(pMLog, pImage->m_pIn, pImage->m_nInSize);
    }
    if (pImage->m_pOut != EC_NULL) {
        EcCfgFree(pMLog, pImage->m_pOut, pImage->m_nOutSize);
    }
    EcCfgFree(pMLog, pImage, sizeof(CEcIoImage));
}

// Works bit by bit and checks no buffer length, so the caller must make sure both ranges fit.
// Destination bit 10, for example, is byte 10 >> 3 = 1 with mask 1 << 2 = 0x04. As bits are copied
// upwards, a destination that overlaps the source from above would read bits already overwritten.
EC_T_VOID EcCopyBits(EC_T_BYTE* pbyDst, EC_T_DWORD dwDstBit, const EC_T_BYTE* pbySrc, EC_T_DWORD dwSrcBit, EC_T_DWORD dwBits)
{
    for (EC_T_DWORD i = 0; i < dwBits; i++) {
        EC_T_DWORD dwS = dwSrcBit + i;
        EC_T_DWORD dwD = dwDstBit + i;
        EC_T_BYTE  byMask = (EC_T_BYTE)(1u << (dwD & 7));
        if (pbySrc[dwS >> 3] & (1u << (dwS & 7))) {
            pbyDst[dwD >> 3] = (EC_T_BYTE)(pbyDst[dwD >> 3] | byMask);
        } else {
            pbyDst[dwD >> 3] = (EC_T_BYTE)(pbyDst[dwD >> 3] & (EC_T_BYTE)~byMask);
        }
    }
}
