/*
 * Rigs of the scan's EEPROM reading. EepromReplyAccess hands replies to the
 * topology's EEPROM reply handler; SiiWords writes small SII images word by
 * word for the category parser's edge cases; ReadCategories feeds a bus
 * slave's category reading from an image, read by read, as the data register
 * of its ESC would; EepromOnBus runs the EEPROM machine against the simulated
 * segment through the ICSS driver, in lockstep with the master timer job,
 * the replies routed by the master as any scan reply.
 */
#ifndef EEPROM_RIG_H
#define EEPROM_RIG_H

#include "TopologyRig.h"

#include <memory>
#include <string>
#include <vector>

#include "EcBusSlaveGenEni.h"
#include "SiiImage.h"

struct EepromReplyAccess
{
    /* one reply as ProcessResult hands it on */
    static void Deliver(CEcBusTopology& oTopo, EC_T_DWORD dwInvokeId, std::vector<EC_T_BYTE>& aReply,
                        EC_T_DWORD dwResult = EC_E_NOERROR);
};

/* a received datagram: header, data, working counter */
std::vector<EC_T_BYTE> Datagram(EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo, const std::vector<EC_T_BYTE>& aData,
                                EC_T_WORD wWkc);

/* an SII image: the configuration area with the size word, then the categories written, then the end marker */
class SiiWords
{
public:
    explicit SiiWords(EC_T_WORD wSizeWord = 15);
    SiiWords& Category(EC_T_WORD wType, const std::vector<EC_T_WORD>& aData);
    /* a category header whose size is not that of the data that follows */
    SiiWords& Header(EC_T_WORD wType, EC_T_WORD wSize);
    SiiImage  Image() const;

private:
    std::vector<EC_T_WORD> m_aWords;
};

/* the words of a sync-manager record, of a PDO header and of a PDO entry */
std::vector<EC_T_WORD> SmWords(EC_T_WORD wAddr, EC_T_BYTE byControl, EC_T_BYTE byEnable, EC_T_BYTE byType);
std::vector<EC_T_WORD> PdoWords(EC_T_WORD wIndex, EC_T_BYTE byEntries, EC_T_BYTE bySm);
std::vector<EC_T_WORD> PdoEntryWords(EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_BYTE byBitLen);

/* the category reading of one configuration-generating bus slave fed from an image, as the EEPROM machine's
 * rounds would read it; the reads it took (at most dwMaxReads) */
EC_T_DWORD ReadCategories(CEcBusTopology& oTopo, CEcBusSlaveGenEni* pGenEni, const SiiImage& oImage,
                          EC_T_DWORD dwMaxReads = 2000);

/* the process-data sync managers of the image in its order, each with the bits its PDOs map into it, as the
 * category reading has recorded them */
void ExpectSyncManagersOf(const SiiImage& oImage, const CEcBusSlaveGenEni* pGenEni, const std::string& oWhat);

class EepromOnBus : public MasterOnBus
{
public:
    /* the default network, or the one given; dwGenEniPool not 0: a pool of that many configuration-generating
     * bus slaves (1024 scratch bytes each) */
    explicit EepromOnBus(std::unique_ptr<SimSegment> pNetwork = nullptr, EC_T_DWORD dwGenEniPool = 0);

    /* one master timer job of the reading: one step of the machine, the frames out and the replies in */
    void Job();
    /* asks the machine for the end of the reading, then jobs until it is there or dwMaxJobs ran: the jobs */
    EC_T_DWORD Read(EC_T_DWORD dwMaxJobs = 5000);
    /* the datagrams the master sent of one kind */
    std::vector<size_t> PerFrame(EC_T_BYTE byCmd, EC_T_WORD wAdo) const;

    CEcBusTopology&           oTopo;
    std::vector<CEcBusSlave*> aBus; /* in segment order, station address 0x1001 on */
};

#endif /* EEPROM_RIG_H */
