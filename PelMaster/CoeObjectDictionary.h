/*
 * A node's whole CoE object dictionary into the application's log: the
 * object lists, every object's and entry's description and, on request,
 * every entry's value, through the SDO information services of a slave or of
 * the master's own dictionary (node 0x10000). Diagnosis messages met in the
 * diagnosis history are decoded as text lines.
 */
#ifndef COE_OBJECT_DICTIONARY_H
#define COE_OBJECT_DICTIONARY_H

#include "DemoThreadParam.h"

#define COE_OD_MASTER_NODE ((EC_T_DWORD)0x10000)

/* Blocks for the whole walk, each request waiting up to dwTimeout ms; the stop
 * flag, which another thread may set, is checked before each object.
 * EC_E_INVALIDPARM for a missing record or flag or a zero time-out,
 * EC_E_NOMEMORY when buffers or transfers cannot be had, the request's status
 * when the node is absent or a list or object description fails, else the
 * last failed upload, or 0. */
EC_T_DWORD CoeReadObjectDictionary(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_BOOL* pbStopReading,
                                   EC_T_DWORD dwNodeId, EC_T_BOOL bPerformUpload, EC_T_DWORD dwTimeout);

#endif /* COE_OBJECT_DICTIONARY_H */
