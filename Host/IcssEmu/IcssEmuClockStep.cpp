/*
 * Drives the emulator from a kernel Clock that expires every tick. The Clock's argument is the
 * object's own address, which Step() casts back, so the Clock is deleted before the object goes.
 */
#include "IcssEmuClockStep.h"

#include "IcssEmu.h"

CIcssEmuClockStep::CIcssEmuClockStep(CIcssEmu& oEmu) : m_oEmu(oEmu)
{
    Clock_Params oParams;
    Clock_Params_init(&oParams);
    oParams.period    = 1;
    oParams.startFlag = TRUE;
    oParams.arg       = (UArg)this;
    m_hClock          = Clock_create(Step, 1, &oParams, nullptr);
}

CIcssEmuClockStep::~CIcssEmuClockStep()
{
    Clock_delete(&m_hClock);
}

void CIcssEmuClockStep::Step(UArg arg)
{
    CIcssEmuClockStep* pStep = (CIcssEmuClockStep*)arg;
    pStep->m_oEmu.Step();
    if (pStep->m_fnAfterStep) {
        pStep->m_fnAfterStep();
    }
}
