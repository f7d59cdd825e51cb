/*
 * Error blocks: every create call takes one; a failure sets it and the call
 * returns a NULL handle. Passing NULL means "no block" (the host then only
 * reports the failure through the NULL handle).
 */
#ifndef XDC_RUNTIME_ERROR_H
#define XDC_RUNTIME_ERROR_H

#include <xdc/std.h>

typedef struct Error_Block
{
    Bool    raised;
    CString msg;
} Error_Block;

#ifdef __cplusplus
extern "C" {
#endif

void Error_init(Error_Block* eb);
Bool Error_check(Error_Block* eb);

#ifdef __cplusplus
}
#endif

#endif /* XDC_RUNTIME_ERROR_H */
