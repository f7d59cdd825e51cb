/*
 * CEcSdoServ: the catalogue of the master's objects, their entry
 * descriptions, names and records, and how each element of the dictionary
 * is filled when it is built.
 */
#include "EcSdoServ.h"

#include <string.h>

#include "EcError.h"
#include "EcInitMasterParms.h"
#include "EcMaster.h"

namespace {

// Builds the master's part of a CoE object dictionary from constant tables. Entry descriptions are
// laid out at compile time with the sub-index as array position, and name blocks follow the same
// order. BuildMasterObjects sets up the value records, turns the catalogue into dictionary
// elements and allocates the diagnosis message buffers; BuildSlaveObjects then appends the
// per-slave ranges, the device profile and the address lists. Both advance one shared element
// cursor, and the second writes the end mark, so it has to run last. Elements point at member
// records and constant tables instead of holding copies, so later changes to a record show through
// the dictionary.
const EC_T_DWORD C_dwMasterVersion = 0x0300010C;

// A function cannot return a plain array, so the struct wraps one to let the constexpr builders
// below hand back a finished table. Position i describes sub-index i, so N is the highest
// described sub-index plus one.
template <size_t N>
struct EntryTable
{
    EC_T_SDOINFOENTRYDESC a[N];
};

constexpr EC_T_SDOINFOENTRYDESC Entry(EC_T_WORD wType, EC_T_WORD wBits, EC_T_WORD wAccess)
{
    return EC_T_SDOINFOENTRYDESC{wType, wBits, wAccess};
}

// Sub-index 0 is described as 8 bits, although the records store it as a 16-bit word (wSubIndex0).
// Code that derives record offsets from these bit lengths has to allow for that extra byte.
constexpr EC_T_SDOINFOENTRYDESC C_oSub0 = Entry(DEFTYPE_UNSIGNED8, 8, ACCESS_READ);
constexpr EC_T_SDOINFOENTRYDESC C_oU16  = Entry(DEFTYPE_UNSIGNED16, 16, ACCESS_READ);
constexpr EC_T_SDOINFOENTRYDESC C_oU32  = Entry(DEFTYPE_UNSIGNED32, 32, ACCESS_READ);
constexpr EC_T_SDOINFOENTRYDESC C_oU8   = Entry(DEFTYPE_UNSIGNED8, 8, ACCESS_READ);
// Marks a sub-index that does not exist inside a record's range: no type, no bits, no access. Such
// gaps take no bytes in the value record.
constexpr EC_T_SDOINFOENTRYDESC C_oNone = Entry(0, 0, 0);

/* sub-index 0, then entries 1..N-1 alike */
template <size_t N>
constexpr EntryTable<N> Uniform(EC_T_SDOINFOENTRYDESC oEntry)
{
    // The braces matter: before C++20 a constexpr function may not leave a variable uninitialised.
    // Callers then overwrite single positions where an entry differs from the rest.
    EntryTable<N> t{};
    t.a[0] = C_oSub0;
    for (size_t i = 1; i < N; i++) {
        t.a[i] = oEntry;
    }
    return t;
}

// A simple variable has no count entry, so position 0 of its table describes the value itself,
// unlike the record tables.
constexpr EC_T_SDOINFOENTRYDESC C_aVarU32[]   = {C_oU32};
constexpr EC_T_SDOINFOENTRYDESC C_aVarU32Rw[] = {Entry(DEFTYPE_UNSIGNED32, 32, ACCESS_READWRITE)};
/* the log level is the application's to set (io-control), not a mailbox client's */
constexpr EC_T_SDOINFOENTRYDESC C_aVarU64F[]  = {Entry(DEFTYPE_UNSIGNED64, 64, ACCESS_READ_FORCE)};
constexpr EC_T_SDOINFOENTRYDESC C_aVarI32[]   = {Entry(DEFTYPE_INTEGER32, 32, ACCESS_READ)};

// The lengths are in bits: 192 is 24 bytes and 208 is 26 bytes.
constexpr EC_T_SDOINFOENTRYDESC C_a0800[] = {C_oSub0, Entry(DEFTYPE_OCTETSTRING, 192, ACCESS_READ),
                                             Entry(DEFTYPE_OCTETSTRING, 208, ACCESS_READ)};
// Four identity values at sub-indices 1 to 4. They are readable in each state, but only a forced
// write may set them.
constexpr EntryTable<5> C_o1018 = Uniform<5>(Entry(DEFTYPE_UNSIGNED32, 32, ACCESS_READ_FORCE));

// With 200 message slots the table has 206 positions: header entries 0 to 5, then slot 0 at
// sub-index 6 and slot 199 at 205. The slots get bit length 0 because a message's length varies
// and is kept in its handle. The base of 6 must stay equal to EC_DIAG_FIRST_MSG_SUBINDEX.
constexpr EntryTable<6 + EC_DIAG_MAX_MESSAGES> Make10F3()
{
    EntryTable<6 + EC_DIAG_MAX_MESSAGES> t = Uniform<6 + EC_DIAG_MAX_MESSAGES>(Entry(DEFTYPE_OCTETSTRING, 0, ACCESS_READ));
    t.a[1] = C_oU8;
    t.a[2] = C_oU8;
    t.a[3] = Entry(DEFTYPE_UNSIGNED8, 8, ACCESS_READWRITE);
    // Declared 32 bits wide while the value is a single byte; the header record pads it with three
    // reserved bytes so that the flags that follow stay at the right offset.
    t.a[4] = C_oU32;
    t.a[5] = Entry(DEFTYPE_UNSIGNED16, 16, ACCESS_READWRITE);
    return t;
}
constexpr EntryTable<6 + EC_DIAG_MAX_MESSAGES> C_o10F3 = Make10F3();

// Entry 1 is a reserved 16-bit word which, together with the 16-bit sub-index 0, puts the counters
// on 4-byte boundaries: 2 + 2 + 13 * 4 = 56 bytes. Only the last entry, the counter clear, is
// writable.
constexpr EntryTable<15> Make2002()
{
    EntryTable<15> t = Uniform<15>(C_oU32);
    t.a[1]  = C_oU16;
    t.a[14] = Entry(DEFTYPE_UNSIGNED32, 32, ACCESS_READWRITE);
    return t;
}
constexpr EntryTable<15> C_o2002 = Make2002();

constexpr EC_T_SDOINFOENTRYDESC C_a2003[] = {C_oSub0, C_oU8, C_oU16, C_oU16, C_oU8};

// Each counter takes two 32-bit entries, so 50 counters give 4 + 100 = 104 positions and a highest
// sub-index of 103. Sub-indices are bytes, so EC_NOTIFY_COUNTERS cannot exceed 126 without
// overflowing byMaxSubIndex in the catalogue.
constexpr EntryTable<4 + 2 * EC_NOTIFY_COUNTERS> Make2004()
{
    EntryTable<4 + 2 * EC_NOTIFY_COUNTERS> t = Uniform<4 + 2 * EC_NOTIFY_COUNTERS>(Entry(DEFTYPE_OCTETSTRING, 32, ACCESS_READ));
    t.a[1] = C_oU8;
    t.a[2] = C_oU8;
    t.a[3] = Entry(DEFTYPE_UNSIGNED8, 8, ACCESS_READWRITE);
    return t;
}
constexpr EntryTable<4 + 2 * EC_NOTIFY_COUNTERS> C_o2004 = Make2004();

// Each entry is one MAC address: 48 bits, or 6 bytes.
constexpr EntryTable<5> C_o2005 = Uniform<5>(Entry(DEFTYPE_UNSIGNED48, 48, ACCESS_READ));

// Sub-indices 1 to 64 are eight groups of eight 32-bit counters, the last group reserved.
// Sub-index 65 clears them and is the one 64-bit, writable entry.
constexpr EntryTable<66> Make2006()
{
    EntryTable<66> t = Uniform<66>(C_oU32);
    t.a[65] = Entry(DEFTYPE_UNSIGNED64, 64, ACCESS_READWRITE);
    return t;
}
constexpr EntryTable<66> C_o2006 = Make2006();

constexpr EntryTable<17> Make2020()
{
    EntryTable<17> t = Uniform<17>(C_oU32);
    // The string sits between 32-bit entries, so its length fixes the offset of entries 15 and 16.
    // Changing EC_DRIVER_IDENT_MAXLEN changes the record size, which a static_assert holds at 102
    // bytes.
    t.a[14] = Entry(DEFTYPE_VISIBLESTRING, 8 * EC_DRIVER_IDENT_MAXLEN, ACCESS_READ);
    return t;
}
constexpr EntryTable<17> C_o2020 = Make2020();

// Entries 1 to 3 are an error code and two flags, hence unsigned. Entries 4 to 7 are controller
// values that can be negative, so they keep the signed type.
constexpr EntryTable<8> Make2102()
{
    EntryTable<8> t = Uniform<8>(Entry(DEFTYPE_INTEGER32, 32, ACCESS_READ));
    t.a[1] = C_oU32;
    t.a[2] = C_oU32;
    t.a[3] = C_oU32;
    return t;
}
constexpr EntryTable<8>  C_o2102 = Make2102();
constexpr EntryTable<7>  C_o2200 = Uniform<7>(C_oU32);

/* 0x3000 + n: the types of entries 1 to 51 in order */
constexpr EntryTable<52> Make3000()
{
    EntryTable<52> t = Uniform<52>(C_oU32);
    t.a[6]  = Entry(DEFTYPE_VISIBLESTRING, 8 * EC_OBJ3XXX_NAME_LEN, ACCESS_READ);
    for (size_t i = 7; i <= 11; i++) {
        t.a[i] = C_oU16; /* addresses and port state */
    }
    t.a[15] = Entry(DEFTYPE_UNSIGNED32, 32, ACCESS_READWRITE); /* requested slave state */
    t.a[18] = Entry(DEFTYPE_UNSIGNED32, 32, ACCESS_READWRITE); /* link messages enabled */
    for (size_t i = 24; i <= 27; i++) {
        t.a[i] = C_oU16; /* RX error counters */
    }
    for (size_t i = 28; i <= 33; i++) {
        t.a[i] = C_oU8; /* forwarded RX, processing unit and PDI error counters */
    }
    t.a[34] = C_oU16; /* mailbox protocols */
    for (size_t i = 35; i <= 43; i++) {
        t.a[i] = C_oU8; /* lost links, FMMUs, sync managers, RAM, port descriptor, ESC type */
    }
    return t;
}
constexpr EntryTable<52> C_o3000 = Make3000();

// Sub-indices 9 to 32 are gaps, so the table jumps from the serial number at 8 to the mailbox
// sizes at 33 and 34. In the packed record wMailboxOutSize follows dwSerial directly.
constexpr EntryTable<35> Make8000()
{
    EntryTable<35> t = Uniform<35>(C_oNone);
    t.a[1] = C_oU16;
    t.a[2] = Entry(DEFTYPE_VISIBLESTRING, 8 * EC_OBJ8XXX_STR_LEN, ACCESS_READWRITE);
    t.a[3] = Entry(DEFTYPE_VISIBLESTRING, 8 * EC_OBJ8XXX_STR_LEN, ACCESS_READ);
    for (size_t i = 4; i <= 8; i++) {
        t.a[i] = C_oU32;
    }
    t.a[33] = C_oU16;
    t.a[34] = C_oU16;
    return t;
}
constexpr EntryTable<35> C_o8000 = Make8000();

// Keeps the station address and identity at the same sub-indices as 0x8000. Sub-indices 2 to 4 and
// 9 to 31 are gaps, and the DL status is at 32.
constexpr EntryTable<33> Make9000()
{
    EntryTable<33> t = Uniform<33>(C_oNone);
    t.a[1] = C_oU16;
    for (size_t i = 5; i <= 8; i++) {
        t.a[i] = C_oU32;
    }
    t.a[32] = C_oU16;
    return t;
}
constexpr EntryTable<33> C_o9000 = Make9000();

constexpr EC_T_SDOINFOENTRYDESC C_aA000[] = {C_oSub0, C_oU16, Entry(DEFTYPE_UNSIGNED16, 16, ACCESS_READWRITE)};
constexpr EC_T_SDOINFOENTRYDESC C_aF000[] = {C_oSub0, C_oU16, C_oU16, C_oU32, C_oU32};
// One count plus 255 addresses gives 256 positions, which is as many as a byte-wide sub-index can
// reach. EC_ADDRLIST_SLAVES therefore cannot grow.
constexpr EntryTable<1 + EC_ADDRLIST_SLAVES> C_oAddrList = Uniform<1 + EC_ADDRLIST_SLAVES>(C_oU16);

// Name blocks are read as bytes because plain char may be signed, in which case the 0xFF end mark
// would compare as -1.
#define EC_NAME(s) reinterpret_cast<const EC_T_BYTE*>(s)

/* name blocks: the object's name, then the names of sub-indices 1, 2, ... each ended by a zero; 0xFF ends */
const char C_sz0800[] = "\0\xFF";
// A variable's block is just its name, ended by the literal's own zero. It has no 0xFF mark, so a
// reader must not go on to look for sub-index names.
const char C_sz1000[] = "Device type";
const char C_sz1008[] = "Device name";
const char C_sz1009[] = "Hardware version";
const char C_sz100A[] = "Software version";
const char C_sz1018[] = "Identity\0" "Vendor ID\0" "Product code\0" "Revision\0" "Serial number\0" "\xFF";
// The last name belongs to sub-index 6, the first message slot. The block ends there, so the other
// slots have no name of their own.
const char C_sz10F3[] = "History\0" "Maximum Messages\0" "Newest Message\0" "Newest Ack Message\0"
                        "New Messages Available\0" "Flags\0" "Diagnosis Message\0" "\xFF";
const char C_sz2000[] = "Master State Change Command";
const char C_sz2001[] = "Master State Summary";
const char C_sz2002[] = "Bus Diagnosis Object\0" "Reserved\0" "Configuration Checksum\0" "Slaves Found\0"
                        "DC Slaves found\0" "Slaves in Config\0" "Mailbox Slaves in Config\0" "TX Frames\0"
                        "RX Frames\0" "Lost Frames\0" "Cyclic Frames\0" "Cyclic Datagrams\0" "Acyclic Frames\0"
                        "Acyclic Datagrams\0" "Counter Clear\0" "\xFF";
const char C_sz2003[] = "Redundancy Diagnosis Object\0" "Red Enabled\0" "Main Line Slave Count\0"
                        "Red Line Slave Count\0" "Line Break Detected\0" "\xFF";
const char C_sz2004[] = "Notification Counter Object\0" "Maximum Notifications\0" "Notification Count\0"
                        "Flags\0" "\xFF";
const char C_sz2005[] = "MAC Address Object\0" "Hardware MAC\0" "Redundant Hardware MAC\0" "Config Source MAC\0"
                        "Config Destination MAC\0" "\xFF";
/* the counters of one protocol, except AoE whose write names differ */
#define EC_MBX_STAT_NAMES(p)                                                                                     \
    p " Total Read Transfer Count\0" p " Read Transfer Count Last Second\0" p " Total Bytes Read\0" p            \
      " Bytes Read Last Second\0" p " Total Write Transfer Count\0" p " Write Transfer Count Last Second\0" p     \
      " Total Write Read\0" p " Write Read Last Second\0"
// The names have to line up with Make2006: seven protocols times eight names cover sub-indices 1
// to 56, the reserved ones 57 to 64, and the clear entry 65. Dropping one would shift each name
// after it.
const char C_sz2006[] = "Mailbox Statistics Object\0"
    "AoE Total Read Transfer Count\0" "AoE Read Transfer Count Last Second\0" "AoE Total Bytes Read\0"
    "AoE Bytes Read Last Second\0" "AoE Total Write Transfer Count\0" "AoE Write Transfer Count Last Second\0"
    "AoE Total Bytes Write\0" "AoE Bytes Write Last Second\0"
    EC_MBX_STAT_NAMES("CoE") EC_MBX_STAT_NAMES("EoE") EC_MBX_STAT_NAMES("FoE") EC_MBX_STAT_NAMES("SoE")
    EC_MBX_STAT_NAMES("VoE") EC_MBX_STAT_NAMES("RawMbx")
    "Reserved\0" "Reserved\0" "Reserved\0" "Reserved\0" "Reserved\0" "Reserved\0" "Reserved\0" "Reserved\0"
    "Clear Counters\0" "\xFF";
const char C_sz2010[] = "Debug Register";
const char C_sz2020[] = "Master Initialization Parameters\0" "Application Version\0" "Master Version\0"
                        "Max Slaves Processed Per Cycle\0" "CMD Timeout\0" "CMD Max Retries\0"
                        "Bus Cycle Time usec\0" "EoE Timeout\0" "FoE Busy Timeout\0" "Max Queued ETH Frames\0"
                        "Max Slave CMD per Frame\0" "Max Queued CoE Slaves\0" "Max Queue CoE CMDs\0"
                        "State Change Debug\0" "Linklayer driver Ident\0" "Linklayer polling\0"
                        "Linklayer use SendFrameAlloc\0" "\xFF";
const char C_sz2100[] = "DC Deviation Limit";
const char C_sz2101[] = "DC Current Deviation";
const char C_sz2102[] = "DCM Bus Shift Object\0" "Error Code\0" "DC synchronized\0" "DCM controller synchronized\0"
                        "Controller Set Value [nsec]\0" "Controller Error Filtered [nsec]\0"
                        "Controller Error Average [nsec]\0" "Controller Error Maximum [nsec]\0" "\xFF";
const char C_sz2200[] = "Bus Load Base Object\0" "TX Bytes/sec act.\0" "TX Bytes/sec min.\0" "TX Bytes/sec max.\0"
                        "TX Bytes/cycle act.\0" "TX Bytes/cycle min.\0" "TX Bytes/cycle max.\0" "\xFF";
const char C_sz3000[] = "Slave Info Object\0" "Entry Valid\0" "Vendor ID\0" "Product Code\0" "Revision No\0"
    "Serial No\0" "Device Name\0" "AutoInc Address\0" "Phys Address\0" "Config Phys Address\0" "Alias Address\0"
    "Port State\0" "DC Support\0" "DC 64Bit Support\0" "Mailbox Support\0" "Requested Slave State\0"
    "Current Slave State\0" "Error Flag\0" "Link Msg Enabled\0" "Error Code\0" "Sync Pulse Active\0"
    "DC Sync 0 Period\0" "DC Sync 1 Period\0" "Bus Topology Error\0" "Slave RX Error Counter P0\0"
    "Slave RX Error Counter P1\0" "Slave RX Error Counter P2\0" "Slave RX Error Counter P3\0"
    "Slave FWD RX Error Counter P0\0" "Slave FWD RX Error Counter P1\0" "Slave FWD RX Error Counter P2\0"
    "Slave FWD RX Error Counter P3\0" "Processing Unit Error Counter\0" "PDI Error Counter\0"
    "Supported Mailbox Protocols\0" "Lost Link Counter P0\0" "Lost Link Counter P1\0" "Lost Link Counter P2\0"
    "Lost Link Counter P3\0" "Supported FMMU entities\0" "Supported SyncManager entities\0"
    "Size of RAM in kByte\0" "Port Descriptor\0" "ESC Type\0" "Slave is Optional\0" "Slave is Present\0"
    "HotConnect Group Id\0" "System Time Difference\0" "Process Data Input Offset [Bit]\0"
    "Process Data Input Size [Bit]\0" "Process Data Output Offset [Bit]\0" "Process Data Output Size [Bit]\0"
    "\xFF";
// Eight empty names, one zero each. Gaps still need a name because the position in the block gives
// the sub-index: 0x8000 uses this three times for its 24 gaps.
#define EC_EMPTY_NAMES_8 "\0\0\0\0\0\0\0\0"
const char C_sz8000[] = "Slave Config Object\0" "Fixed Station Address\0" "Type\0" "Name\0" "DeviceType\0"
    "Vendor ID\0" "Product Code\0" "Revision\0" "Serial\0" EC_EMPTY_NAMES_8 EC_EMPTY_NAMES_8 EC_EMPTY_NAMES_8
    "Mailbox Out Size\0" "Mailbox In Size\0" "\xFF";
// Three empty names stand for sub-indices 2 to 4, and 8 + 8 + 7 = 23 more for 9 to 31, so that the
// DL status name lands on 32.
const char C_sz9000[] = "Slave Info Object\0" "Fixed Station Address\0" "\0\0\0" "Vendor ID\0" "Product Code\0"
    "Revision\0" "Serial\0" EC_EMPTY_NAMES_8 EC_EMPTY_NAMES_8 "\0\0\0\0\0\0\0" "DL Status\0" "\xFF";
const char C_szA000[] = "Slave Diag Object\0" "AL Status\0" "AL Control\0" "\xFF";
const char C_szF000[] = "Device Profile Object\0" "Index distance\0" "Maximum no of modules\0"
                        "General configuration\0" "General information\0" "\xFF";
const char C_szF020[] = "Conf Slave AddrList Object\0" "\xFF";
const char C_szF040[] = "Conn Slave AddrList Object\0" "\xFF";

/* one master object of the catalogue */
struct MasterObject
{
    EC_T_WORD                    wIndex;
    EC_T_WORD                    wDataType;
    EC_T_BYTE                    byMaxSubIndex;
    EC_T_BYTE                    byObjCode;
    // EC_NULL for the three string objects, whose description lives in the instance because it
    // differs from one instance to another.
    const EC_T_SDOINFOENTRYDESC* pEntryDesc;
    const char*                  pszName;
    // The flags choose whether the element gets the common ReadWrapper or WriteWrapper; without
    // them the function pointer is null.
    bool                         bReadFn;
    bool                         bWriteFn;
};

// Rows are in ascending index order and come out in the dictionary in that order. A new object
// with stored data also needs a case in BuildMasterObjects, and each row adds one element to the
// space the caller must provide.
const MasterObject C_aMasterObjects[] = {
    {0x0800, DEFTYPE_ENUM, 2, OBJCODE_REC, C_a0800, C_sz0800, false, false},
    {0x1000, DEFTYPE_UNSIGNED32, 0, OBJCODE_VAR, C_aVarU32, C_sz1000, false, false},
    {0x1008, DEFTYPE_VISIBLESTRING, 0, OBJCODE_VAR, EC_NULL, C_sz1008, false, true},
    {0x1009, DEFTYPE_VISIBLESTRING, 0, OBJCODE_VAR, EC_NULL, C_sz1009, false, true},
    {0x100A, DEFTYPE_VISIBLESTRING, 0, OBJCODE_VAR, EC_NULL, C_sz100A, false, true},
    {0x1018, DEFTYPE_IDENTITY, 4, OBJCODE_REC, C_o1018.a, C_sz1018, false, false},
    {0x10F3, DEFTYPE_HISTORY, 5, OBJCODE_REC, C_o10F3.a, C_sz10F3, true, true},
    {0x2000, DEFTYPE_UNSIGNED32, 0, OBJCODE_VAR, C_aVarU32Rw, C_sz2000, false, true},
    {0x2001, DEFTYPE_UNSIGNED32, 0, OBJCODE_VAR, C_aVarU32, C_sz2001, true, false},
    {0x2002, 0x0040, 14, OBJCODE_REC, C_o2002.a, C_sz2002, false, true},
    {0x2003, 0x0052, 4, OBJCODE_REC, C_a2003, C_sz2003, false, false},
    {0x2004, 0x0053, 3 + 2 * EC_NOTIFY_COUNTERS, OBJCODE_REC, C_o2004.a, C_sz2004, true, true},
    {0x2005, 0x0041, 4, OBJCODE_REC, C_o2005.a, C_sz2005, false, false},
    {0x2006, 0x0054, 65, OBJCODE_REC, C_o2006.a, C_sz2006, true, true},
    {0x2010, DEFTYPE_UNSIGNED64, 0, OBJCODE_VAR, C_aVarU64F, C_sz2010, true, true},
    {0x2020, 0x0042, 16, OBJCODE_REC, C_o2020.a, C_sz2020, false, false},
    {0x2100, DEFTYPE_UNSIGNED32, 0, OBJCODE_VAR, C_aVarU32, C_sz2100, false, false},
    {0x2101, DEFTYPE_INTEGER32, 0, OBJCODE_VAR, C_aVarI32, C_sz2101, true, false},
    {0x2102, 0x0055, 7, OBJCODE_REC, C_o2102.a, C_sz2102, false, false},
    {0x2200, 0x0044, 6, OBJCODE_REC, C_o2200.a, C_sz2200, false, false},
};

/* the value of 0x1000 */
const EC_T_DWORD C_dwDeviceType = 0x0000044C;

/* one kind of per-slave object */
struct SlaveObject
{
    EC_T_WORD                    wDataType;
    EC_T_BYTE                    byMaxSubIndex;
    const EC_T_SDOINFOENTRYDESC* pEntryDesc;
    const char*                  pszName;
    bool                         bWriteFn;
};

// The write function serves the two writable entries, requested state (15) and link messages (18).
const SlaveObject C_o3000Kind = {0x0043, 51, C_o3000.a, C_sz3000, true};
const SlaveObject C_o8000Kind = {0x0045, 34, C_o8000.a, C_sz8000, false};
const SlaveObject C_o9000Kind = {0x0046, 32, C_o9000.a, C_sz9000, false};
const SlaveObject C_oA000Kind = {0x0047, 2, C_aA000, C_szA000, true};

// Appends one element per slave and leaves *ppEntry behind the last one. pbyRecords must hold
// wCount slots of nSlot bytes, and the elements keep pointing into it, so it must outlive the
// dictionary. pfRead is not assigned and keeps whatever the element array held before.
EC_T_VOID FillSlaveRange(EC_T_OBJECTDICT** ppEntry, EC_T_WORD wBase, EC_T_WORD wCount, const SlaveObject& oKind,
                         EC_T_BYTE* pbyRecords, size_t nSlot)
{
    for (EC_T_WORD n = 0; n < wCount; n++) {
        EC_T_OBJECTDICT* p = (*ppEntry)++;
        // The stride is the slot size, which may be larger than the record: a 0x3000 record is 217
        // bytes in a slot of 220, so slave 2 starts at byte 440.
        EC_T_BYTE*       pbyRec = pbyRecords + nSlot * n;
        p->wIndex               = (EC_T_WORD)(wBase + n);
        p->oObjDesc             = EC_T_SDOINFOOBJDESC{oKind.wDataType, oKind.byMaxSubIndex, OBJCODE_REC};
        p->pEntryDesc           = oKind.pEntryDesc;
        p->pName                = EC_NAME(oKind.pszName);
        p->pVarPtr              = pbyRec;
        p->pfWrite              = oKind.bWriteFn ? &CEcSdoServ::WriteWrapper : EC_NULL;
        // Only the count at the start of the record is written, for example 51 for 0x3000. The
        // remaining bytes keep their previous content.
        EcSetWord(pbyRec, oKind.byMaxSubIndex);
    }
}

// Appends wCount list objects that all share one description table and one name. Unlike
// FillSlaveRange, it writes nothing into the lists themselves, not even their count.
EC_T_VOID FillAddressLists(EC_T_OBJECTDICT** ppEntry, EC_T_WORD wBase, EC_T_WORD wCount, EC_T_WORD wDataType,
                           const char* pszName, EC_T_OBJF02X* pLists)
{
    for (EC_T_WORD k = 0; k < wCount; k++) {
        EC_T_OBJECTDICT* p = (*ppEntry)++;
        p->wIndex          = (EC_T_WORD)(wBase + k);
        // At build time a list is described with highest sub-index 0 and no object code, although
        // its entry table already covers all 255 addresses.
        p->oObjDesc        = EC_T_SDOINFOOBJDESC{wDataType, 0, OBJCODE_NONE};
        p->pEntryDesc      = C_oAddrList.a;
        p->pName           = EC_NAME(pszName);
        p->pVarPtr         = &pLists[k];
    }
}

} // namespace

// Fills one element per catalogue row, starting at *ppEntry, and leaves the cursor behind the
// last. Returns EC_E_NOMEMORY if the message buffers cannot be allocated; by then the elements are
// filled and the cursor has moved, but the message handles are not set.
EC_T_DWORD CEcSdoServ::BuildMasterObjects(EC_T_OBJECTDICT** ppEntry)
{
    InitMasterRecords();
    // Counts the string objects met so far and picks their slot in m_aoStringDesc, which needs
    // room for three.
    EC_T_INT nString = 0;
    for (const MasterObject& o : C_aMasterObjects) {
        EC_T_OBJECTDICT* p = (*ppEntry)++;
        p->wIndex          = o.wIndex;
        p->oObjDesc        = EC_T_SDOINFOOBJDESC{o.wDataType, o.byMaxSubIndex, o.byObjCode};
        p->pEntryDesc      = o.pEntryDesc;
        p->pName           = EC_NAME(o.pszName);
        p->pfRead          = o.bReadFn ? &CEcSdoServ::ReadWrapper : EC_NULL;
        p->pfWrite         = o.bWriteFn ? &CEcSdoServ::WriteWrapper : EC_NULL;
        // Gives the element its storage where it has a fixed record. Cases that leave pVarPtr
        // alone rely on the element array having been cleared beforehand.
        switch (o.wIndex) {
        // pVarPtr is not const, so the cast is needed. The constant must not be written through
        // it: the entry is read-only and the row has no write function.
        case 0x1000: p->pVarPtr = const_cast<EC_T_DWORD*>(&C_dwDeviceType); break;
        case 0x1008:
        case 0x1009:
        case 0x100A:
            /* the strings are set by forced writes; until then they are empty */
            m_aoStringDesc[nString] = Entry(DEFTYPE_VISIBLESTRING, 0, ACCESS_READ_FORCE);
            // Replaces the null from the catalogue. The description is a member rather than a
            // constant, with a bit length of 0 to match the empty string.
            p->pEntryDesc           = &m_aoStringDesc[nString];
            // Overrides the WriteWrapper set just above the switch, so a write to these objects
            // goes to the function that replaces the string.
            p->pfWrite              = &CEcSdoServ::ReplaceAllocatedString;
            (o.wIndex == 0x1008 ? m_pEntry0x1008 : (o.wIndex == 0x1009 ? m_pEntry0x1009 : m_pEntry0x100A)) = p;
            nString++;
            break;
        case 0x1018: p->pVarPtr = &m_oIdentity; break;
        // The element address is also kept in a member, as for 0x2004 and the strings, so that it
        // can be reached without a search. The element array must therefore not move after the
        // build.
        case 0x10F3: p->pVarPtr = &m_oObj10F3; m_pEntry0x10F3 = p; break;
        case 0x2000: p->pVarPtr = &m_dwMasterStateChng; break;
        case 0x2002: p->pVarPtr = &m_oBusDiagnosis; break;
        case 0x2003: p->pVarPtr = &m_oRedundancy; break;
        case 0x2004: p->pVarPtr = &m_oObj2004; m_pEntry0x2004 = p; break;
        case 0x2005: p->pVarPtr = &m_oMacAddress; break;
        case 0x2020: p->pVarPtr = &m_oInitParms; break;
        case 0x2100: p->pVarPtr = &m_dwDCDeviationLimit; break;
        case 0x2102: p->pVarPtr = &m_oDcmBusShiftObject; break;
        case 0x2200: p->pVarPtr = &m_oBusLoad; break;
        default: break; /* computed on access */
        }
    }
    // One block serves all slots: 200 * 256 = 51200 bytes. The handles point into it, so it can
    // only be released as a whole through m_pbyDiagMessageMem.
    m_pbyDiagMessageMem = (EC_T_BYTE*)EcCfgAlloc(MemLog(), (size_t)EC_DIAG_MAX_MESSAGES * EC_DIAG_MESSAGE_BUF_SIZE);
    if (m_pbyDiagMessageMem == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // Length 0 marks a slot as empty. Slot i starts at i * 256, so slot 199 begins at byte 50944;
    // a message has at most 255 bytes and cannot reach the next slot.
    for (EC_T_DWORD i = 0; i < EC_DIAG_MAX_MESSAGES; i++) {
        m_aDiagMessages[i].wMessageLength = 0;
        m_aDiagMessages[i].pMessage       = m_pbyDiagMessageMem + (size_t)i * EC_DIAG_MESSAGE_BUF_SIZE;
    }
    return EC_E_NOERROR;
}

// Needs room for 4 * N + 2 * K + 2 elements: four ranges, the device profile, two sets of lists
// and the end mark. The end mark is written without advancing the cursor. The bases 0x8000, 0x9000
// and 0xA000 are 0x1000 apart, so indices stay unique only up to 4096 slaves.
EC_T_VOID CEcSdoServ::BuildSlaveObjects(EC_T_OBJECTDICT** ppEntry)
{
    const EC_T_WORD N = m_wMaxSlavesObjs;
    // Rounds up to whole lists of 255: 255 slaves give 509 / 255 = 1, 256 give 510 / 255 = 2, and
    // none give 0. The sum is computed as int, so it does not wrap at 16 bits.
    const EC_T_WORD K = (EC_T_WORD)((N + EC_ADDRLIST_SLAVES - 1) / EC_ADDRLIST_SLAVES);
    // Each range's first element is remembered before the cursor moves on, so slave n's object is
    // at offset n from it. With no slaves, all these pointers meet at the 0xF000 element.
    m_pObject3000     = *ppEntry;
    FillSlaveRange(ppEntry, 0x3000, N, C_o3000Kind, m_apSlaveObjects, EC_OBJ3XXX_SLOT);
    m_pObject8000 = *ppEntry;
    FillSlaveRange(ppEntry, 0x8000, N, C_o8000Kind, (EC_T_BYTE*)m_apCfgSlaveObjects, sizeof(EC_T_OBJ8XXX));
    m_pObject9000 = *ppEntry;
    FillSlaveRange(ppEntry, 0x9000, N, C_o9000Kind, m_apConSlaveObjects, EC_OBJ9XXX_SLOT);
    m_pObjectA000 = *ppEntry;
    FillSlaveRange(ppEntry, 0xA000, N, C_oA000Kind, (EC_T_BYTE*)m_apDiagSlaveObjects, sizeof(EC_T_OBJAXXX));

    m_pObjectF000      = *ppEntry;
    EC_T_OBJECTDICT* p = (*ppEntry)++;
    p->wIndex          = 0xF000;
    p->oObjDesc        = EC_T_SDOINFOOBJDESC{0x0048, 4, OBJCODE_REC};
    p->pEntryDesc      = C_aF000;
    p->pName           = EC_NAME(C_szF000);
    p->pVarPtr         = &m_oDeviceProfile;
    FillAddressLists(ppEntry, 0xF020, K, 0x0050, C_szF020, m_apCfgAddressListObjects);
    FillAddressLists(ppEntry, 0xF040, K, 0x0051, C_szF040, m_apConAddressListObjects);
    (*ppEntry)->wIndex = 0xFFFF;
}

// Sets the records to their starting values. Each wSubIndex0 must equal the object's highest
// sub-index in the catalogue, since it is the first word of the complete-access image. m_pMaster
// has to be set before this runs.
EC_T_VOID CEcSdoServ::InitMasterRecords()
{
    memset(&m_oIdentity, 0, sizeof(m_oIdentity));
    m_oIdentity.wSubIndex0    = 4;
    m_oIdentity.dwVendorID    = 0x564C;
    m_oIdentity.dwProductcode = 0x726F7571;
    // The same constant is reported as the master version in 0x2020, so the two objects agree. The
    // serial number stays 0 from the memset.
    m_oIdentity.dwRevision    = C_dwMasterVersion;

    memset(&m_oObj10F3, 0, sizeof(m_oObj10F3));
    m_oObj10F3.wSubIndex0        = 5;
    m_oObj10F3.byMaxDiagMessages = EC_DIAG_MAX_MESSAGES;
    // Reset together with the history header, so that the read position does not refer to messages
    // from before the rebuild.
    m_byLastDiagMsgRead          = 0;
    memset(&m_oObj2004, 0, sizeof(m_oObj2004));
    m_oObj2004.wSubIndex0    = 3 + 2 * EC_NOTIFY_COUNTERS;
    m_oObj2004.byMaxMessages = EC_NOTIFY_COUNTERS;
    memset(m_aNotifyMessages, 0, sizeof(m_aNotifyMessages));

    memset(&m_oRedundancy, 0, sizeof(m_oRedundancy));
    m_oRedundancy.wSubIndex0 = 4;
    memset(&m_oDcmBusShiftObject, 0, sizeof(m_oDcmBusShiftObject));
    m_oDcmBusShiftObject.wSubIndex0 = 7;
    memset(&m_oBusLoad, 0, sizeof(m_oBusLoad));
    m_oBusLoad.wSubIndex0 = 6;
    memset(&m_oDeviceProfile, 0, sizeof(m_oDeviceProfile));
    m_oDeviceProfile.wSubIndex0 = 4;

    /* the link device fills in its own fields when it opens */
    m_oInitParms.dwApplicationVersion = m_pMaster->m_dwAppVersion;
    // m_oInitParms is not cleared first, unlike the records above, so fields not assigned here
    // keep their values.
    m_oInitParms.dwMasterVersion      = C_dwMasterVersion;
    const EC_T_INIT_MASTER_PARMS* pParms = m_pMaster->m_pInitMasterParms;
    // Without init parameters these six fields are left as they were; the values taken from the
    // master itself are set either way.
    if (pParms != EC_NULL) {
        m_oInitParms.dwMaxSlavesProcessedPerCycle = pParms->dwMaxSlavesProcessedPerCycle;
        m_oInitParms.dwEcatCmdTimeout             = pParms->dwEcatCmdTimeout;
        m_oInitParms.dwEcatCmdMaxRetries          = pParms->dwEcatCmdMaxRetries;
        m_oInitParms.dwBusCycleTimeUsec           = pParms->dwBusCycleTimeUsec;
        m_oInitParms.dwMaxAcycFramesQueued        = pParms->dwMaxAcycFramesQueued;
        m_oInitParms.dwStateChangeDebug           = pParms->LogParms.dwLogLevel;
    }
    m_oInitParms.dwMaxAcycCmdsPerFrame = m_pMaster->m_dwMaxAcycCmdsPerFrame;
    m_oInitParms.dwMaxBusSlave         = m_pMaster->m_wMaxBusSlaves;
    m_dwDCDeviationLimit               = 0;
}
