/*
 * The A15 MMU module (long descriptors): descriptor attributes and the
 * first-level descriptors of the four gigabytes. On the host the table is a
 * record that tests read through HostPcieBoard.h; nothing is translated.
 */
#ifndef TI_SYSBIOS_FAMILY_ARM_A15_MMU_H
#define TI_SYSBIOS_FAMILY_ARM_A15_MMU_H

#include <xdc/std.h>

typedef enum Mmu_DescriptorType
{
    Mmu_DescriptorType_INVALID0 = 0,
    Mmu_DescriptorType_BLOCK    = 1,
    Mmu_DescriptorType_INVALID1 = 2,
    Mmu_DescriptorType_TABLE    = 3
} Mmu_DescriptorType;

typedef struct Mmu_DescriptorAttrs
{
    Mmu_DescriptorType type;
    Bool               nsTable;
    UInt8              apTable;
    Bool               xnTable;
    Bool               pxnTable;
    Bool               noExecute;
    Bool               privNoExecute;
    Bool               contiguous;
    Bool               notGlobal;
    Bool               accessFlag;
    UInt8              shareable;
    UInt8              accPerm;
    Bool               nonSecure;
    UInt8              attrIndx;
    UInt8              reserved;
} Mmu_DescriptorAttrs;

/* the module's state: the second-level tables of the four gigabytes */
typedef struct Mmu_Module_State
{
    UInt64* secondLevelTableBuf[4];
} Mmu_Module_State;

#ifdef __cplusplus
extern "C" {
#endif

extern Mmu_Module_State ti_sysbios_family_arm_a15_Mmu_Module__state__V;
#define Mmu_module (&ti_sysbios_family_arm_a15_Mmu_Module__state__V)

void Mmu_initDescAttrs(Mmu_DescriptorAttrs* attrs);
void Mmu_setFirstLevelDesc(Ptr virtualAddr, UInt64 phyAddr, Mmu_DescriptorAttrs* attrs);

#ifdef __cplusplus
}
#endif

#endif /* TI_SYSBIOS_FAMILY_ARM_A15_MMU_H */
