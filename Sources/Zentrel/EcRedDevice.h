/*
 * The cable-redundancy device drives the second master port of a ring. Only
 * what the main link device reaches of it is declared so far: its link
 * operations (through the base), its own frame buffer for the redundancy copy
 * and the link-history flag the main device clears when both lines are down.
 * The frame marking before a send comes with the device itself.
 */
#ifndef EC_REDDEVICE_H
#define EC_REDDEVICE_H

#include "EcDeviceBase.h"

class CEcDevice;

#define EC_RED_FRAME_BUFFER_LEN 1518

class CEcRedDevice : public CEcDeviceBase
{
public:
    EC_T_BYTE* RedFrameBuffer() const { return m_pbyRedFrame; }
    EC_T_VOID  ClearLinkWasConnected() { m_bLinkWasConnected = EC_FALSE; }

private:
    CEcRedDevice() = delete;

    EC_T_BOOL  m_bLinkWasConnected;
    CEcDevice* m_poEcDevice;
    EC_T_BYTE* m_pbyRedFrame;
};

#endif /* EC_REDDEVICE_H */
