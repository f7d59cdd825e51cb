/*
 * Readable names for the identity numbers slaves report: the vendor's
 * registered name, the product name of a vendor's product code and the name
 * of the slave controller (ESC) type. Constant texts, never NULL; an unknown
 * key gives a fixed text.
 */
#ifndef SLAVE_NAME_TABLES_H
#define SLAVE_NAME_TABLES_H

#include "EcType.h"

/* Vendor ids (32-bit). Any registered id is a valid value; the named ones are
 * those this firmware refers to. */
enum T_eEtherCAT_Vendor : EC_T_DWORD
{
    ecvendor_beckhoff           = 0x00000002,
    ecvendor_ixxat              = 0x00000004,
    ecvendor_esr_pollmeier      = 0x0000000F,
    ecvendor_kuebler            = 0x00000013,
    ecvendor_keb                = 0x00000014,
    ecvendor_festo              = 0x0000001D,
    ecvendor_moog               = 0x00000028,
    ecvendor_lenze              = 0x0000003B,
    ecvendor_hilscher           = 0x00000044,
    ecvendor_komax              = 0x00000057,
    ecvendor_sew                = 0x00000059,
    ecvendor_danaher            = 0x0000006A,
    ecvendor_omron              = 0x00000083,
    ecvendor_copley             = 0x000000AB,
    ecvendor_controltechniques  = 0x000000F9,
    ecvendor_smc                = 0x00000114,
    ecvendor_jumo               = 0x00000126,
    ecvendor_baumueller         = 0x0000015A,
    ecvendor_deutschmann        = 0x0000019D,
    ecvendor_robox              = 0x000001B5,
    ecvendor_ni                 = 0x000001F9,
    ecvendor_ina                = 0x000001FD,
    ecvendor_trelectronic       = 0x00000509,
    ecvendor_bce                = 0x00000512,
    ecvendor_dresdenelektronik  = 0x00000528,
    ecvendor_yaskawa            = 0x00000539,
    ecvendor_renesas            = 0x00000766,
    ecvendor_koenigpa           = 0x00000777,
    ecvendor_tarvo              = 0x00000B7D,
    ecvendor_quarnel            = 0x0000564C,
    ecvendor_kuka               = 0x000060C8,
    ecvendor_kuhnke             = 0x0048554B,
    ecvendor_jat                = 0x004A4154
};

/* Product codes (32-bit); the named ones are those this firmware refers to. */
enum T_eEtherCAT_ProductCode : EC_T_DWORD
{
    ecprodcode_beck_EK1100        = 0x044C2C52,
    ecprodcode_tarvo_pel          = 0x00000003,
    ecprodcode_vel_quor           = 0x726F7571,
    ecprodcode_vel_quorTestSlave  = 0xE0000001
};

const EC_T_CHAR* SlaveVendorText(T_eEtherCAT_Vendor EV);
const EC_T_CHAR* SlaveProdCodeText(T_eEtherCAT_Vendor EV, T_eEtherCAT_ProductCode EPC);
const EC_T_CHAR* ESCTypeText(EC_T_BYTE byESCType);

#endif /* SLAVE_NAME_TABLES_H */
