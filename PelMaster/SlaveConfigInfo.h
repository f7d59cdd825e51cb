/*
 * The configured slaves as the application reads them back once the master
 * is configured: a record per slave in bus order, printed on the console.
 */
#ifndef SLAVE_CONFIG_INFO_H
#define SLAVE_CONFIG_INFO_H

#include "EcApi.h"

class SlaveConfigInfo
{
public:
    SlaveConfigInfo();
    virtual ~SlaveConfigInfo();
    SlaveConfigInfo(const SlaveConfigInfo&) = delete;
    SlaveConfigInfo& operator=(const SlaveConfigInfo&) = delete;

    /* Reads the configured slaves of instance 0 into slaveInfoList. A record
     * is filled only by a successful look-up; when fewer than slaveCount are
     * found the shortfall is printed and slaveCount becomes the number found,
     * so that no record is used unfilled. */
    void readEniInfo();
    /* four lines and an empty line per record */
    void print();

    EC_T_DWORD           slaveCount;
    EC_T_CFG_SLAVE_INFO* slaveInfoList;
};

#endif /* SLAVE_CONFIG_INFO_H */
