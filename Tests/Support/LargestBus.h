/*
 * The largest bus the tests run: 500 slaves take minutes under the sanitizers, where 200 show the same paths.
 */
#ifndef LARGEST_BUS_H
#define LARGEST_BUS_H

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned C_nLargestBus = 200;
#else
constexpr unsigned C_nLargestBus = 500;
#endif

#endif /* LARGEST_BUS_H */
