/*
 * Whether this process may run a thread at a real-time priority (root, or
 * the right to it): where it may not, a real-time run keeps plain threads.
 */
#ifndef REAL_TIME_RIGHT_H
#define REAL_TIME_RIGHT_H

bool RealTimeAllowed();

#endif
