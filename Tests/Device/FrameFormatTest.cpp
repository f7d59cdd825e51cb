/*
 * Wire format of the master's frames: byte-exact datagrams and headers, the
 * UDP encapsulation, the index scheme, invoke-id owners and the bounded
 * datagram-chain check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EcError.h"
#include "EcFrameTypes.h"
#include "EcMaster.h"

namespace {

/* a raw frame with one datagram of wLen data bytes behind a 16-byte header */
std::vector<EC_T_BYTE> OneDatagramFrame(EC_T_BYTE byCmd, EC_T_BYTE byIdx, EC_T_DWORD dwAddr, EC_T_WORD wLen)
{
    // The wire length adds 12 bytes to the data, so 2 data bytes give 14 and a frame of 30. The
    // zero fill also supplies the data and the working counter, which the byte-exact test expects
    // as 0.
    std::vector<EC_T_BYTE> frame(EC_FRAME_HDR_LEN_RAW + EcDgramWireLen(wLen), 0);
    EcSetWordBe(&frame[EC_FRAME_ETHERTYPE_OFFSET], ETHERNET_FRAME_TYPE_BKHF);
    // The length in the EtherCAT header counts only the datagram, neither the Ethernet header nor
    // the two bytes of this header itself.
    EcFrameHdrSet(&frame[EC_FRAME_ECATHDR_OFFSET_RAW], (EC_T_WORD)EcDgramWireLen(wLen));
    // dwAddr carries the ADP in its low word and the ADO in its high word, so (0x0130 << 16) means
    // ADP 0 and ADO 0x0130.
    EcCmdHdrInit((ETYPE_EC_CMD_HEADER*)&frame[EC_FRAME_HDR_LEN_RAW], byCmd, byIdx, dwAddr, wLen);
    return frame;
}

} // namespace

TEST(FrameFormat, BrdOfTwoBytesInSlotZeroIsByteExact)
{
    /* 32 acyclic frames: slot 0 carries index 223 */
    const EC_T_BYTE byIdx = EcFrameMinAcycIdx(32);
    // The acyclic indices take the top of the byte range: 255 - 32 = 223.
    ASSERT_EQ(223, byIdx);
    std::vector<EC_T_BYTE> frame = OneDatagramFrame(EC_CMD_TYPE_BRD, byIdx, (EC_T_DWORD)0x0130 << 16, 2);

    // Words are little-endian on the wire. 0x0E 0x10 is 0x100E: length 14 in the low 11 bits, type
    // 1 in the top four. Then follow command 0x07, index 0xDF (223), ADP 0, ADO 0x0130, length 2,
    // two bytes of interrupt field, two of data and two of working counter.
    const EC_T_BYTE expected[] = {0x0E, 0x10, 0x07, 0xDF, 0x00, 0x00, 0x30, 0x01, 0x02, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(30u, frame.size());
    EXPECT_EQ(0, memcmp(expected, &frame[EC_FRAME_ECATHDR_OFFSET_RAW], sizeof(expected)));
    EXPECT_EQ(14, EcFrameHdrGetLen(&frame[EC_FRAME_ECATHDR_OFFSET_RAW]));
    EXPECT_EQ(1, EcFrameHdrGetType(&frame[EC_FRAME_ECATHDR_OFFSET_RAW]));
}

TEST(FrameFormat, DatagramFieldsRoundTrip)
{
    std::vector<EC_T_BYTE> frame = OneDatagramFrame(EC_CMD_TYPE_FPRD, 7, 0x09001001, 4);
    // The header pointer aliases the vector's storage, so the setters below change the frame bytes
    // directly. The vector must not be resized while pHdr is in use.
    ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&frame[EC_FRAME_HDR_LEN_RAW];
    EXPECT_EQ(0x1001, EcCmdHdrGetAdp(pHdr));
    EXPECT_EQ(0x0900, EcCmdHdrGetAdo(pHdr));
    EXPECT_FALSE(EcCmdHdrGetNext(pHdr));
    // The follow flag shares a 16-bit word with the datagram length, so setting it has to be a
    // read-modify-write of that word.
    EcCmdHdrSetNext(pHdr, EC_TRUE);
    EXPECT_TRUE(EcCmdHdrGetNext(pHdr));
    EXPECT_EQ(4, EcCmdHdrGetLen(pHdr)); /* the follow flag leaves the length alone */
    EcDgramSetWkc(pHdr, 0x1234);
    // The working counter has no fixed offset; it sits behind the data. With a 10-byte header and
    // 4 data bytes that is offset 14, low byte first.
    EXPECT_EQ(0x34, frame[EC_FRAME_HDR_LEN_RAW + 14]);
    EXPECT_EQ(0x12, frame[EC_FRAME_HDR_LEN_RAW + 15]);
    EXPECT_EQ(0x1234, EcDgramGetWkc(pHdr));
}

TEST(FrameFormat, UdpEncapsulationLengthsAndChecksum)
{
    // The 0xEE fill shows which bytes get written: the fields expected as 0 below must be stored
    // explicitly, and bytes outside the IP and UDP headers must keep the pattern.
    std::vector<EC_T_BYTE> frame(EC_FRAME_HDR_LEN_UDP + EcDgramWireLen(2), 0xEE);
    /* EtherCAT length 14, payload 16 */
    CZentrel::CreateIpUdpHeader(frame.data(), 16);
    const EC_T_BYTE* pIp = &frame[EC_FRAME_IPHDR_OFFSET];
    EXPECT_EQ(0x45, pIp[0]);
    EXPECT_EQ(0x00, pIp[1]);
    // The IP total length counts its own header: 20 + 8 (UDP header) + 16 (payload) = 44. IP and
    // UDP fields are big-endian, unlike the EtherCAT fields.
    EXPECT_EQ(44, EcGetWordBe(&pIp[2]));
    EXPECT_EQ(0, EcGetWordBe(&pIp[4]));
    EXPECT_EQ(0, EcGetWordBe(&pIp[6]));
    EXPECT_EQ(0x80, pIp[8]);
    EXPECT_EQ(17, pIp[9]);
    EXPECT_EQ(0u, EcGetDword(&pIp[12]));
    EXPECT_EQ(0u, EcGetDword(&pIp[16]));
    // Summing a header together with its stored checksum in one's complement gives 0xFFFF when the
    // checksum is right.
    EXPECT_EQ(0xFFFF, EcIpHeaderSum(pIp)); /* checksum verifies */
    const EC_T_BYTE* pUdp = &frame[EC_FRAME_UDPHDR_OFFSET];
    EXPECT_EQ(0x88A4, EcGetWordBe(&pUdp[0]));
    EXPECT_EQ(0x88A4, EcGetWordBe(&pUdp[2]));
    // The UDP length covers the UDP header and the payload but not the IP header: 8 + 16 = 24.
    EXPECT_EQ(24, EcGetWordBe(&pUdp[4]));
    // In UDP over IPv4 a checksum of 0 means that none was computed.
    EXPECT_EQ(0, EcGetWordBe(&pUdp[6]));
    /* the EtherCAT header behind the UDP header is not touched */
    EXPECT_EQ(0xEE, frame[EC_FRAME_ECATHDR_OFFSET_UDP]);

    /* the well-known RFC 1071 example header checks out independently */
    EC_T_BYTE ref[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                         0xB8, 0x61, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
    EXPECT_EQ(0xFFFF, EcIpHeaderSum(ref));
    // The header still holds its old checksum here. The same bytes can only be recomputed if that
    // field is left out of the sum; with it included the sum would be 0xFFFF and its complement 0.
    CZentrel::SetIpHeaderCheckSum((TEC_IP_HEADER*)ref);
    EXPECT_EQ(0xB8, ref[10]);
    EXPECT_EQ(0x61, ref[11]);
}

TEST(FrameFormat, GeometryAndPackingLimits)
{
    EXPECT_EQ(16, EC_FRAME_HDR_LEN_RAW);
    EXPECT_EQ(44, EC_FRAME_HDR_LEN_UDP);
    // 1514 bytes less 16 of headers and 12 of datagram overhead leave 1486; with the 44 bytes of
    // the UDP layout 1458 remain.
    EXPECT_EQ(1486, EC_FRAME_MAX_DATA_LEN(EC_FRAME_HDR_LEN_RAW));
    EXPECT_EQ(1458, EC_FRAME_MAX_DATA_LEN(EC_FRAME_HDR_LEN_UDP));

    struct { EC_T_WORD wHdrLen; } layouts[] = {{EC_FRAME_HDR_LEN_RAW}, {EC_FRAME_HDR_LEN_UDP}};
    for (auto& l : layouts) {
        const EC_T_WORD wMax = EC_FRAME_MAX_DATA_LEN(l.wHdrLen);
        /* the largest datagram fills a 1514-byte frame exactly, one byte more does not fit */
        EXPECT_EQ((EC_T_DWORD)EC_FRAME_MAX_LEN, l.wHdrLen + EcDgramWireLen(wMax));
        EXPECT_GT(l.wHdrLen + EcDgramWireLen((EC_T_WORD)(wMax + 1)), (EC_T_DWORD)EC_FRAME_MAX_LEN);
        /* and it stays within the 11-bit frame length */
        EXPECT_LE(EcDgramWireLen(wMax), (EC_T_DWORD)ETYPE_88A4_LEN_MASK);
    }
    /* how many datagrams of a size fit one raw frame */
    struct { EC_T_WORD wLen; EC_T_DWORD dwFit; } fits[] = {{0, 124}, {2, 107}, {4, 93}, {100, 13}, {1486, 1}};
    for (auto& f : fits) {
        // The room is 1514 - 16 = 1498 bytes. Empty datagrams take 12 each, so 124 fit; with 100
        // data bytes each takes 112 and 13 fit.
        EC_T_DWORD dwRoom = EC_FRAME_MAX_LEN - EC_FRAME_HDR_LEN_RAW;
        EXPECT_EQ(f.dwFit, EC_MIN(dwRoom / EcDgramWireLen(f.wLen), (EC_T_DWORD)124)) << f.wLen;
    }
}

TEST(FrameFormat, IndexClassificationTable)
{
    struct Row {
        EC_T_DWORD dwN, dwF;   /* acyclic frames, cyclic frames */
        EC_T_BYTE  byIdx;
        EC_T_BOOL  bCyclic;
        EC_T_DWORD dwFrameNum, dwGen;
    };
    // A cyclic index splits into frame number (index % dwF) and generation (index / dwF). With 3
    // cyclic frames 218 gives frame 2 of generation 72, and 219, the product 73 * 3, still counts
    // as cyclic with frame 0 of generation 73. 220 is the first index past it. Without cyclic
    // frames even index 0 is not cyclic.
    const Row rows[] = {
        {32, 0, 223, EC_FALSE, 0, 0}, {32, 0, 254, EC_FALSE, 0, 0}, {32, 0, 255, EC_FALSE, 0, 0},
        {32, 0, 0, EC_FALSE, 0, 0},   {32, 3, 218, EC_TRUE, 2, 72}, {32, 3, 219, EC_TRUE, 0, 73},
        {32, 3, 220, EC_FALSE, 0, 0}, {32, 3, 0, EC_TRUE, 0, 0},    {32, 2, 219, EC_TRUE, 1, 109},
        {32, 2, 220, EC_TRUE, 0, 110}, {32, 2, 221, EC_FALSE, 0, 0},
    };
    for (const Row& r : rows) {
        EC_T_BYTE byMin = EcFrameMinAcycIdx(r.dwN);
        EC_T_BYTE byC   = EcFrameCycleGenerations(byMin, r.dwF);
        // The highest cyclic index is a whole multiple of the frame count, 73 * 3 = 219 or 110 * 2
        // = 220, so the cast to a byte loses nothing in these rows.
        EC_T_BYTE byMaxCyc = (EC_T_BYTE)(byC * r.dwF);
        // The outputs start at a value that no row expects, so a cyclic result that leaves them
        // unset fails. For indices that are not cyclic they are not examined.
        EC_T_DWORD dwNum = 0xFFFF, dwGen = 0xFFFF;
        EC_T_BOOL bCyc = EcFrameIdxIsCyclic(r.byIdx, r.dwF, byMaxCyc, &dwNum, &dwGen);
        EXPECT_EQ(r.bCyclic, bCyc) << "N " << r.dwN << " F " << r.dwF << " idx " << (int)r.byIdx;
        if (r.bCyclic) {
            EXPECT_EQ(r.dwFrameNum, dwNum);
            EXPECT_EQ(r.dwGen, dwGen);
        }
    }
    // These counts fit a room that ends three below the acyclic minimum: 223 - 3 = 220, and 220 /
    // 3 = 73, 220 / 2 = 110, 220 / 220 = 1.
    EXPECT_EQ(73, EcFrameCycleGenerations(223, 3));
    EXPECT_EQ(110, EcFrameCycleGenerations(223, 2));
    EXPECT_EQ(247, EcFrameMinAcycIdx(8));
    /* 220 cyclic frames fit below 32 acyclic ones, 221 do not */
    EXPECT_EQ(1, EcFrameCycleGenerations(223, 220));
    // The first argument is a zero-based frame number: 219 is the 220th frame.
    EXPECT_TRUE(EcFrameCycNumFits(219, 223));
    EXPECT_FALSE(EcFrameCycNumFits(220, 223));
    /* no room below the acyclic range: no generation, nothing classified cyclic */
    EXPECT_EQ(0, EcFrameCycleGenerations(3, 1));
    // A minimum smaller than the reserve of three must also end in 0 generations and not wrap to a
    // large count.
    EXPECT_EQ(0, EcFrameCycleGenerations(2, 1));
}

TEST(FrameFormat, RetryMarkKeepsAddressBits)
{
    EC_T_BYTE frame[16] = {0};
    frame[EC_FRAME_SRC_MAC_OFFSET] = 0x0C;
    // The mark occupies the upper four bits of the first source address byte, so 16 wraps to 0 and
    // 19 reads back as 3. The frame is not reset between rounds, so a setter that only ORed would
    // turn mark 1 followed by 2 into 3.
    for (EC_T_DWORD dwMark = 0; dwMark < 20; dwMark++) {
        EcFrameSetRetryMark(frame, dwMark);
        EXPECT_EQ(dwMark % 16, EcFrameGetRetryMark(frame));
        EXPECT_EQ(0x0C, frame[EC_FRAME_SRC_MAC_OFFSET] & 0x0F);
    }
}

TEST(FrameFormat, InvokeIdOwnerTable)
{
    // The rows sit on both sides of the range borders. The ids from 0x10000 need most care:
    // 0x1000C belongs to the mailbox, 0x1000D to 0x10FFF go back to the configured slave, and
    // 0x11000 starts the bus slaves.
    struct { EC_T_DWORD dwId; EC_T_INVOKEID_OWNER eOwner; } rows[] = {
        {0x0, eInvokeIdOwner_CFG_SLAVE},           {0x0001, eInvokeIdOwner_CFG_SLAVE},
        {0x1000F, eInvokeIdOwner_CFG_SLAVE},       {0x10FFF, eInvokeIdOwner_CFG_SLAVE},
        {0x10000, eInvokeIdOwner_MBX_SLAVE},       {0x1000C, eInvokeIdOwner_MBX_SLAVE},
        {0x1000D, eInvokeIdOwner_CFG_SLAVE},       {0x11000, eInvokeIdOwner_BUS_SLAVE},
        {0x1FFFE, eInvokeIdOwner_BUS_SLAVE},       {0x1FFFF, eInvokeIdOwner_NONE},
        {0x20000, eInvokeIdOwner_BUS_TOPOLOGY},    {0x200FF, eInvokeIdOwner_BUS_TOPOLOGY},
        {0x20100, eInvokeIdOwner_DIST_CLOCKS},     {0x20117, eInvokeIdOwner_DIST_CLOCKS},
        {0x20200, eInvokeIdOwner_NONE},            {0x20301, eInvokeIdOwner_EEPROM},
        {0x203FF, eInvokeIdOwner_EEPROM},          {0x30000, eInvokeIdOwner_HOT_CONNECT},
        {0x30100, eInvokeIdOwner_SLV_REGISTER},    {0x30101, eInvokeIdOwner_SLV_REGISTER},
        {0x30102, eInvokeIdOwner_NONE},            {0x40000, eInvokeIdOwner_MASTER_INITCMD},
        {0x48001, eInvokeIdOwner_MASTER_INITCMD},  {0x50000, eInvokeIdOwner_NONE},
        {0xFFFDFFFF, eInvokeIdOwner_NONE},         {0xFFFE0000, eInvokeIdOwner_MASTER_RAW_CMD},
        {0xFFFE0001, eInvokeIdOwner_NONE},         {0xFFFF0000, eInvokeIdOwner_CLIENT_RAW_CMD},
        {0xFFFFFFFF, eInvokeIdOwner_CLIENT_RAW_CMD},
    };
    for (auto& r : rows) {
        EXPECT_EQ(r.eOwner, EcInvokeIdOwner(r.dwId)) << std::hex << r.dwId;
    }
    // The owner alone does not tell a mailbox read: 0x10000 and 0x1000B are reads, while 0x10001
    // between them is not.
    EXPECT_TRUE(EcInvokeIdIsMbxRead(0x10000));
    EXPECT_TRUE(EcInvokeIdIsMbxRead(0x1000B));
    EXPECT_FALSE(EcInvokeIdIsMbxRead(0x10001));
}

TEST(FrameFormat, DatagramChainCheckIsBoundedByReceivedSize)
{
    /* two datagrams: 2 and 4 data bytes */
    std::vector<EC_T_BYTE> good(EC_FRAME_HDR_LEN_RAW + EcDgramWireLen(2) + EcDgramWireLen(4), 0);
    // The frame length must equal the sum of both datagrams, 14 + 16 = 30, in a frame of 46 bytes.
    EcFrameHdrSet(&good[EC_FRAME_ECATHDR_OFFSET_RAW], (EC_T_WORD)(EcDgramWireLen(2) + EcDgramWireLen(4)));
    ETYPE_EC_CMD_HEADER* p1 = (ETYPE_EC_CMD_HEADER*)&good[EC_FRAME_HDR_LEN_RAW];
    EcCmdHdrInit(p1, EC_CMD_TYPE_BRD, 223, 0, 2);
    EcCmdHdrSetNext(p1, EC_TRUE);
    // The second datagram starts at 16 + 14 = 30. Its follow flag stays clear, which ends the
    // chain.
    EcCmdHdrInit((ETYPE_EC_CMD_HEADER*)&good[EC_FRAME_HDR_LEN_RAW + EcDgramWireLen(2)], EC_CMD_TYPE_BRD, 0, 0, 4);

    EC_T_DWORD dwNum = 0;
    EXPECT_EQ(EC_E_NOERROR, EcFrameCheckDatagrams(good.data(), (EC_T_DWORD)good.size(), EC_FRAME_ECATHDR_OFFSET_RAW, &dwNum));
    EXPECT_EQ(2u, dwNum);
    /* padding behind the datagrams is fine */
    std::vector<EC_T_BYTE> padded = good;
    // 60 bytes is the shortest Ethernet frame without its check sequence, so short frames arrive
    // padded. The 46 bytes here gain 14 that the EtherCAT length does not cover.
    padded.resize(60, 0);
    EXPECT_EQ(EC_E_NOERROR, EcFrameCheckDatagrams(padded.data(), 60, EC_FRAME_ECATHDR_OFFSET_RAW, &dwNum));

    struct Case {
        const char* name;
        void (*mutate)(std::vector<EC_T_BYTE>&);
    };
    // Each entry breaks one rule. Offset 14 is the EtherCAT header, 16 the first datagram, 16 + 14
    // the second. A first length of 40 needs 52 bytes where 30 are announced; a cleared follow
    // flag accounts for only 14 of the 30; 11 is one less than an empty datagram needs.
    const Case bad[] = {
        {"truncated below frame length", [](std::vector<EC_T_BYTE>& f) { f.resize(f.size() - 1); }},
        {"no EtherCAT header", [](std::vector<EC_T_BYTE>& f) { f.resize(15); }},
        {"frame length longer than received", [](std::vector<EC_T_BYTE>& f) { EcFrameHdrSet(&f[14], 0x7FF); }},
        {"datagram length past frame length",
         [](std::vector<EC_T_BYTE>& f) { EcCmdHdrSetLen((ETYPE_EC_CMD_HEADER*)&f[16 + 14], 0x7FF); }},
        {"first datagram lies about its length",
         [](std::vector<EC_T_BYTE>& f) { EcCmdHdrSetLen((ETYPE_EC_CMD_HEADER*)&f[16], 40); }},
        {"follow flag on the last datagram",
         [](std::vector<EC_T_BYTE>& f) { EcCmdHdrSetNext((ETYPE_EC_CMD_HEADER*)&f[16 + 14], EC_TRUE); }},
        {"chain ends before frame length",
         [](std::vector<EC_T_BYTE>& f) { EcCmdHdrSetNext((ETYPE_EC_CMD_HEADER*)&f[16], EC_FALSE); }},
        {"frame length shorter than one datagram", [](std::vector<EC_T_BYTE>& f) { EcFrameHdrSet(&f[14], 11); }},
        {"empty frame length", [](std::vector<EC_T_BYTE>& f) { EcFrameHdrSet(&f[14], 0); }},
    };
    for (const Case& c : bad) {
        // Each case mutates a fresh copy, so faults do not add up. Pointer and size are read after
        // the mutation because resize changes the size.
        std::vector<EC_T_BYTE> f = good;
        c.mutate(f);
        EXPECT_EQ(EC_E_INVALIDSIZE, EcFrameCheckDatagrams(f.data(), (EC_T_DWORD)f.size(), EC_FRAME_ECATHDR_OFFSET_RAW, &dwNum))
            << c.name;
    }
    // The size of 100 would be long enough, so it is the null pointer that has to cause the
    // refusal.
    EXPECT_EQ(EC_E_INVALIDSIZE, EcFrameCheckDatagrams(EC_NULL, 100, EC_FRAME_ECATHDR_OFFSET_RAW, &dwNum));
}

TEST(FrameFormat, EcatFrameTypeCheck)
{
    std::vector<EC_T_BYTE> frame = OneDatagramFrame(EC_CMD_TYPE_BRD, 223, 0, 2);
    EXPECT_TRUE(EcFrameIsEcat(frame.data(), (EC_T_DWORD)frame.size(), EC_FRAME_ECATHDR_OFFSET_RAW));
    // The type is in the upper four bits of the second header byte. Keeping the lower four
    // preserves the length bits, so only the type changes, from 1 to 4.
    frame[EC_FRAME_ECATHDR_OFFSET_RAW + 1] = (EC_T_BYTE)((frame[EC_FRAME_ECATHDR_OFFSET_RAW + 1] & 0x0F) | 0x40);
    EXPECT_FALSE(EcFrameIsEcat(frame.data(), (EC_T_DWORD)frame.size(), EC_FRAME_ECATHDR_OFFSET_RAW));
    EXPECT_FALSE(EcFrameIsEcat(frame.data(), 15, EC_FRAME_ECATHDR_OFFSET_RAW));
}
