/*
 * One scripted fault of the simulated segment. Faults match frames (and, for
 * datagram faults, datagrams by index and/or command), let dwAfter matches
 * pass, then fire dwTimes times (0 = until cleared).
 */
#ifndef SIM_FAULT_H
#define SIM_FAULT_H

#include <cstdint>

struct SimFault
{
    enum class Kind {
        DropFrame,      /* lost on the way out: no slave sees it */
        DropReply,      /* processed, but the reply is lost */
        DropDatagram,   /* the matched datagrams pass unprocessed (WKC and data as sent) */
        ForceWkc,       /* the matched datagrams come back with WKC dwValue */
        CorruptLength,  /* nDatagram < 0: EtherCAT header length := dwValue; else that datagram's length */
        DelayReply,     /* the reply is held back for dwValue further frames (1 = swapped with the next) */
        DuplicateReply, /* the reply arrives twice */
        SlaveMute       /* slave nSlave forwards frames without processing them, until ClearFaults */
    };

    Kind kind = Kind::DropReply;
    int nDatagram = -1;   /* datagram index in the frame; -1 = any */
    int nCommand = -1;    /* datagram command; -1 = any */
    int nAdo = -1;        /* datagram register (offset address), with nCommand; -1 = any */
    int nLength = -1;     /* datagram data length, with nCommand; -1 = any */
    int nSlave = -1;
    uint32_t dwAfter = 0; /* matching frames to let pass first */
    uint32_t dwTimes = 1; /* 0 = every matching frame */
    uint32_t dwValue = 0;
};

#endif /* SIM_FAULT_H */
