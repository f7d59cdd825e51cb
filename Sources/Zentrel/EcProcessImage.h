/*
 * The process image (input and output byte buffers at the configuration's
 * offsets) and the records around it: the process-data memory provider an
 * application may register, and the entries of forced process data.
 */
#ifndef EC_PROCESSIMAGE_H
#define EC_PROCESSIMAGE_H

#include "EcMemLog.h"
#include "EcType.h"

/* per-cycle buffer lending of a memory provider */
typedef EC_T_VOID (*EC_T_PFMEMREQ)(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppbyPDData);
typedef EC_T_VOID (*EC_T_PFMEMREL)(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId);

typedef struct _EC_T_MEMPROV_DESC
{
    EC_T_PVOID    pvContext;
    EC_T_PBYTE    pbyPDOutData;
    EC_T_DWORD    dwPDOutDataLength;
    EC_T_PBYTE    pbyPDInData;
    EC_T_DWORD    dwPDInDataLength;
    EC_T_PFMEMREQ pfPDOutDataReadRequest;
    EC_T_PFMEMREL pfPDOutDataReadRelease;
    EC_T_PFMEMREQ pfPDOutDataWriteRequest;
    EC_T_PFMEMREL pfPDOutDataWriteRelease;
    EC_T_PFMEMREQ pfPDInDataWriteRequest;
    EC_T_PFMEMREL pfPDInDataWriteRelease;
    /* redundant master: kept, not used */
    EC_T_PBYTE    pbyMasterRedPDOutData;
    EC_T_DWORD    dwMasterRedPDOutDataLength;
    EC_T_PBYTE    pbyMasterRedPDInData;
    EC_T_DWORD    dwMasterRedPDInDataLength;
    EC_T_PFMEMREQ pfMasterRedPDOutReadRequest;
    EC_T_PFMEMREL pfMasterRedPDOutReadRelease;
    EC_T_PFMEMREQ pfMasterRedPDOutWriteRequest;
    EC_T_PFMEMREL pfMasterRedPDOutWriteRelease;
    EC_T_PFMEMREQ pfMasterRedPDInWriteRequest;
    EC_T_PFMEMREL pfMasterRedPDInWriteRelease;
    EC_T_PFMEMREQ pfMasterRedPDInReadRequest;
    EC_T_PFMEMREL pfMasterRedPDInReadRelease;
} EC_T_MEMPROV_DESC;

/* one direction of the provider as a held image base is lent and given back with, as of the
 * provider's publication dwGeneration (all zero: the empty provider the master starts with) */
typedef struct _EC_T_PD_LEND_VIEW
{
    EC_T_DWORD    dwGeneration;
    EC_T_PVOID    pvContext;
    EC_T_PFMEMREQ pfRequest;
    EC_T_PFMEMREL pfRelease;
    EC_T_BYTE*    pbyBuffer;
} EC_T_PD_LEND_VIEW;

/* entry arguments of RequestPDBasePointer / ReleasePDBasePointer */
#define EC_PD_BASE_ALL_ENTRIES ((EC_T_DWORD)0xFFFFFFFF)
#define EC_PD_BASE_SINGLE_USE1 ((EC_T_DWORD)0xFFFFFFFE)
#define EC_PD_BASE_SINGLE_USE2 ((EC_T_DWORD)0xFFFFFFFD)

/* forced process data */
#define EC_FORCE_MAX_ENTRIES  ((EC_T_WORD)100)
#define EC_FORCE_MAX_BITS     64
#define EC_FORCE_STATUS_INUSE ((EC_T_WORD)0x0001)
#define EC_FORCE_STATUS_OUT   ((EC_T_WORD)0x0002)

typedef struct _EC_T_FORCE_RELEASE_PROCESS_DATA_INFO
{
    EC_T_DWORD dwClientId;
    EC_T_WORD  wStatus;
    EC_T_WORD  wBitLength;
    EC_T_DWORD dwBitOffset;
    EC_T_BYTE  abyData[8];
} EC_T_FORCE_RELEASE_PROCESS_DATA_INFO;

typedef struct _EC_T_FORCE_RELEASE_PROCESS_DATA_REQ
{
    EC_T_DWORD dwClientId;
    EC_T_BOOL  bOutput;
    EC_T_BOOL  bRelease;
    EC_T_BOOL  bReleaseAll;
    EC_T_DWORD dwBitOffset;
    EC_T_WORD  wBitLength;
    EC_T_BYTE  abyData[8];
    EC_T_BOOL  bRequestStarted;
} EC_T_FORCE_RELEASE_PROCESS_DATA_REQ;

/* process-variable descriptions as the interface returns them */
#define EC_PROCVAR_NAME_LEN    72
#define EC_PROCVAR_NAME_LEN_EX 128

typedef struct _EC_T_PROCESS_VAR_INFO
{
    EC_T_CHAR szName[EC_PROCVAR_NAME_LEN];
    EC_T_WORD wDataType;
    EC_T_WORD wFixedAddr;
    EC_T_INT  nBitSize;
    EC_T_INT  nBitOffs;
    EC_T_BOOL bIsInputData;
} EC_T_PROCESS_VAR_INFO;

typedef struct _EC_T_PROCESS_VAR_INFO_EX
{
    EC_T_CHAR  szName[EC_PROCVAR_NAME_LEN_EX];
    EC_T_WORD  wDataType;
    EC_T_WORD  wFixedAddr;
    EC_T_INT   nBitSize;
    EC_T_INT   nBitOffs;
    EC_T_BOOL  bIsInputData;
    EC_T_WORD  wIndex;
    EC_T_WORD  wSubIndex;
    EC_T_WORD  wPdoIndex;
    EC_T_WORD  wWkcStateDiagOffs;
    EC_T_WORD  wMasterSyncUnit;
    EC_T_WORD  wRes1;
    EC_T_DWORD dwRes1;
} EC_T_PROCESS_VAR_INFO_EX;

/* a process-variable name into a field of nDst characters: cut and terminated; the source is read up
 * to its terminator or nSrcMax characters */
static inline EC_T_VOID EcCopyVarName(EC_T_CHAR* szDst, size_t nDst, const EC_T_CHAR* szSrc, size_t nSrcMax)
{
    size_t n = 0;
    while ((n + 1 < nDst) && (n < nSrcMax) && (szSrc[n] != '\0')) {
        szDst[n] = szSrc[n];
        n++;
    }
    szDst[n] = '\0';
}

/* copies nBits bits from source bit dwSrcBit to destination bit dwDstBit, least significant first;
 * every other destination bit is kept */
EC_T_VOID EcCopyBits(EC_T_BYTE* pbyDst, EC_T_DWORD dwDstBit, const EC_T_BYTE* pbySrc, EC_T_DWORD dwSrcBit, EC_T_DWORD dwBits);

class CEcIoImage
{
public:
    /* both buffers zeroed (size 0: no buffer) and booked; NULL when an allocation fails */
    static CEcIoImage* CreateInstance(EC_T_DWORD nInSize, EC_T_DWORD nOutSize, EC_T_MEMORY_LOGGER* pMLog);
    static EC_T_VOID   DestroyInstance(CEcIoImage* pImage, EC_T_MEMORY_LOGGER* pMLog);

    /* the address of the offset, NULL without buffer or when offset + size leaves it */
    EC_T_BYTE* GetInputPtr(EC_T_DWORD dwOffset, EC_T_DWORD dwSize) const { return Slice(m_pIn, m_nInSize, dwOffset, dwSize); }
    EC_T_BYTE* GetOutputPtr(EC_T_DWORD dwOffset, EC_T_DWORD dwSize) const { return Slice(m_pOut, m_nOutSize, dwOffset, dwSize); }

    EC_T_BYTE* m_pIn;
    EC_T_BYTE* m_pOut;
    EC_T_DWORD m_nInSize;
    EC_T_DWORD m_nOutSize;

private:
    static EC_T_BYTE* Slice(EC_T_BYTE* pbyBuf, EC_T_DWORD dwBufSize, EC_T_DWORD dwOffset, EC_T_DWORD dwSize)
    {
        /* written so that offset + size cannot wrap */
        return ((pbyBuf == EC_NULL) || (dwOffset > dwBufSize) || (dwSize > dwBufSize - dwOffset)) ? EC_NULL : pbyBuf + dwOffset;
    }
};

#endif /* EC_PROCESSIMAGE_H */
