/*
 * Hot-connect manager, a member object of the master. So far only its links,
 * its mode and the reply entry point of the invoke ids 0x30000 to 0x300FF
 * exist; the groups and the hot-connect machine come with hot connect itself.
 */
#ifndef EC_HOTCONNECT_H
#define EC_HOTCONNECT_H

#include "EcFeatureField.h"
#include "EcFrameTypes.h"

class CZentrel;
class CEcDevice;

class CEcHotConnect
{
public:
    CEcHotConnect();
    virtual ~CEcHotConnect() {}

    EC_T_VOID ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    EC_T_VOID SetMode(EC_T_EHOTCONNECTMODE oHCMode) { m_oHCMode = oHCMode; }

    CZentrel*            m_pMaster;
    CEcDevice*           m_poEcDevice;
    EC_T_EHOTCONNECTMODE m_oHCMode;

private:
    CEcHotConnect(const CEcHotConnect&)            = delete;
    CEcHotConnect& operator=(const CEcHotConnect&) = delete;
};

#endif /* EC_HOTCONNECT_H */
