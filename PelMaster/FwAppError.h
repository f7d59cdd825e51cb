/*
 * The numbered errors of the process-data buffer handshake, printed on the
 * console.
 */
#ifndef FW_APP_ERROR_H
#define FW_APP_ERROR_H

class FwAppError
{
public:
    virtual ~FwAppError() = default;

    static void printError(int nErrorCode);
};

#endif /* FW_APP_ERROR_H */
