/*
 * Prints an error number on the UART console, zero-padded to four digits.
 */
#include "FwAppError.h"

#include <ti/drv/uart/UART_stdio.h>

void FwAppError::printError(int nErrorCode)
{
    UART_printf("***********  F/W App Error Code:%04d ************ \n", nErrorCode);
}
