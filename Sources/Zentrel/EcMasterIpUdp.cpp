/*
 * CZentrel: the IPv4 and UDP headers of EtherCAT over UDP, written behind the
 * EtherType of every frame the master builds in that encapsulation.
 */
#include "EcMaster.h"

EC_T_VOID CZentrel::SetIpHeaderCheckSum(TEC_IP_HEADER* pIpHdr)
{
    EcSetWordBe(&pIpHdr->aby[EC_IP_CHECKSUM_OFFSET], 0);
    EcSetWordBe(&pIpHdr->aby[EC_IP_CHECKSUM_OFFSET], (EC_T_WORD)~EcIpHeaderSum(pIpHdr->aby));
}

EC_T_VOID CZentrel::CreateIpUdpHeader(EC_T_BYTE* pbyFrame, EC_T_WORD wEcatPayloadLen)
{
    TEC_IP_HEADER* pIpHdr = (TEC_IP_HEADER*)&pbyFrame[EC_FRAME_IPHDR_OFFSET];
    EC_T_BYTE* pbyIp      = pIpHdr->aby;
    pbyIp[0] = 0x45; /* version 4, 5 header words */
    pbyIp[1] = 0;    /* type of service */
    EcSetWordBe(&pbyIp[2], (EC_T_WORD)(wEcatPayloadLen + EC_IP_HEADER_LEN + EC_UDP_HEADER_LEN));
    EcSetWordBe(&pbyIp[4], 0); /* identification */
    EcSetWordBe(&pbyIp[6], 0); /* flags and fragment offset */
    pbyIp[8] = EC_IP_TTL;
    pbyIp[9] = EC_IP_PROTOCOL_UDP;
    EcSetDword(&pbyIp[12], 0); /* source 0.0.0.0 */
    EcSetDword(&pbyIp[16], 0); /* destination 0.0.0.0 */
    SetIpHeaderCheckSum(pIpHdr);

    EC_T_BYTE* pbyUdp = &pbyFrame[EC_FRAME_UDPHDR_OFFSET];
    EcSetWordBe(&pbyUdp[0], EC_UDP_PORT_ECAT);
    EcSetWordBe(&pbyUdp[2], EC_UDP_PORT_ECAT);
    EcSetWordBe(&pbyUdp[4], (EC_T_WORD)(wEcatPayloadLen + EC_UDP_HEADER_LEN));
    EcSetWordBe(&pbyUdp[6], 0); /* UDP checksum not used */
}
